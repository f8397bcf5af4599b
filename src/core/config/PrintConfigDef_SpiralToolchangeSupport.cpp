// Spiral vase smoothing, timelapse, tool change preheat, start G-code,
// multi-material switches, mesh slicing and every support option.
// Definitions are added in this exact order: each addition takes the next
// serialization ordinal, which undo snapshots rely on.

#include "core/config/PrintConfigDef.hpp"
#include "core/config/PrintConfigDefBuild.hpp"

namespace Kerfa {

void PrintConfigDef::add_spiral_toolchange_support_options()
{
    ConfigOptionDef* def = nullptr;

    def = this->add("spiral_mode_max_xy_smoothing", coFloatOrPercent);
    def->label = "Max XY Smoothing";
    def->tooltip = "Maximum distance to move points in XY to try to achieve a smooth spiral. If expressed as a %, it will be computed over nozzle diameter";
    def->sidetext = "mm or %";
    def->ratio_over = "nozzle_diameter";
    def->min = 0;
    def->max = 1000;
    def->max_literal = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(200, true));

    def = this->add("spiral_starting_flow_ratio", coFloat);
    def->label = "Spiral starting flow ratio";
    def->tooltip = "Sets the starting flow ratio while transitioning from the last bottom layer to the spiral. Normally the spiral transition scales the flow ratio from 0% to 100% during the first loop which can in some cases lead to under extrusion at the start of the spiral.";
    def->min = 0;
    def->max = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("spiral_finishing_flow_ratio", coFloat);
    def->label = "Spiral finishing flow ratio";
    def->tooltip = "Sets the finishing flow ratio while ending the spiral. Normally the spiral transition scales the flow ratio from 100% to 0% during the last loop which can in some cases lead to under extrusion at the end of the spiral.";
    def->min = 0;
    def->max = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("timelapse_type", coEnum);
    def->label = "Timelapse";
    def->tooltip = "If smooth or traditional mode is selected, a timelapse video will be generated for each print. After each layer is printed, a snapshot is taken with the chamber camera. All of these snapshots are composed into a timelapse video when printing completes. If smooth mode is selected, the toolhead will move to the excess chute after each layer is printed and then take a snapshot. Since the melt filament may leak from the nozzle during the process of taking a snapshot, prime tower is required for smooth mode to wipe nozzle.";
    def->enum_keys_map = &enum_name_map<TimelapseType>();
    def->enum_values = {"0", "1"};
    def->enum_labels = {"Traditional", "Smooth"};
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionEnum<TimelapseType>(enum_default<TimelapseType>("0")));

    def = this->add("standby_temperature_delta", coInt);
    def->label = "Temperature variation";
    def->tooltip = "Temperature difference to be applied when an extruder is not active. The value is not used when 'idle_temperature' in filament settings is set to non zero value.";
    def->sidetext = "∆°C";
    def->min = -1500;
    def->max = 1500;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(-5));

    def = this->add("preheat_time", coFloat);
    def->label = "Preheat time";
    def->tooltip = "To reduce the waiting time after tool change, Velmor can preheat the next tool while the current tool is still in use. This setting specifies the time in seconds to preheat the next tool. Velmor will insert a M104 command to preheat the tool in advance.";
    def->sidetext = "s";
    def->min = 0;
    def->max = 120;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(30));

    def = this->add("preheat_steps", coInt);
    def->label = "Preheat steps";
    def->tooltip = "Insert multiple preheat commands(e.g. M104.1). Only useful for Tarno XL. For other printers, please set it to 1.";
    def->min = 1;
    def->max = 10;
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionInt(1));

    def = this->add("machine_start_gcode", coString);
    def->label = "Start G-code";
    def->tooltip = "Start G-code when start the whole printing";
    def->multiline = true;
    def->full_width = true;
    def->height = 12;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString("G28 ; home all axes\nG1 Z5 F5000 ; lift nozzle\n"));

    def = this->add("filament_start_gcode", coStrings);
    def->label = "Start G-code";
    def->tooltip = "Start G-code when start the printing of this filament";
    def->multiline = true;
    def->full_width = true;
    def->height = 12;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionStrings{" "});

    def = this->add("single_extruder_multi_material", coBool);
    def->label = "Single Extruder Multi Material";
    def->tooltip = "Use single nozzle to print multi filament";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("manual_filament_change", coBool);
    def->label = "Manual Filament Change";
    def->tooltip = "Enable this option to omit the custom Change filament G-code only at the beginning of the print. The tool change command (e.g., T0) will be skipped throughout the entire print. This is useful for manual multi-material printing, where we use M600/PAUSE to trigger the manual filament change action.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("purge_in_prime_tower", coBool);
    def->label = "Purge in prime tower";
    def->tooltip = "Purge remaining filament into prime tower";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("enable_filament_ramming", coBool);
    def->label = "Enable filament ramming";
    def->tooltip = "Ram the filament before a tool change";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("wipe_tower_no_sparse_layers", coBool);
    def->label = "No sparse layers (beta)";
    def->tooltip = "If enabled, the wipe tower will not be printed on layers with no toolchanges. On layers with a toolchange, extruder will travel downward to print the wipe tower. User is responsible for ensuring there is no collision with the print.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("single_extruder_multi_material_priming", coBool);
    def->label = "Prime all printing extruders";
    def->tooltip = "If enabled, all printing extruders will be primed at the front edge of the print bed at the start of the print.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("slice_closing_radius", coFloat);
    def->label = "Slice gap closing radius";
    def->category = "Quality";
    def->tooltip = "Cracks smaller than 2x gap closing radius are being filled during the triangle mesh slicing. The gap closing operation may reduce the final print resolution, therefore it is advisable to keep the value reasonably low.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.049));

    def = this->add("slicing_mode", coEnum);
    def->label = "Slicing Mode";
    def->category = "Other";
    def->tooltip = "Use \"Even-odd\" for 3DLabPrint airplane models. Use \"Close holes\" to close all holes in the model.";
    def->enum_keys_map = &enum_name_map<SlicingMode>();
    def->enum_values = {"regular", "even_odd", "close_holes"};
    def->enum_labels = {"Regular", "Even-odd", "Close holes"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<SlicingMode>(enum_default<SlicingMode>("regular")));

    def = this->add("z_offset", coFloat);
    def->label = "Z offset";
    def->tooltip = "This value will be added (or subtracted) from all the Z coordinates in the output G-code. It is used to compensate for bad Z endstop position: for example, if your endstop zero actually leaves the nozzle 0.3mm far from the print bed, set this to -0.3 (or fix your endstop).";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("enable_support", coBool);
    def->label = "Enable support";
    def->category = "Support";
    def->tooltip = "Enable support generation.";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("support_type", coEnum);
    def->label = "Type";
    def->category = "Support";
    def->tooltip = "Normal (auto) and Tree (auto) is used to generate support automatically. If Normal (manual) or Tree (manual) is selected, only support enforcers are generated";
    def->enum_keys_map = &enum_name_map<SupportType>();
    def->enum_values = {"normal(auto)", "tree(auto)", "normal(manual)", "tree(manual)"};
    def->enum_labels = {"Normal (auto)", "Tree (auto)", "Normal (manual)", "Tree (manual)"};
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionEnum<SupportType>(enum_default<SupportType>("normal(auto)")));

    def = this->add("support_object_xy_distance", coFloat);
    def->label = "Support/object xy distance";
    def->category = "Support";
    def->tooltip = "XY separation between an object and its support";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.35));

    def = this->add("support_object_first_layer_gap", coFloat);
    def->label = "Support/object first layer gap";
    def->category = "Support";
    def->tooltip = "XY separation between an object and its support at the first layer.";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.2));

    def = this->add("support_angle", coFloat);
    def->label = "Pattern angle";
    def->category = "Support";
    def->tooltip = "Use this setting to rotate the support pattern on the horizontal plane.";
    def->sidetext = "°";
    def->min = 0;
    def->max = 359;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("support_on_build_plate_only", coBool);
    def->label = "On build plate only";
    def->category = "Support";
    def->tooltip = "Don't create support on model surface, only on build plate";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("support_critical_regions_only", coBool);
    def->label = "Support critical regions only";
    def->category = "Support";
    def->tooltip = "Only create support for critical regions including sharp tail, cantilever, etc.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("support_remove_small_overhang", coBool);
    def->label = "Remove small overhangs";
    def->category = "Support";
    def->tooltip = "Remove small overhangs that possibly need no supports.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("support_top_z_distance", coFloat);
    def->label = "Top Z distance";
    def->category = "Support";
    def->tooltip = "The z gap between the top support interface and object";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.2));

    def = this->add("support_bottom_z_distance", coFloat);
    def->label = "Bottom Z distance";
    def->category = "Support";
    def->tooltip = "The z gap between the bottom support interface and object";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.2));

    def = this->add("enforce_support_layers", coInt);
    def->category = "Support";
    def->sidetext = "layers";
    def->min = 0;
    def->max = 5000;
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionInt(0));

    def = this->add("support_filament", coInt);
    def->label = "Support/raft base";
    def->category = "Support";
    def->tooltip = "Filament to print support base and raft. \"Default\" means no specific filament for support and current filament is used";
    def->gui_type = ConfigOptionDef::GUIType::i_enum_open;
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInt(0));

    def = this->add("support_interface_not_for_body", coBool);
    def->label = "Avoid interface filament for base";
    def->category = "Support";
    def->tooltip = "Avoid using support interface filament to print support base if possible.";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("support_line_width", coFloatOrPercent);
    def->label = "Support";
    def->category = "Quality";
    def->tooltip = "Line width of support. If expressed as a %, it will be computed over the nozzle diameter.";
    def->sidetext = "mm or %";
    def->ratio_over = "nozzle_diameter";
    def->min = 0;
    def->max = 1000;
    def->max_literal = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(0, false));

    def = this->add("support_interface_loop_pattern", coBool);
    def->label = "Interface use loop pattern";
    def->category = "Support";
    def->tooltip = "Cover the top contact layer of the supports with loops. Disabled by default.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("support_interface_filament", coInt);
    def->label = "Support/raft interface";
    def->category = "Support";
    def->tooltip = "Filament to print support interface. \"Default\" means no specific filament for support interface and current filament is used";
    def->gui_type = ConfigOptionDef::GUIType::i_enum_open;
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInt(0));

    def = this->add("support_interface_top_layers", coInt);
    def->label = "Top interface layers";
    def->category = "Support";
    def->tooltip = "Number of top interface layers";
    def->sidetext = "layers";
    def->gui_type = ConfigOptionDef::GUIType::i_enum_open;
    def->enum_values = {"0", "1", "2", "3"};
    def->enum_labels = {"0", "1", "2", "3"};
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(3));

    def = this->add("support_interface_bottom_layers", coInt);
    def->label = "Bottom interface layers";
    def->category = "Support";
    def->tooltip = "Number of bottom interface layers";
    def->sidetext = "layers";
    def->gui_type = ConfigOptionDef::GUIType::i_enum_open;
    def->enum_values = {"-1", "0", "1", "2", "3"};
    def->enum_labels = {"Same as top", "0", "1", "2", "3"};
    def->min = -1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(0));

    def = this->add("support_interface_spacing", coFloat);
    def->label = "Top interface spacing";
    def->category = "Support";
    def->tooltip = "Spacing of interface lines. Zero means solid interface";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.5));

    def = this->add("support_bottom_interface_spacing", coFloat);
    def->label = "Bottom interface spacing";
    def->category = "Support";
    def->tooltip = "Spacing of bottom interface lines. Zero means solid interface";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.5));

    def = this->add("support_interface_speed", coFloat);
    def->label = "Support interface";
    def->category = "Speed";
    def->tooltip = "Speed of support interface";
    def->sidetext = "mm/s";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(80));

    def = this->add("support_base_pattern", coEnum);
    def->label = "Base pattern";
    def->category = "Support";
    def->tooltip = "Line pattern of support";
    def->enum_keys_map = &enum_name_map<SupportMaterialPattern>();
    def->enum_values = {"default", "rectilinear", "rectilinear-grid", "honeycomb", "lightning", "hollow"};
    def->enum_labels = {"Default", "Rectilinear", "Rectilinear grid", "Honeycomb", "Lightning", "Hollow"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<SupportMaterialPattern>(enum_default<SupportMaterialPattern>("default")));

    def = this->add("support_interface_pattern", coEnum);
    def->label = "Interface pattern";
    def->category = "Support";
    def->tooltip = "Line pattern of support interface. Default pattern for non-soluble support interface is Rectilinear, while default pattern for soluble support interface is Concentric";
    def->enum_keys_map = &enum_name_map<SupportMaterialInterfacePattern>();
    def->enum_values = {"auto", "rectilinear", "concentric", "rectilinear_interlaced", "grid"};
    def->enum_labels = {"Default", "Rectilinear", "Concentric", "Rectilinear Interlaced", "Grid"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<SupportMaterialInterfacePattern>(enum_default<SupportMaterialInterfacePattern>("auto")));

    def = this->add("support_base_pattern_spacing", coFloat);
    def->label = "Base pattern spacing";
    def->category = "Support";
    def->tooltip = "Spacing between support lines";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(2.5));

    def = this->add("support_expansion", coFloat);
    def->label = "Normal Support expansion";
    def->category = "Support";
    def->tooltip = "Expand (+) or shrink (-) the horizontal span of normal support";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("support_speed", coFloat);
    def->label = "Support";
    def->category = "Speed";
    def->tooltip = "Speed of support";
    def->sidetext = "mm/s";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(80));

    def = this->add("support_style", coEnum);
    def->label = "Style";
    def->category = "Support";
    def->tooltip = "Style and shape of the support. For normal support, projecting the supports into a regular grid will create more stable supports (default), while snug support towers will save material and reduce object scarring.\nFor tree support, slim and organic style will merge branches more aggressively and save a lot of material (default organic), while hybrid style will create similar structure to normal support under large flat overhangs.";
    def->enum_keys_map = &enum_name_map<SupportMaterialStyle>();
    def->enum_values = {"default", "grid", "snug", "organic", "tree_slim", "tree_strong", "tree_hybrid"};
    def->enum_labels = {"Default (Grid/Organic)", "Grid", "Snug", "Organic", "Tree Slim", "Tree Strong", "Tree Hybrid"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<SupportMaterialStyle>(enum_default<SupportMaterialStyle>("default")));

    def = this->add("independent_support_layer_height", coBool);
    def->label = "Independent support layer height";
    def->category = "Support";
    def->tooltip = "Support layer uses layer height independent with object layer. This is to support customizing z-gap and save print time.This option will be invalid when the prime tower is enabled.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("support_threshold_angle", coInt);
    def->label = "Threshold angle";
    def->category = "Support";
    def->tooltip = "Support will be generated for overhangs whose slope angle is below the threshold.";
    def->sidetext = "°";
    def->min = 0;
    def->max = 90;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInt(30));

    def = this->add("support_threshold_overlap", coFloatOrPercent);
    def->label = "Threshold overlap";
    def->category = "Support";
    def->tooltip = "If threshold angle is zero, support will be generated for overhangs whose overlap is below the threshold. The smaller this value is, the steeper the overhang that can be printed without support.";
    def->sidetext = "mm or %";
    def->min = 0;
    def->max = 100;
    def->max_literal = 0.5;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloatOrPercent(50, true));

    def = this->add("tree_support_branch_angle", coFloat);
    def->label = "Tree support branch angle";
    def->category = "Support";
    def->tooltip = "This setting determines the maximum overhang angle that t he branches of tree support allowed to make.If the angle is increased, the branches can be printed more horizontally, allowing them to reach farther.";
    def->sidetext = "°";
    def->min = 0;
    def->max = 60;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(40));

    def = this->add("tree_support_branch_angle_organic", coFloat);
    def->label = "Tree support branch angle";
    def->category = "Support";
    def->tooltip = "This setting determines the maximum overhang angle that t he branches of tree support allowed to make.If the angle is increased, the branches can be printed more horizontally, allowing them to reach farther.";
    def->sidetext = "°";
    def->min = 0;
    def->max = 60;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(40));

    def = this->add("tree_support_angle_slow", coFloat);
    def->label = "Preferred Branch Angle";
    def->category = "Support";
    def->tooltip = "The preferred angle of the branches, when they do not have to avoid the model. Use a lower angle to make them more vertical and more stable. Use a higher angle for branches to merge faster.";
    def->sidetext = "°";
    def->min = 10;
    def->max = 85;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(25));

    def = this->add("tree_support_branch_distance", coFloat);
    def->label = "Tree support branch distance";
    def->category = "Support";
    def->tooltip = "This setting determines the distance between neighboring tree support nodes.";
    def->sidetext = "mm";
    def->min = 1;
    def->max = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(5));

    def = this->add("tree_support_branch_distance_organic", coFloat);
    def->label = "Tree support branch distance";
    def->category = "Support";
    def->tooltip = "This setting determines the distance between neighboring tree support nodes.";
    def->sidetext = "mm";
    def->min = 1;
    def->max = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("tree_support_top_rate", coPercent);
    def->label = "Branch Density";
    def->category = "Support";
    def->tooltip = "Adjusts the density of the support structure used to generate the tips of the branches. A higher value results in better overhangs but the supports are harder to remove, thus it is recommended to enable top support interfaces instead of a high branch density value if dense interfaces are needed.";
    def->sidetext = "%";
    def->min = 5;
    def->max_literal = 35;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(30));

    def = this->add("tree_support_adaptive_layer_height", coBool);
    def->label = "Adaptive layer height";
    def->category = "Quality";
    def->tooltip = "Enabling this option means the height of  tree support layer except the first will be automatically calculated ";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("tree_support_auto_brim", coBool);
    def->label = "Auto brim width";
    def->category = "Quality";
    def->tooltip = "Enabling this option means the width of the brim for tree support will be automatically calculated";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("tree_support_brim_width", coFloat);
    def->label = "Tree support brim width";
    def->category = "Quality";
    def->tooltip = "Distance from tree branch to the outermost brim line";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(3));

    def = this->add("tree_support_tip_diameter", coFloat);
    def->label = "Tip Diameter";
    def->category = "Support";
    def->tooltip = "Branch tip diameter for organic supports.";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 100;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.8));

    def = this->add("tree_support_branch_diameter", coFloat);
    def->label = "Tree support branch diameter";
    def->category = "Support";
    def->tooltip = "This setting determines the initial diameter of support nodes.";
    def->sidetext = "mm";
    def->min = 1;
    def->max = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(5));

    def = this->add("tree_support_branch_diameter_angle", coFloat);
    def->label = "Branch Diameter Angle";
    def->category = "Support";
    def->tooltip = "The angle of the branches' diameter as they gradually become thicker towards the bottom. An angle of 0 will cause the branches to have uniform thickness over their length. A bit of an angle can increase stability of the organic support.";
    def->sidetext = "°";
    def->min = 0;
    def->max = 15;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(5));

    def = this->add("tree_support_branch_diameter_organic", coFloat);
    def->label = "Tree support branch diameter";
    def->category = "Support";
    def->tooltip = "This setting determines the initial diameter of support nodes.";
    def->sidetext = "mm";
    def->min = 1;
    def->max = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(2));

    def = this->add("tree_support_wall_count", coInt);
    def->label = "Support wall loops";
    def->category = "Support";
    def->tooltip = "This setting specifies the count of support walls in the range of [0,2]. 0 means auto.";
    def->min = 0;
    def->max = 2;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(0));

    def = this->add("tree_support_with_infill", coBool);
    def->label = "Tree support with infill";
    def->category = "Support";
    def->tooltip = "This setting specifies whether to add infill inside large hollows of tree support";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));
}

} // namespace Kerfa
