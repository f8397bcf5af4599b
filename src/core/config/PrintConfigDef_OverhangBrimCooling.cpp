// Overhang reversal and speeds, bridge speeds, brim, preset compatibility,
// print sequence and order, layer cooling, default acceleration, exhaust fan.
// Definitions are added in this exact order: each addition takes the next
// serialization ordinal, which undo snapshots rely on.

#include "core/config/PrintConfigDef.hpp"
#include "core/config/PrintConfigDefBuild.hpp"

namespace Kerfa {

void PrintConfigDef::add_overhang_brim_cooling_options()
{
    ConfigOptionDef* def = nullptr;

    def = this->add("overhang_reverse", coBool);
    def->label = "Reverse on even";
    def->full_label = "Overhang reversal";
    def->category = "Quality";
    def->tooltip = "Extrude perimeters that have a part over an overhang in the reverse direction on even layers. This alternating pattern can drastically improve steep overhangs.\n\nThis setting can also help reduce part warping due to the reduction of stresses in the part walls.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("overhang_reverse_internal_only", coBool);
    def->label = "Reverse only internal perimeters";
    def->full_label = "Reverse only internal perimeters";
    def->category = "Quality";
    def->tooltip = "Apply the reverse perimeters logic only on internal perimeters. \n\nThis setting greatly reduces part stresses as they are now distributed in alternating directions. This should reduce part warping while also maintaining external wall quality. This feature can be very useful for warp prone material, like ABS/ASA, and also for elastic filaments, like TPU and Silk PLA. It can also help reduce warping on floating regions over supports.\n\nFor this setting to be the most effective, it is recommended to set the Reverse Threshold to 0 so that all internal walls print in alternating directions on even layers irrespective of their overhang degree.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("counterbore_hole_bridging", coEnum);
    def->label = "Bridge counterbore holes";
    def->category = "Quality";
    def->tooltip = "This option creates bridges for counterbore holes, allowing them to be printed without support. Available modes include:\n1. None: No bridge is created.\n2. Partially Bridged: Only a part of the unsupported area will be bridged.\n3. Sacrificial Layer: A full sacrificial bridge layer is created.";
    def->enum_keys_map = &enum_name_map<CounterboreHoleBridgingOption>();
    def->enum_values = {"none", "partiallybridge", "sacrificiallayer"};
    def->enum_labels = {"None", "Partially bridged", "Sacrificial layer"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<CounterboreHoleBridgingOption>(enum_default<CounterboreHoleBridgingOption>("none")));

    def = this->add("overhang_reverse_threshold", coFloatOrPercent);
    def->label = "Reverse threshold";
    def->full_label = "Overhang reversal threshold";
    def->category = "Quality";
    def->tooltip = "Number of mm the overhang need to be for the reversal to be considered useful. Can be a % of the perimeter width.\nValue 0 enables reversal on every even layers regardless.\nWhen Detect overhang wall is not enabled, this option is ignored and reversal happens on every even layers regardless.";
    def->sidetext = "mm or %";
    def->ratio_over = "line_width";
    def->min = 0;
    def->max_literal = 20;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(50, true));

