#pragma once
// A G-code writer with one or more tools, comments as asked, and plain
// options chosen so that every move, lift and retraction shows in the text.

#include "core/gcode/GCodeWriter.hpp"

#include <vector>

namespace KerfaTest {

struct Writer : Kerfa::GCodeWriter
{
    explicit Writer(Kerfa::GCodeFlavor flavor = Kerfa::gcfMarlinFirmware, bool comments = true,
                    std::vector<unsigned> tools = {0})
    {
        config.gcode_flavor.value = flavor;
        config.use_relative_e_distances.value = false;
        config.accel_to_decel_enable.value = false;
        config.travel_speed.value = 200;
        config.travel_speed_z.value = 10;
        config.initial_layer_travel_speed = Kerfa::ConfigOptionFloatOrPercent(50, true);
        config.retraction_length.values = {0.8};
        config.retraction_speed.values = {30};
        config.deretraction_speed.values = {20};
        config.retract_restart_extra.values = {0};
        config.retract_before_wipe.values = {50};
        config.z_hop.values = {0.4};
        config.retract_lift_above.values = {0};
        config.retract_lift_below.values = {0};
        config.travel_slope.values = {3};
        set_full_gcode_comment(comments);
        set_extruders(tools);
        toolchange(tools.front());
        set_is_first_layer(false);
    }
    // Puts the nozzle at a known point without writing anything.
    void place(double x, double y, double z)
    {
        set_position(Kerfa::Vec3d(x, y, z));
        set_current_position_known(true);
    }
};

} // namespace KerfaTest
