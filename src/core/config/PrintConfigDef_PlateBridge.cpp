// Travel detours, plate temperatures, bed type, filament sequences, bottom shell,
// gap fill, overhang cooling, bridge direction, density and flow, single walls.
// Definitions are added in this exact order: each addition takes the next
// serialization ordinal, which undo snapshots rely on.

#include "core/config/PrintConfigDef.hpp"
#include "core/config/PrintConfigDefBuild.hpp"

namespace Kerfa {

void PrintConfigDef::add_plate_bridge_options()
{
    ConfigOptionDef* def = nullptr;

    def = this->add("reduce_crossing_wall", coBool);
    def->label = "Avoid crossing wall";
    def->category = "Quality";
    def->tooltip = "Detour and avoid to travel across wall which may cause blob on surface";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("max_travel_detour_distance", coFloatOrPercent);
    def->label = "Avoid crossing wall - Max detour length";
    def->category = "Quality";
    def->tooltip = "Maximum detour distance for avoiding crossing wall. Don't detour if the detour distance is large than this value. Detour length could be specified either as an absolute value or as percentage (for example 50%) of a direct travel path. Zero to disable";
    def->sidetext = "mm or %";
    def->min = 0;
    def->max_literal = 1000;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(0, false));

    def = this->add("deviveviv_plate_temp", coInts);
    def->label = "Other layers";
    def->full_label = "Bed temperature";
    def->tooltip = "Bed temperature for layers except the initial one. Value 0 means the filament does not support to print on the Reda Rudav DevivEviv";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 120;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{35});

    def = this->add("cool_plate_temp", coInts);
    def->label = "Other layers";
    def->full_label = "Bed temperature";
    def->tooltip = "Bed temperature for layers except the initial one. Value 0 means the filament does not support to print on the Reda Rudav";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 300;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{35});

    def = this->add("textured_cool_plate_temp", coInts);
    def->label = "Other layers";
    def->full_label = "Bed temperature";
    def->tooltip = "Bed temperature for layers except the initial one. Value 0 means the filament does not support to print on the Textured Reda Rudav";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 300;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{40});

    def = this->add("eng_plate_temp", coInts);
    def->label = "Other layers";
    def->full_label = "Bed temperature";
    def->tooltip = "Bed temperature for layers except the initial one. Value 0 means the filament does not support to print on the Engineering Plate";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 300;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{45});

    def = this->add("hot_plate_temp", coInts);
    def->label = "Other layers";
    def->full_label = "Bed temperature";
    def->tooltip = "Bed temperature for layers except the initial one. Value 0 means the filament does not support to print on the High Temp Plate";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 300;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{45});

    def = this->add("textured_plate_temp", coInts);
    def->label = "Other layers";
    def->full_label = "Bed temperature";
    def->tooltip = "Bed temperature for layers except the initial one. Value 0 means the filament does not support to print on the Textured PEI Plate";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 300;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{45});

    def = this->add("deviveviv_plate_temp_initial_layer", coInts);
    def->label = "Initial layer";
    def->full_label = "Initial layer bed temperature";
    def->tooltip = "Bed temperature of the initial layer. Value 0 means the filament does not support to print on the Reda Rudav DevivEviv";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 120;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{35});

    def = this->add("cool_plate_temp_initial_layer", coInts);
    def->label = "Initial layer";
    def->full_label = "Initial layer bed temperature";
    def->tooltip = "Bed temperature of the initial layer. Value 0 means the filament does not support to print on the Reda Rudav";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 120;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{35});

    def = this->add("textured_cool_plate_temp_initial_layer", coInts);
    def->label = "Initial layer";
    def->full_label = "Initial layer bed temperature";
    def->tooltip = "Bed temperature of the initial layer. Value 0 means the filament does not support to print on the Textured Reda Rudav";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 120;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{40});

    def = this->add("eng_plate_temp_initial_layer", coInts);
    def->label = "Initial layer";
    def->full_label = "Initial layer bed temperature";
    def->tooltip = "Bed temperature of the initial layer. Value 0 means the filament does not support to print on the Engineering Plate";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 300;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{45});

    def = this->add("hot_plate_temp_initial_layer", coInts);
    def->label = "Initial layer";
    def->full_label = "Initial layer bed temperature";
    def->tooltip = "Bed temperature of the initial layer. Value 0 means the filament does not support to print on the High Temp Plate";
    def->sidetext = "°C";
    def->max = 300;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{45});

    def = this->add("textured_plate_temp_initial_layer", coInts);
    def->label = "Initial layer";
    def->full_label = "Initial layer bed temperature";
    def->tooltip = "Bed temperature of the initial layer. Value 0 means the filament does not support to print on the Textured PEI Plate";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 300;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{45});

    def = this->add("curr_bed_type", coEnum);
    def->label = "Bed type";
    def->tooltip = "Bed types supported by the printer";
    def->enum_keys_map = &enum_name_map<BedType>();
    def->enum_values = {"Reda Rudav", "Engineering Plate", "High Temp Plate", "Textured PEI Plate", "Textured Reda Rudav", "Deviveviv Plate"};
    def->enum_labels = {"Smooth Reda Rudav", "Engineering Plate", "Smooth High Temp Plate", "Textured PEI Plate", "Textured Reda Rudav", "Reda Rudav (DevivEviv)"};
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionEnum<BedType>(enum_default<BedType>("Reda Rudav")));

    def = this->add("first_layer_print_sequence", coInts);
    def->label = "First layer print sequence";
    def->min = 0;
    def->max = 16;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{0});

    def = this->add("print_mode", coInt);
    def->label = "Print mode";
    def->min = 0;
    def->max = 8;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInt(0));

    def = this->add("render_mode", coInt);
    def->label = "Render mode";
    def->min = 0;
    def->max = 8;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInt(0));

    def = this->add("other_layers_print_sequence", coInts);
    def->label = "Other layers print sequence";
    def->min = 0;
    def->max = 16;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{0});

    def = this->add("other_layers_print_sequence_nums", coInt);
    def->label = "The number of other layers print sequence";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInt(0));

    def = this->add("first_layer_sequence_choice", coEnum);
    def->label = "First layer filament sequence";
    def->category = "Quality";
    def->enum_keys_map = &enum_name_map<LayerSeq>();
    def->enum_values = {"Auto", "Customize"};
    def->enum_labels = {"Auto", "Customize"};
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionEnum<LayerSeq>(enum_default<LayerSeq>("Auto")));

    def = this->add("other_layers_sequence_choice", coEnum);
    def->label = "Other layers filament sequence";
    def->category = "Quality";
    def->enum_keys_map = &enum_name_map<LayerSeq>();
    def->enum_values = {"Auto", "Customize"};
    def->enum_labels = {"Auto", "Customize"};
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionEnum<LayerSeq>(enum_default<LayerSeq>("Auto")));

    def = this->add("before_layer_change_gcode", coString);
    def->label = "Before layer change G-code";
    def->tooltip = "This G-code is inserted at every layer change before lifting z";
    def->multiline = true;
    def->full_width = true;
    def->height = 5;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("bottom_shell_layers", coInt);
    def->label = "Bottom shell layers";
    def->full_label = "Bottom shell layers";
    def->category = "Strength";
    def->tooltip = "This is the number of solid layers of bottom shell, including the bottom surface layer. When the thickness calculated by this value is thinner than bottom shell thickness, the bottom shell layers will be increased";
    def->sidetext = "layers";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInt(3));

    def = this->add("bottom_shell_thickness", coFloat);
    def->label = "Bottom shell thickness";
    def->full_label = "Bottom shell thickness";
    def->category = "Strength";
    def->tooltip = "The number of bottom solid layers is increased when slicing if the thickness calculated by bottom shell layers is thinner than this value. This can avoid having too thin shell when layer height is small. 0 means that this setting is disabled and thickness of bottom shell is absolutely determined by bottom shell layers";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("gap_fill_target", coEnum);
    def->label = "Apply gap fill";
    def->category = "Strength";
    def->tooltip = "Enables gap fill for the selected solid surfaces. The minimum gap length that will be filled can be controlled from the filter out tiny gaps option below.\n\nOptions:\n1. Everywhere: Applies gap fill to top, bottom and internal solid surfaces for maximum strength\n2. Top and Bottom surfaces: Applies gap fill to top and bottom surfaces only, balancing print speed, reducing potential over extrusion in the solid infill and making sure the top and bottom surfaces have no pin hole gaps\n3. Nowhere: Disables gap fill for all solid infill areas. \n\nNote that if using the classic perimeter generator, gap fill may also be generated between perimeters, if a full width line cannot fit between them. That perimeter gap fill is not controlled by this setting. \n\nIf you would like all gap fill, including the classic perimeter generated one, removed, set the filter out tiny gaps value to a large number, like 999999. \n\nHowever this is not advised, as gap fill between perimeters is contributing to the model's strength. For models where excessive gap fill is generated between perimeters, a better option would be to switch to the arachne wall generator and use this option to control whether the cosmetic top and bottom surface gap fill is generated";
    def->enum_keys_map = &enum_name_map<GapFillTarget>();
    def->enum_values = {"everywhere", "topbottom", "nowhere"};
    def->enum_labels = {"Everywhere", "Top and bottom surfaces", "Nowhere"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<GapFillTarget>(enum_default<GapFillTarget>("nowhere")));

    def = this->add("enable_overhang_bridge_fan", coBools);
    def->label = "Force cooling for overhangs and bridges";
    def->tooltip = "Enable this option to allow adjustment of the part cooling fan speed for specifically for overhangs, internal and external bridges. Setting the fan speed specifically for these features can improve overall print quality and reduce warping.";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBools{true});

    def = this->add("overhang_fan_speed", coInts);
    def->label = "Overhangs and external bridges fan speed";
    def->tooltip = "Use this part cooling fan speed when printing bridges or overhang walls with an overhang threshold that exceeds the value set in the 'Overhangs cooling threshold' parameter above. Increasing the cooling specifically for overhangs and bridges can improve the overall print quality of these features.\n\nPlease note, this fan speed is clamped on the lower end by the minimum fan speed threshold set above. It is also adjusted upwards up to the maximum fan speed threshold when the minimum layer time threshold is not met.";
    def->sidetext = "%";
    def->min = 0;
    def->max = 100;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInts{100});

    def = this->add("overhang_fan_threshold", coEnums);
    def->label = "Overhang cooling activation threshold";
    def->tooltip = "When the overhang exceeds this specified threshold, force the cooling fan to run at the 'Overhang Fan Speed' set below. This threshold is expressed as a percentage, indicating the portion of each line's width that is unsupported by the layer beneath it. Setting this value to 0% forces the cooling fan to run for all outer walls, regardless of the overhang degree.";
    def->enum_keys_map = &enum_name_map<OverhangFanThreshold>();
    def->enum_values = {"0%", "10%", "25%", "50%", "75%", "95%"};
    def->enum_labels = {"0%", "10%", "25%", "50%", "75%", "95%"};
    def->mode = comAdvanced;
    def->set_default_value(enums_default<OverhangFanThreshold>({"95%"}));

    def = this->add("bridge_angle", coFloat);
    def->label = "External bridge infill direction";
    def->category = "Strength";
    def->tooltip = "Bridging angle override. If left to zero, the bridging angle will be calculated automatically. Otherwise the provided angle will be used for external bridges. Use 180°for zero angle.";
    def->sidetext = "°";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("internal_bridge_angle", coFloat);
    def->label = "Internal bridge infill direction";
    def->category = "Strength";
    def->tooltip = "Internal bridging angle override. If left to zero, the bridging angle will be calculated automatically. Otherwise the provided angle will be used for internal bridges. Use 180°for zero angle.\n\nIt is recommended to leave it at 0 unless there is a specific model need not to.";
    def->sidetext = "°";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("bridge_density", coPercent);
    def->label = "External bridge density";
    def->category = "Strength";
    def->tooltip = "Controls the density (spacing) of external bridge lines. 100% means solid bridge. Default is 100%.\n\nLower density external bridges can help improve reliability as there is more space for air to circulate around the extruded bridge, improving its cooling speed.";
    def->sidetext = "%";
    def->min = 10;
    def->max = 100;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(100));

    def = this->add("internal_bridge_density", coPercent);
    def->label = "Internal bridge density";
    def->category = "Strength";
    def->tooltip = "Controls the density (spacing) of internal bridge lines. 100% means solid bridge. Default is 100%.\n\n Lower density internal bridges can help reduce top surface pillowing and improve internal bridge reliability as there is more space for air to circulate around the extruded bridge, improving its cooling speed. \n\nThis option works particularly well when combined with the second internal bridge over infill option, further improving internal bridging structure before solid infill is extruded.";
    def->sidetext = "%";
    def->min = 10;
    def->max = 100;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(100));

    def = this->add("bridge_flow", coFloat);
    def->label = "Bridge flow ratio";
    def->category = "Quality";
    def->tooltip = "Decrease this value slightly(for example 0.9) to reduce the amount of material for bridge, to improve sag. \n\nThe actual bridge flow used is calculated by multiplying this value with the filament flow ratio, and if set, the object's flow ratio.";
    def->min = 0;
    def->max = 2;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("internal_bridge_flow", coFloat);
    def->label = "Internal bridge flow ratio";
    def->category = "Quality";
    def->tooltip = "This value governs the thickness of the internal bridge layer. This is the first layer over sparse infill. Decrease this value slightly (for example 0.9) to improve surface quality over sparse infill.\n\nThe actual internal bridge flow used is calculated by multiplying this value with the bridge flow ratio, the filament flow ratio, and if set, the object's flow ratio.";
    def->min = 0;
    def->max = 2;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("top_solid_infill_flow_ratio", coFloat);
    def->label = "Top surface flow ratio";
    def->category = "Advanced";
    def->tooltip = "This factor affects the amount of material for top solid infill. You can decrease it slightly to have smooth surface finish. \n\nThe actual top surface flow used is calculated by multiplying this value with the filament flow ratio, and if set, the object's flow ratio.";
    def->min = 0;
    def->max = 2;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("bottom_solid_infill_flow_ratio", coFloat);
    def->label = "Bottom surface flow ratio";
    def->category = "Advanced";
    def->tooltip = "This factor affects the amount of material for bottom solid infill. \n\nThe actual bottom solid infill flow used is calculated by multiplying this value with the filament flow ratio, and if set, the object's flow ratio.";
    def->min = 0;
    def->max = 2;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("precise_outer_wall", coBool);
    def->label = "Precise wall";
    def->category = "Quality";
    def->tooltip = "Improve shell precision by adjusting outer wall spacing. This also improves layer consistency.";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("only_one_wall_top", coBool);
    def->label = "Only one wall on top surfaces";
    def->category = "Quality";
    def->tooltip = "Use only one wall on flat top surface, to give more space to the top infill pattern";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("min_width_top_surface", coFloatOrPercent);
    def->label = "One wall threshold";
    def->category = "Quality";
    def->tooltip = "If a top surface has to be printed and it's partially covered by another layer, it won't be considered at a top layer where its width is below this value. This can be useful to not let the 'one perimeter on top' trigger on surface that should be covered only by perimeters. This value can be a mm or a % of the perimeter extrusion width.\nWarning: If enabled, artifacts can be created if you have some thin features on the next layer, like letters. Set this setting to 0 to remove these artifacts.";
    def->sidetext = "mm or %";
    def->ratio_over = "inner_wall_line_width";
    def->min = 0;
    def->max_literal = 15;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(300, true));

    def = this->add("only_one_wall_first_layer", coBool);
    def->label = "Only one wall on first layer";
    def->category = "Quality";
    def->tooltip = "Use only one wall on first layer, to give more space to the bottom infill pattern";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("extra_perimeters_on_overhangs", coBool);
    def->label = "Extra perimeters on overhangs";
    def->category = "Quality";
    def->tooltip = "Create additional perimeter paths over steep overhangs and areas where bridges cannot be anchored.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));
}

} // namespace Kerfa
