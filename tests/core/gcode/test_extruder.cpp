#include "core/gcode/Extruder.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <thread>

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"

using namespace Kerfa;

namespace {

GCodeConfig make_config(bool relative = false)
{
    GCodeConfig cfg;
    cfg.use_relative_e_distances.value = relative;
    cfg.filament_diameter.values = {1.75, 2.85};
    cfg.filament_flow_ratio.values = {1., 0.95};
    return cfg;
}

} // namespace

TEST(Extruder, AbsoluteModeAccounting)
{
    const GCodeConfig cfg = make_config();
    Extruder e(0, &cfg);
    e.extrude(1.5);
    e.extrude(1.5);
    EXPECT_DOUBLE_EQ(e.E(), 3.0);
    EXPECT_DOUBLE_EQ(e.used_filament(), 3.0);
    EXPECT_DOUBLE_EQ(e.retract(0.8, 0), 0.8);
    EXPECT_DOUBLE_EQ(e.E(), 2.2);
    EXPECT_DOUBLE_EQ(e.retracted(), 0.8);
    EXPECT_DOUBLE_EQ(e.used_filament(), 3.0);
    EXPECT_DOUBLE_EQ(e.retract(0.8, 0), 0.);
    EXPECT_DOUBLE_EQ(e.retract(0.5, 0.2), 0.);
    EXPECT_DOUBLE_EQ(e.restart_extra(), 0.2);
    EXPECT_DOUBLE_EQ(e.unretract(), 1.0);
    EXPECT_DOUBLE_EQ(e.E(), 3.2);
    EXPECT_DOUBLE_EQ(e.used_filament(), 3.2);
    // A negative extrusion counts as retraction.
    e.extrude(-0.3);
    EXPECT_DOUBLE_EQ(e.retracted(), 0.3);
    EXPECT_DOUBLE_EQ(e.unretract(), 0.3);
    EXPECT_DOUBLE_EQ(e.e_per_mm3(), 1. / (1.75 * 1.75 * 0.25 * std::numbers::pi));
}

TEST(Extruder, RelativeAndSharedModes)
{
    const GCodeConfig rel = make_config(true);
    Extruder e(0, &rel);
    e.extrude(2.);
    EXPECT_DOUBLE_EQ(e.E(), 2.);
    e.retract(0.8, 0.);
    EXPECT_DOUBLE_EQ(e.E(), -0.8);
    e.unretract();
    EXPECT_DOUBLE_EQ(e.E(), 0.8);

    const GCodeConfig cfg = make_config();
    ExtruderShare share;
    Extruder a(0, &cfg, &share), b(1, &cfg, &share);
    a.extrude(1.);
    EXPECT_DOUBLE_EQ(a.retract(0.5, 0.), 0.5);
    EXPECT_DOUBLE_EQ(b.retract(0.5, 0.), 0.);
    EXPECT_DOUBLE_EQ(b.unretract(), 0.5);
    EXPECT_DOUBLE_EQ(a.used_filament(), 0.5);
    EXPECT_DOUBLE_EQ(b.used_filament(), 0.5);
    // Another export (another share) has its own counter, on any thread.
    double other_E = -1;
    std::thread([&] {
        ExtruderShare other;
        Extruder c(0, &cfg, &other);
        c.extrude(3.);
        other_E = c.E();
    }).join();
    EXPECT_DOUBLE_EQ(other_E, 3.);
    EXPECT_DOUBLE_EQ(a.E(), 1.);
    EXPECT_DOUBLE_EQ(share.E, 1.);
    // Retraction state reported for one tool is the shared path's.
    a.set_retracted(0.7, 0.);
    EXPECT_DOUBLE_EQ(b.retracted(), 0.7);
    a.reset_E();
    EXPECT_DOUBLE_EQ(b.E(), 0.);
}

TEST(Extruder, ReportedStateAndReaders)
{
    GCodeConfig cfg = make_config();
    Extruder e(3, &cfg);
    e.set_retracted(0.00005, 1);
    EXPECT_EQ(e.retracted(), 0.);
    EXPECT_EQ(e.restart_extra(), 0.);
    e.set_retracted(1, 0.00005);
    EXPECT_EQ(e.retracted(), 1.);
    EXPECT_EQ(e.restart_extra(), 0.);
    EXPECT_THROW(e.set_retracted(-0.001, 0), RuntimeError);
    EXPECT_EQ(e.retracted(), 1.);
    // Tool 3 with two-element lists reads element 0.
    EXPECT_DOUBLE_EQ(e.filament_diameter(), 1.75);

    cfg.deretraction_speed.values = {0.};
    cfg.retraction_speed.values = {30.4};
    EXPECT_EQ(e.deretract_speed(), 30);
    cfg.deretraction_speed.values = {0.4};
    EXPECT_EQ(e.deretract_speed(), 30);
    cfg.retract_before_wipe.values = {150.};
    EXPECT_DOUBLE_EQ(e.retract_before_wipe(), 1.);
    cfg.retract_before_wipe.values = {-20.};
    EXPECT_DOUBLE_EQ(e.retract_before_wipe(), 0.);
    cfg.travel_slope.values = {3.};
    EXPECT_DOUBLE_EQ(e.travel_slope(), 0.05235987755982988);
}