    def = this->add("overhang_speed_classic", coBool);
    def->label = "Classic mode";
    def->category = "Speed";
    def->tooltip = "Enable this option to use classic mode";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("enable_overhang_speed", coBool);
    def->label = "Slow down for overhang";
    def->category = "Speed";
    def->tooltip = "Enable this option to slow printing down for different overhang degree";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("slowdown_for_curled_perimeters", coBool);
    def->label = "Slow down for curled perimeters";
    def->category = "Speed";
    def->tooltip = "Enable this option to slow down printing in areas where perimeters may have curled upwards.For example, additional slowdown will be applied when printing overhangs on sharp corners like the front of the Benchy hull, reducing curling which compounds over multiple layers.\n\n It is generally recommended to have this option switched on unless your printer cooling is powerful enough or the print speed slow enough that perimeter curling does not happen. If printing with a high external perimeter speed, this parameter may introduce slight artifacts when slowing down due to the large variance in print speeds. If you notice artifacts, ensure your pressure advance is tuned correctly.\n\nNote: When this option is enabled, overhang perimeters are treated like overhangs, meaning the overhang speed is applied even if the overhanging perimeter is part of a bridge. For example, when the perimeters are 100% overhanging, with no wall supporting them from underneath, the 100% overhang speed will be applied.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("overhang_1_4_speed", coFloatOrPercent);
    def->label = "(10%, 25%)";
    def->full_label = "(10%, 25%)";
    def->category = "Speed";
    def->sidetext = "mm/s or %";
    def->ratio_over = "outer_wall_speed";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(0, false));

    def = this->add("overhang_2_4_speed", coFloatOrPercent);
    def->label = "[25%, 50%)";
    def->full_label = "[25%, 50%)";
    def->category = "Speed";
    def->sidetext = "mm/s or %";
    def->ratio_over = "outer_wall_speed";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(0, false));

    def = this->add("overhang_3_4_speed", coFloatOrPercent);
    def->label = "[50%, 75%)";
    def->full_label = "[50%, 75%)";
    def->category = "Speed";
    def->sidetext = "mm/s or %";
    def->ratio_over = "outer_wall_speed";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(0, false));

    def = this->add("overhang_4_4_speed", coFloatOrPercent);
    def->label = "[75%, 100%)";
    def->full_label = "[75%, 100%)";
    def->category = "Speed";
    def->sidetext = "mm/s or %";
    def->ratio_over = "outer_wall_speed";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(0, false));

    def = this->add("bridge_speed", coFloat);
    def->label = "External";
    def->category = "Speed";
    def->tooltip = "Speed of the externally visible bridge extrusions. \n\nIn addition, if Slow down for curled perimeters is disabled or Classic overhang mode is enabled, it will be the print speed of overhang walls that are supported by less than 13%, whether they are part of a bridge or an overhang.";
    def->sidetext = "mm/s";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(25));

    def = this->add("internal_bridge_speed", coFloatOrPercent);
    def->label = "Internal";
    def->category = "Speed";
    def->tooltip = "Speed of internal bridges. If the value is expressed as a percentage, it will be calculated based on the bridge_speed. Default value is 150%.";
    def->sidetext = "mm/s or %";
    def->ratio_over = "bridge_speed";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(150, true));

    def = this->add("brim_width", coFloat);
    def->label = "Brim width";
    def->category = "Support";
    def->tooltip = "Distance from model to the outermost brim line";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 100;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("brim_type", coEnum);
    def->label = "Brim type";
    def->category = "Support";
    def->tooltip = "This controls the generation of the brim at outer and/or inner side of models. Auto means the brim width is analyzed and calculated automatically.";
    def->enum_keys_map = &enum_name_map<BrimType>();
    def->enum_values = {"auto_brim", "brim_ears", "painted", "outer_only", "inner_only", "outer_and_inner", "no_brim"};
    def->enum_labels = {"Auto", "Mouse ear", "Painted", "Outer brim only", "Inner brim only", "Outer and inner brim", "No-brim"};
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionEnum<BrimType>(enum_default<BrimType>("auto_brim")));

    def = this->add("brim_object_gap", coFloat);
    def->label = "Brim-object gap";
    def->category = "Support";
    def->tooltip = "A gap between innermost brim line and object can make brim be removed more easily";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 2;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("brim_ears", coBool);
    def->label = "Brim ears";
    def->category = "Support";
    def->tooltip = "Only draw brim over the sharp edges of the model.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("brim_ears_max_angle", coFloat);
    def->label = "Brim ear max angle";
    def->category = "Support";
    def->tooltip = "Maximum angle to let a brim ear appear. \nIf set to 0, no brim will be created. \nIf set to ~180, brim will be created on everything but straight sections.";
    def->sidetext = "°";
    def->min = 0;
    def->max = 180;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(125));

    def = this->add("brim_ears_detection_length", coFloat);
    def->label = "Brim ear detection radius";
    def->category = "Support";
    def->tooltip = "The geometry will be decimated before detecting sharp angles. This parameter indicates the minimum length of the deviation for the decimation.\n0 to deactivate";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("compatible_printers", coStrings);
    def->label = "Compatible machine";
    def->cli = "~~~noCLI";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionStrings{});

    def = this->add("upward_compatible_machine", coStrings);
    def->label = "upward compatible machine";
    def->cli = "~~~noCLI";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionStrings{});

    def = this->add("compatible_printers_condition", coString);
    def->label = "Compatible machine condition";
    def->tooltip = "A boolean expression using the configuration values of an active printer profile. If this expression evaluates to true, this profile is considered compatible with the active printer profile.";
    def->cli = "~~~noCLI";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("compatible_prints", coStrings);
    def->label = "Compatible process profiles";
    def->cli = "~~~noCLI";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionStrings{});

    def = this->add("compatible_prints_condition", coString);
    def->label = "Compatible process profiles condition";
    def->tooltip = "A boolean expression using the configuration values of an active print profile. If this expression evaluates to true, this profile is considered compatible with the active print profile.";
    def->cli = "~~~noCLI";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("compatible_machine_expression_group", coStrings);
    def->cli = "~~~noCLI";
    def->set_default_value(new ConfigOptionStrings{});

    def = this->add("compatible_process_expression_group", coStrings);
    def->cli = "~~~noCLI";
    def->set_default_value(new ConfigOptionStrings{});

    def = this->add("different_settings_to_system", coStrings);
    def->cli = "~~~noCLI";
    def->set_default_value(new ConfigOptionStrings{});

    def = this->add("print_compatible_printers", coStrings);
    def->cli = "~~~noCLI";
    def->set_default_value(new ConfigOptionStrings{});

    def = this->add("print_sequence", coEnum);
    def->label = "Print sequence";
    def->tooltip = "Print sequence, layer by layer or object by object";
    def->enum_keys_map = &enum_name_map<PrintSequence>();
    def->enum_values = {"by layer", "by object"};
    def->enum_labels = {"By layer", "By object"};
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionEnum<PrintSequence>(enum_default<PrintSequence>("by layer")));

    def = this->add("print_order", coEnum);
    def->label = "Intra-layer order";
    def->tooltip = "Print order within a single layer";
    def->enum_keys_map = &enum_name_map<PrintOrder>();
    def->enum_values = {"default", "as_obj_list"};
    def->enum_labels = {"Default", "As object list"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<PrintOrder>(enum_default<PrintOrder>("default")));

    def = this->add("slow_down_for_layer_cooling", coBools);
    def->label = "Slow printing down for better layer cooling";
    def->tooltip = "Enable this option to slow printing speed down to make the final layer time not shorter than the layer time threshold in \"Max fan speed threshold\", so that layer can be cooled for longer time. This can improve the cooling quality for needle and small details";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBools{true});

    def = this->add("default_acceleration", coFloat);
    def->label = "Normal printing";
    def->tooltip = "The default acceleration of both normal printing and travel except initial layer";
    def->sidetext = "mm/s²";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(500));

    def = this->add("default_filament_profile", coStrings);
    def->label = "Default filament profile";
    def->tooltip = "Default filament profile when switch to this machine profile";
    def->cli = "~~~noCLI";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionStrings{});

    def = this->add("default_print_profile", coString);
    def->label = "Default process profile";
    def->tooltip = "Default process profile when switch to this machine profile";
    def->cli = "~~~noCLI";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("activate_air_filtration", coBools);
    def->label = "Activate air filtration";
    def->tooltip = "Activate for better air filtration. G-code command: M106 P3 S(0-255)";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBools{false});

    def = this->add("during_print_exhaust_fan_speed", coInts);
    def->label = "Fan speed";
    def->tooltip = "Speed of exhaust fan during printing.This speed will overwrite the speed in filament custom gcode";
    def->sidetext = "%";
    def->min = 0;
    def->max = 100;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{60});

    def = this->add("complete_print_exhaust_fan_speed", coInts);
    def->label = "Fan speed";
    def->tooltip = "Speed of exhaust fan after printing completes";
    def->sidetext = "%";
    def->min = 0;
    def->max = 100;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{80});

    def = this->add("close_fan_the_first_x_layers", coInts);
    def->label = "No cooling for the first";
    def->tooltip = "Close all cooling fan for the first certain layers. Cooling fan of the first layer used to be closed to get better build plate adhesion";
    def->sidetext = "layers";
    def->min = 0;
    def->max = 1000;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{1});
}

} // namespace Kerfa
