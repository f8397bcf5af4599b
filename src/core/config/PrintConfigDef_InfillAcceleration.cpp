// Infill directions, density and pattern, accelerations and jerks per feature,
// initial layer width, height, speeds and temperature, fan speed layers.
// Definitions are added in this exact order: each addition takes the next
// serialization ordinal, which undo snapshots rely on.

#include "core/config/PrintConfigDef.hpp"
#include "core/config/PrintConfigDefBuild.hpp"

namespace Kerfa {

void PrintConfigDef::add_infill_acceleration_options()
{
    ConfigOptionDef* def = nullptr;

    def = this->add("infill_direction", coFloat);
    def->label = "Sparse infill direction";
    def->category = "Strength";
    def->tooltip = "Angle for sparse infill pattern, which controls the start or main direction of line";
    def->sidetext = "°";
    def->min = 0;
    def->max = 360;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(45));

    def = this->add("solid_infill_direction", coFloat);
    def->label = "Solid infill direction";
    def->category = "Strength";
    def->tooltip = "Angle for solid infill pattern, which controls the start or main direction of line";
    def->sidetext = "°";
    def->min = 0;
    def->max = 360;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(45));

    def = this->add("rotate_solid_infill_direction", coBool);
    def->label = "Rotate solid infill direction";
    def->category = "Strength";
    def->tooltip = "Rotate the solid infill direction by 90° for each layer.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("sparse_infill_density", coPercent);
    def->label = "Sparse infill density";
    def->category = "Strength";
    def->tooltip = "Density of internal sparse infill, 100% turns all sparse infill into solid infill and internal solid infill pattern will be used";
    def->sidetext = "%";
    def->min = 0;
    def->max = 100;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionPercent(20));

    def = this->add("sparse_infill_pattern", coEnum);
    def->label = "Sparse infill pattern";
    def->category = "Strength";
    def->tooltip = "Line pattern for internal sparse infill";
    def->enum_keys_map = &enum_name_map<InfillPattern>();
    def->enum_values = {"concentric", "zig-zag", "grid", "2dlattice", "line", "cubic", "triangles", "tri-hexagon", "gyroid", "honeycomb", "adaptivecubic", "alignedrectilinear", "3dhoneycomb", "hilbertcurve", "archimedeanchords", "octagramspiral", "supportcubic", "lightning", "crosshatch", "crosszag", "quartercubic"};
    def->enum_labels = {"Concentric", "Rectilinear", "Grid", "2D Lattice", "Line", "Cubic", "Triangles", "Tri-hexagon", "Gyroid", "Honeycomb", "Adaptive Cubic", "Aligned Rectilinear", "3D Honeycomb", "Hilbert Curve", "Archimedean Chords", "Octagram Spiral", "Support Cubic", "Lightning", "Cross Hatch", "Cross Zag", "Quarter Cubic"};
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionEnum<InfillPattern>(enum_default<InfillPattern>("crosshatch")));

    def = this->add("lattice_angle_1", coFloat);
    def->label = "Lattice angle 1";
    def->category = "Strength";
    def->tooltip = "The angle of the first set of 2D lattice elements in the Z direction. Zero is vertical.";
    def->sidetext = "°";
    def->min = -75;
    def->max = 75;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(-45));

    def = this->add("lattice_angle_2", coFloat);
    def->label = "Lattice angle 2";
    def->category = "Strength";
    def->tooltip = "The angle of the second set of 2D lattice elements in the Z direction. Zero is vertical.";
    def->sidetext = "°";
    def->min = -75;
    def->max = 75;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(45));

    def = this->add("infill_anchor", coFloatOrPercent);
    def->label = "Sparse infill anchor length";
    def->category = "Strength";
    def->tooltip = "Connect an infill line to an internal perimeter with a short segment of an additional perimeter. If expressed as percentage (example: 15%) it is calculated over infill extrusion width. Velmor Revozu tries to connect two close infill lines to a short perimeter segment. If no such perimeter segment shorter than infill_anchor_max is found, the infill line is connected to a perimeter segment at just one side and the length of the perimeter segment taken is limited to this parameter, but no longer than anchor_length_max. \nSet this parameter to zero to disable anchoring perimeters connected to a single infill line.";
    def->sidetext = "mm or %";
    def->ratio_over = "sparse_infill_line_width";
    def->gui_type = ConfigOptionDef::GUIType::f_enum_open;
    def->enum_values = {"0", "1", "2", "5", "10", "1000"};
    def->enum_labels = {"0 (no open anchors)", "1 mm", "2 mm", "5 mm", "10 mm", "1000 (unlimited)"};
    def->max_literal = 1000;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(400, true));

    def = this->add("infill_anchor_max", coFloatOrPercent);
    def->label = "Maximum length of the infill anchor";
    def->category = "Strength";
    def->tooltip = "Connect an infill line to an internal perimeter with a short segment of an additional perimeter. If expressed as percentage (example: 15%) it is calculated over infill extrusion width. Velmor Revozu tries to connect two close infill lines to a short perimeter segment. If no such perimeter segment shorter than this parameter is found, the infill line is connected to a perimeter segment at just one side and the length of the perimeter segment taken is limited to infill_anchor, but no longer than this parameter. \nIf set to 0, the old algorithm for infill connection will be used, it should create the same result as with 1000 & 0.";
    def->sidetext = "mm or %";
    def->ratio_over = "sparse_infill_line_width";
    def->gui_type = ConfigOptionDef::GUIType::f_enum_open;
    def->enum_values = {"0", "1", "2", "5", "10", "1000"};
    def->enum_labels = {"0 (Simple connect)", "1 mm", "2 mm", "5 mm", "10 mm", "1000 (unlimited)"};
    def->max_literal = 1000;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(20, false));

    def = this->add("outer_wall_acceleration", coFloat);
    def->label = "Outer wall";
    def->tooltip = "Acceleration of outer walls";
    def->sidetext = "mm/s²";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(10000));

    def = this->add("inner_wall_acceleration", coFloat);
    def->label = "Inner wall";
    def->tooltip = "Acceleration of inner walls";
    def->sidetext = "mm/s²";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(10000));

    def = this->add("travel_acceleration", coFloat);
    def->label = "Travel";
    def->tooltip = "Acceleration of travel moves";
    def->sidetext = "mm/s²";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(10000));

    def = this->add("top_surface_acceleration", coFloat);
    def->label = "Top surface";
    def->tooltip = "Acceleration of top surface infill. Using a lower value may improve top surface quality";
    def->sidetext = "mm/s²";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(500));

    def = this->add("outer_wall_acceleration", coFloat);
    def->label = "Outer wall";
    def->tooltip = "Acceleration of outer wall. Using a lower value can improve quality";
    def->sidetext = "mm/s²";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(500));

    def = this->add("bridge_acceleration", coFloatOrPercent);
    def->label = "Bridge";
    def->tooltip = "Acceleration of bridges. If the value is expressed as a percentage (e.g. 50%), it will be calculated based on the outer wall acceleration.";
    def->sidetext = "mm/s² or %";
    def->ratio_over = "outer_wall_acceleration";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(50, true));

    def = this->add("sparse_infill_acceleration", coFloatOrPercent);
    def->label = "Sparse infill";
    def->tooltip = "Acceleration of sparse infill. If the value is expressed as a percentage (e.g. 100%), it will be calculated based on the default acceleration.";
    def->sidetext = "mm/s² or %";
    def->ratio_over = "default_acceleration";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(100, true));

    def = this->add("internal_solid_infill_acceleration", coFloatOrPercent);
    def->label = "Internal solid infill";
    def->tooltip = "Acceleration of internal solid infill. If the value is expressed as a percentage (e.g. 100%), it will be calculated based on the default acceleration.";
    def->sidetext = "mm/s² or %";
    def->ratio_over = "default_acceleration";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(100, true));

    def = this->add("initial_layer_acceleration", coFloat);
    def->label = "Initial layer";
    def->tooltip = "Acceleration of initial layer. Using a lower value can improve build plate adhesive";
    def->sidetext = "mm/s²";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(300));

    def = this->add("accel_to_decel_enable", coBool);
    def->label = "Enable accel_to_decel";
    def->tooltip = "Klipper's max_accel_to_decel will be adjusted automatically";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("accel_to_decel_factor", coPercent);
    def->label = "accel_to_decel";
    def->tooltip = "Klipper's max_accel_to_decel will be adjusted to this %% of acceleration";
    def->sidetext = "%";
    def->min = 1;
    def->max = 100;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(50));

    def = this->add("default_jerk", coFloat);
    def->label = "Default";
    def->tooltip = "Default";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("outer_wall_jerk", coFloat);
    def->label = "Outer wall";
    def->tooltip = "Jerk of outer walls";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(9));

    def = this->add("inner_wall_jerk", coFloat);
    def->label = "Inner wall";
    def->tooltip = "Jerk of inner walls";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(9));

    def = this->add("top_surface_jerk", coFloat);
    def->label = "Top surface";
    def->tooltip = "Jerk for top surface";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(9));

    def = this->add("infill_jerk", coFloat);
    def->label = "Infill";
    def->tooltip = "Jerk for infill";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(9));

    def = this->add("initial_layer_jerk", coFloat);
    def->label = "Initial layer";
    def->tooltip = "Jerk for initial layer";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(9));

    def = this->add("travel_jerk", coFloat);
    def->label = "Travel";
    def->tooltip = "Jerk for travel";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(12));

    def = this->add("initial_layer_line_width", coFloatOrPercent);
    def->label = "Initial layer";
    def->category = "Quality";
    def->tooltip = "Line width of initial layer. If expressed as a %, it will be computed over the nozzle diameter.";
    def->sidetext = "mm or %";
    def->ratio_over = "nozzle_diameter";
    def->min = 0;
    def->max = 1000;
    def->max_literal = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(0, false));

    def = this->add("initial_layer_print_height", coFloat);
    def->label = "Initial layer height";
    def->category = "Quality";
    def->tooltip = "Height of initial layer. Making initial layer height to be thick slightly can improve build plate adhesion";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(0.2));

    def = this->add("initial_layer_speed", coFloat);
    def->label = "Initial layer";
    def->tooltip = "Speed of initial layer except the solid infill part";
    def->sidetext = "mm/s";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(30));

    def = this->add("initial_layer_infill_speed", coFloat);
    def->label = "Initial layer infill";
    def->tooltip = "Speed of solid infill part of initial layer";
    def->sidetext = "mm/s";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(60));

    def = this->add("initial_layer_travel_speed", coFloatOrPercent);
    def->label = "Initial layer travel speed";
    def->category = "Speed";
    def->tooltip = "Travel speed of initial layer";
    def->sidetext = "mm/s or %";
    def->ratio_over = "travel_speed";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(100, true));

    def = this->add("slow_down_layers", coInt);
    def->label = "Number of slow layers";
    def->category = "Speed";
    def->tooltip = "The first few layers are printed slower than normal. The speed is gradually increased in a linear fashion over the specified number of layers.";
    def->sidetext = "layers";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(0));

    def = this->add("nozzle_temperature_initial_layer", coInts);
    def->label = "Initial layer";
    def->full_label = "Initial layer nozzle temperature";
    def->tooltip = "Nozzle temperature to print initial layer when using this filament";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 1500;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{200});

    def = this->add("full_fan_speed_layer", coInts);
    def->label = "Full fan speed at layer";
    def->tooltip = "Fan speed will be ramped up linearly from zero at layer \"close_fan_the_first_x_layers\" to maximum at layer \"full_fan_speed_layer\". \"full_fan_speed_layer\" will be ignored if lower than \"close_fan_the_first_x_layers\", in which case the fan will be running at maximum allowed speed at layer \"close_fan_the_first_x_layers\" + 1.";
    def->sidetext = "layer";
    def->min = 0;
    def->max = 1000;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInts{0});

    def = this->add("support_material_interface_fan_speed", coInts);
    def->label = "Support interface fan speed";
    def->tooltip = "This part cooling fan speed is applied when printing support interfaces. Setting this parameter to a higher than regular speed  reduces the layer binding strength between supports and the supported part, making them easier to separate.\nSet to -1 to disable it.\nThis setting is overridden by disable_fan_first_layers.";
    def->sidetext = "%";
    def->min = -1;
    def->max = 100;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInts{-1});

    def = this->add("internal_bridge_fan_speed", coInts);
    def->label = "Internal bridges fan speed";
    def->tooltip = "The part cooling fan speed used for all internal bridges. Set to -1 to use the overhang fan speed settings instead.\n\nReducing the internal bridges fan speed, compared to your regular fan speed, can help reduce part warping due to excessive cooling applied over a large surface for a prolonged period of time.";
    def->sidetext = "%";
    def->min = -1;
    def->max = 100;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInts{-1});
}

} // namespace Kerfa
