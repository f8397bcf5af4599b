// Seams and scarf joints, wipe moves, skirt and draft shield, IDEX mode, bed
// divide, internal solid infill, spiral vase.
// Definitions are added in this exact order: each addition takes the next
// serialization ordinal, which undo snapshots rely on.

#include "core/config/PrintConfigDef.hpp"
#include "core/config/PrintConfigDefBuild.hpp"

namespace Kerfa {

void PrintConfigDef::add_seam_wipe_skirt_options()
{
    ConfigOptionDef* def = nullptr;

    def = this->add("vdl_calib_mark_logo", coBool);
    def->label = "Show auto-calibration marks";
    def->tooltip = "";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("disable_m73", coBool);
    def->label = "Disable set remaining print time";
    def->tooltip = "Disable generating of the M73: Set remaining print time in the final gcode";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("seam_position", coEnum);
    def->label = "Seam position";
    def->category = "Quality";
    def->tooltip = "The start position to print each part of outer wall";
    def->enum_keys_map = &enum_name_map<SeamPosition>();
    def->enum_values = {"nearest", "aligned", "back", "random"};
    def->enum_labels = {"Nearest", "Aligned", "Back", "Random"};
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionEnum<SeamPosition>(enum_default<SeamPosition>("aligned")));

    def = this->add("staggered_inner_seams", coBool);
    def->label = "Staggered inner seams";
    def->tooltip = "This option causes the inner seams to be shifted backwards based on their depth, forming a zigzag pattern.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("seam_gap", coFloatOrPercent);
    def->label = "Seam gap";
    def->tooltip = "In order to reduce the visibility of the seam in a closed loop extrusion, the loop is interrupted and shortened by a specified amount.\nThis amount can be specified in millimeters or as a percentage of the current extruder diameter. The default value for this parameter is 10%.";
    def->sidetext = "mm or %";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(10, true));

    def = this->add("seam_slope_type", coEnum);
    def->label = "Scarf joint seam (beta)";
    def->tooltip = "Use scarf joint to minimize seam visibility and increase seam strength.";
    def->enum_keys_map = &enum_name_map<SeamScarfType>();
    def->enum_values = {"none", "external", "all"};
    def->enum_labels = {"None", "Contour", "Contour and hole"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<SeamScarfType>(enum_default<SeamScarfType>("none")));

    def = this->add("seam_slope_conditional", coBool);
    def->label = "Conditional scarf joint";
    def->tooltip = "Apply scarf joints only to smooth perimeters where traditional seams do not conceal the seams at sharp corners effectively.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("scarf_angle_threshold", coInt);
    def->label = "Conditional angle threshold";
    def->tooltip = "This option sets the threshold angle for applying a conditional scarf joint seam.\nIf the maximum angle within the perimeter loop exceeds this value (indicating the absence of sharp corners), a scarf joint seam will be used. The default value is 155°.";
    def->sidetext = "°";
    def->min = 0;
    def->max = 180;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(155));

    def = this->add("scarf_overhang_threshold", coPercent);
    def->label = "Conditional overhang threshold";
    def->category = "Quality";
    def->tooltip = "This option determines the overhang threshold for the application of scarf joint seams. If the unsupported portion of the perimeter is less than this threshold, scarf joint seams will be applied. The default threshold is set at 40% of the external wall's width. Due to performance considerations, the degree of overhang is estimated.";
    def->sidetext = "%";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(40));

    def = this->add("scarf_joint_speed", coFloatOrPercent);
    def->label = "Scarf joint speed";
    def->category = "Quality";
    def->tooltip = "This option sets the printing speed for scarf joints. It is recommended to print scarf joints at a slow speed (less than 100 mm/s).  It's also advisable to enable 'Extrusion rate smoothing' if the set speed varies significantly from the speed of the outer or inner walls. If the speed specified here is higher than the speed of the outer or inner walls, the printer will default to the slower of the two speeds. When specified as a percentage (e.g., 80%), the speed is calculated based on the respective outer or inner wall speed. The default value is set to 100%.";
    def->sidetext = "mm/s or %";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(100, true));

    def = this->add("scarf_joint_flow_ratio", coFloat);
    def->label = "Scarf joint flow ratio";
    def->tooltip = "This factor affects the amount of material for scarf joints.";
    def->max = 2;
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("seam_slope_start_height", coFloatOrPercent);
    def->label = "Scarf start height";
    def->tooltip = "Start height of the scarf.\nThis amount can be specified in millimeters or as a percentage of the current layer height. The default value for this parameter is 0.";
    def->sidetext = "mm or %";
    def->ratio_over = "layer_height";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(0, false));

    def = this->add("seam_slope_entire_loop", coBool);
    def->label = "Scarf around entire wall";
    def->tooltip = "The scarf extends to the entire length of the wall.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("seam_slope_min_length", coFloat);
    def->label = "Scarf length";
    def->tooltip = "Length of the scarf. Setting this parameter to zero effectively disables the scarf.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(20));

    def = this->add("seam_slope_steps", coInt);
    def->label = "Scarf steps";
    def->tooltip = "Minimum number of segments of each scarf.";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(10));

    def = this->add("seam_slope_inner_walls", coBool);
    def->label = "Scarf joint for inner walls";
    def->tooltip = "Use scarf joint for inner walls as well.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("role_based_wipe_speed", coBool);
    def->label = "Role base wipe speed";
    def->tooltip = "The wipe speed is determined by the speed of the current extrusion role.e.g. if a wipe action is executed immediately following an outer wall extrusion, the speed of the outer wall extrusion will be utilized for the wipe action.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("wipe_on_loops", coBool);
    def->label = "Wipe on loops";
    def->tooltip = "To minimize the visibility of the seam in a closed loop extrusion, a small inward movement is executed before the extruder leaves the loop.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("wipe_before_external_loop", coBool);
    def->label = "Wipe before external loop";
    def->tooltip = "To minimize visibility of potential overextrusion at the start of an external perimeter when printing with Outer/Inner or Inner/Outer/Inner wall print order, the de-retraction is performed slightly on the inside from the start of the external perimeter. That way any potential over extrusion is hidden from the outside surface. \n\nThis is useful when printing with Outer/Inner or Inner/Outer/Inner wall print order as in these modes it is more likely an external perimeter is printed immediately after a de-retraction move.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("wipe_speed", coFloatOrPercent);
    def->label = "Wipe speed";
    def->tooltip = "The wipe speed is determined by the speed setting specified in this configuration.If the value is expressed as a percentage (e.g. 80%), it will be calculated based on the travel speed setting above.The default value for this parameter is 80%";
    def->sidetext = "mm/s or %";
    def->ratio_over = "travel_speed";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(80, true));

    def = this->add("skirt_distance", coFloat);
    def->label = "Skirt distance";
    def->tooltip = "Distance from skirt to brim or object";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 60;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(2));

    def = this->add("skirt_start_angle", coFloat);
    def->label = "Skirt start point";
    def->tooltip = "Angle from the object center to skirt start point. Zero is the most right position, counter clockwise is positive angle.";
    def->sidetext = "°";
    def->min = -180;
    def->max = 180;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(-135));

    def = this->add("skirt_height", coInt);
    def->label = "Skirt height";
    def->tooltip = "How many layers of skirt. Usually only one layer";
    def->sidetext = "layers";
    def->max = 10000;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInt(1));

    def = this->add("single_loop_draft_shield", coBool);
    def->label = "Single loop draft shield";
    def->tooltip = "Limits the draft shield loops to one wall after the first layer. This is useful, on occasion, to conserve filament but may cause the draft shield to warp / crack.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("draft_shield", coEnum);
    def->label = "Draft shield";
    def->tooltip = "A draft shield is useful to protect an ABS or ASA print from warping and detaching from print bed due to wind draft. It is usually needed only with open frame printers, i.e. without an enclosure. \n\nEnabled = skirt is as tall as the highest printed object. Otherwise 'Skirt height' is used.\nNote: With the draft shield active, the skirt will be printed at skirt distance from the object. Therefore, if brims are active it may intersect with them. To avoid this, increase the skirt distance value.\n";
    def->enum_keys_map = &enum_name_map<DraftShield>();
    def->enum_values = {"disabled", "enabled"};
    def->enum_labels = {"Disabled", "Enabled"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<DraftShield>(enum_default<DraftShield>("disabled")));

    def = this->add("skirt_type", coEnum);
    def->label = "Skirt type";
    def->full_label = "Skirt type";
    def->tooltip = "Combined - single skirt for all objects, Per object - individual object skirt.";
    def->enum_keys_map = &enum_name_map<SkirtType>();
    def->enum_values = {"combined", "perobject"};
    def->enum_labels = {"Combined", "Per object"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<SkirtType>(enum_default<SkirtType>("combined")));

    def = this->add("idex_mode", coEnum);
    def->label = "Idex Mode";
    def->full_label = "Idex Mode";
    def->tooltip = "Idex Mode";
    def->enum_keys_map = &enum_name_map<IdexMode>();
    def->enum_values = {"Pack", "Copy", "Mirror"};
    def->enum_labels = {"Pack", "Copy", "Mirror"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<IdexMode>(enum_default<IdexMode>("Copy")));

    def = this->add("hot_bed_divide", coEnum);
    def->label = "Bed divide type";
    def->tooltip = "Bed divide types supported by the printer";
    def->enum_keys_map = &enum_name_map<BedDivide>();
    def->enum_values = {"One_Area", "Four_Areas"};
    def->enum_labels = {"One Area", "Four Areas"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<BedDivide>(enum_default<BedDivide>("One_Area")));

    def = this->add("skirt_loops", coInt);
    def->label = "Skirt loops";
    def->full_label = "Skirt loops";
    def->tooltip = "Number of loops for the skirt. Zero means disabling skirt";
    def->min = 0;
    def->max = 10;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInt(1));

    def = this->add("skirt_speed", coFloat);
    def->label = "Skirt speed";
    def->full_label = "Skirt speed";
    def->tooltip = "Speed of skirt, in mm/s. Zero means use default layer extrusion speed.";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(50));

    def = this->add("min_skirt_length", coFloat);
    def->label = "Skirt minimum extrusion length";
    def->full_label = "Skirt minimum extrusion length";
    def->tooltip = "Minimum filament extrusion length in mm when printing the skirt. Zero means this feature is disabled.\n\nUsing a non zero value is useful if the printer is set up to print without a prime line.\nFinal number of loops is not taling into account whli arranging or validating objects distance. Increase loop number in such case.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("slow_down_layer_time", coFloats);
    def->label = "Layer time";
    def->tooltip = "The printing speed in exported gcode will be slowed down, when the estimated layer time is shorter than this value, to get better cooling for these layers";
    def->sidetext = "s";
    def->min = 0;
    def->max = 1000;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{5});

    def = this->add("minimum_sparse_infill_area", coFloat);
    def->label = "Minimum sparse infill threshold";
    def->category = "Strength";
    def->tooltip = "Sparse infill area which is smaller than threshold value is replaced by internal solid infill";
    def->sidetext = "mm²";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(15));

    def = this->add("solid_infill_filament", coInt);
    def->label = "Solid infill";
    def->category = "Extruders";
    def->tooltip = "Filament to print solid infill";
    def->gui_type = ConfigOptionDef::GUIType::i_enum_open;
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(1));

    def = this->add("internal_solid_infill_line_width", coFloatOrPercent);
    def->label = "Internal solid infill";
    def->category = "Quality";
    def->tooltip = "Line width of internal solid infill. If expressed as a %, it will be computed over the nozzle diameter.";
    def->sidetext = "mm or %";
    def->ratio_over = "nozzle_diameter";
    def->min = 0;
    def->max = 1000;
    def->max_literal = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(0, false));

    def = this->add("internal_solid_infill_speed", coFloat);
    def->label = "Internal solid infill";
    def->category = "Speed";
    def->tooltip = "Speed of internal solid infill, not the top and bottom surface";
    def->sidetext = "mm/s";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(100));

    def = this->add("spiral_mode", coBool);
    def->label = "Spiral vase";
    def->tooltip = "Spiralize smooths out the z moves of the outer contour. And turns a solid model into a single walled print with solid bottom layers. The final generated model has no seam";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("spiral_mode_smooth", coBool);
    def->label = "Smooth Spiral";
    def->tooltip = "Smooth Spiral smooths out X and Y moves as well, resulting in no visible seam at all, even in the XY directions on walls that are not vertical";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));
}

} // namespace Kerfa
