// Idle nozzles of a four-nozzle head moved out of the way of the next extrusion.

#include "core/gcode/IdleNozzleAvoidanceGCode.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;

namespace {

Point mm(double x, double y) { return Point(coord_t(std::llround(x * 1e6)), coord_t(std::llround(y * 1e6))); }

// Nozzle 0 prints on a 400 x 390 bed; the idle pair (2, 3) waits on the high-X
// edge, band X 340..400. Partner (1) stands at the far low-X corner.
IdleAvoidanceInputs inputs(double y0, double y1, double a_y, double b_y)
{
    IdleAvoidanceInputs in;
    in.path_polygons = {Polygon(Points{mm(350, y0), mm(370, y0), mm(370, y1), mm(350, y1)})};
    in.bed_min_x = 0.;
    in.bed_max_x = 400.;
    in.active_nozzle = 0;
    in.partner_pos = Vec2d(0., 0.);
    in.idle_pos_a = Vec2d(400., a_y);
    in.idle_pos_b = Vec2d(400., b_y);
    return in;
}

} // namespace

TEST(IdleNozzleAvoidance, IdleNozzlesStepAsideOfTheOutline)
{
    // Outline Y 100..120 with a 20 mm gap: nozzles must keep out of 80..140.
    struct Case
    {
        const char *name;
        double a_y, b_y;
        std::vector<std::pair<int, double>> moves;
    };
    const Case cases[] = {
        {"both clear", 30., 250., {}},
        {"nozzle 2 goes below on a tie", 110., 250., {{2, 60.}}},
        {"below is too close to nozzle 3", 110., 70., {{2, 160.}}},
        {"nozzle 3 goes above", 250., 125., {{3, 160.}}},
        {"both in conflict", 90., 130., {{2, 60.}, {3, 160.}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<IdleNozzleMove> moves = checkPath(inputs(100., 120., c.a_y, c.b_y), 2, 3);
        ASSERT_EQ(moves.size(), c.moves.size());
        for (size_t i = 0; i < moves.size(); ++i) {
            EXPECT_EQ(moves[i].nozzle, c.moves[i].first);
            EXPECT_DOUBLE_EQ(moves[i].target_y, c.moves[i].second);
        }
    }
}

TEST(IdleNozzleAvoidance, OutlinesOutsideTheBandOrWithoutAreaMoveNothing)
{
    IdleAvoidanceInputs off_band = inputs(100., 120., 110., 250.);
    off_band.path_polygons = {Polygon(Points{mm(100, 100), mm(120, 100), mm(120, 120), mm(100, 120)})};
    EXPECT_TRUE(checkPath(off_band, 2, 3).empty());
    IdleAvoidanceInputs line = inputs(100., 120., 110., 250.);
    line.path_polygons = {Polygon(Points{mm(350, 110), mm(380, 110), mm(350, 110)})};
    EXPECT_TRUE(checkPath(line, 2, 3).empty());
    EXPECT_FALSE(get_idle_nozzle_pair(-1).valid);
    EXPECT_FALSE(get_idle_nozzle_pair(4).valid);
    EXPECT_EQ(get_idle_nozzle_pair(3).a, 0);
    EXPECT_EQ(get_idle_nozzle_pair(3).b, 1);
}

TEST(IdleNozzleAvoidance, TextOfTheMovesAndAWarningWhenNoPlaceIsSafe)
{
    const IdleNozzleAvoidanceResult r = emit_idle_nozzle_avoidance_gcode(inputs(100., 120., 110., 250.), 2, 3, 0);
    EXPECT_EQ(r.gcode, "; idle nozzle  T2 X400.000 Y110.000 travel to X400.000 Y60.000\n"
                       "T2 ; select idle nozzle\n"
                       "G1 Y60.000 ; idle nozzle 2 Y travel (no extrusion)\n"
                       "T0 ; restore active nozzle\n");
    EXPECT_TRUE(r.warning.empty());

    // The outline covers the whole bed depth: nowhere to go for nozzle 2.
    const IdleNozzleAvoidanceResult stuck = emit_idle_nozzle_avoidance_gcode(inputs(10., 380., 110., 250.), 2, 3, 0);
    EXPECT_TRUE(stuck.gcode.empty());
    EXPECT_TRUE(stuck.moves.empty());
    EXPECT_EQ(stuck.warning, "2");
    EXPECT_EQ(idle_nozzle_avoidance_warning_message(stuck.warning),
              "Idle nozzle avoidance: no safe Y position found for 2 idle nozzles (collision risk).");
    EXPECT_EQ(idle_nozzle_avoidance_warning_message("1"),
              "Idle nozzle avoidance: no safe Y position found for 1 idle nozzle (collision risk).");
    EXPECT_TRUE(idle_nozzle_avoidance_warning_message("").empty());
}
