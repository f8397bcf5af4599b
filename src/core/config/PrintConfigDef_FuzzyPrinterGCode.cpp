// Fuzzy skin, gap fill, arc fitting, printer capabilities, G-code flavor and
// labelling, sparse infill combination, width and speed.
// Definitions are added in this exact order: each addition takes the next
// serialization ordinal, which undo snapshots rely on.

#include "core/config/PrintConfigDef.hpp"
#include "core/config/PrintConfigDefBuild.hpp"

namespace Kerfa {

void PrintConfigDef::add_fuzzy_printer_gcode_options()
{
    ConfigOptionDef* def = nullptr;

    def = this->add("fuzzy_skin", coEnum);
    def->label = "Fuzzy Skin";
    def->category = "Others";
    def->tooltip = "Randomly jitter while printing the wall, so that the surface has a rough look. This setting controls the fuzzy position";
    def->enum_keys_map = &enum_name_map<FuzzySkinType>();
    def->enum_values = {"none", "external", "all", "allwalls"};
    def->enum_labels = {"None", "Contour", "Contour and hole", "All walls"};
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionEnum<FuzzySkinType>(enum_default<FuzzySkinType>("none")));

    def = this->add("fuzzy_skin_thickness", coFloat);
    def->label = "Fuzzy skin thickness";
    def->category = "Others";
    def->tooltip = "The width within which to jitter. It's advised to be below outer wall line width";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 1;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(0.2));

    def = this->add("fuzzy_skin_point_distance", coFloat);
    def->label = "Fuzzy skin point distance";
    def->category = "Others";
    def->tooltip = "The average distance between the random points introduced on each line segment";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 5;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(0.3));

    def = this->add("fuzzy_skin_first_layer", coBool);
    def->label = "Apply fuzzy skin to first layer";
    def->category = "Others";
    def->tooltip = "Whether to apply fuzzy skin on the first layer";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("fuzzy_skin_noise_type", coEnum);
    def->label = "Fuzzy skin noise type";
    def->category = "Others";
    def->tooltip = "Noise type to use for fuzzy skin generation.\nClassic: Classic uniform random noise.\nPerlin: Perlin noise, which gives a more consistent texture.\nBillow: Similar to perlin noise, but clumpier.\nRidged Multifractal: Ridged noise with sharp, jagged features. Creates marble-like textures.\nVoronoi: Divides the surface into voronoi cells, and displaces each one by a random amount. Creates a patchwork texture.";
    def->enum_keys_map = &enum_name_map<NoiseType>();
    def->enum_values = {"classic", "perlin", "billow", "ridgedmulti", "voronoi"};
    def->enum_labels = {"Classic", "Perlin", "Billow", "Ridged Multifractal", "Voronoi"};
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionEnum<NoiseType>(enum_default<NoiseType>("classic")));

    def = this->add("fuzzy_skin_scale", coFloat);
    def->label = "Fuzzy skin feature size";
    def->category = "Others";
    def->tooltip = "The base size of the coherent noise features, in mm. Higher values will result in larger features.";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 500;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("fuzzy_skin_octaves", coInt);
    def->label = "Fuzzy Skin Noise Octaves";
    def->category = "Others";
    def->tooltip = "The number of octaves of coherent noise to use. Higher values increase the detail of the noise, but also increase computation time.";
    def->min = 1;
    def->max = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(4));

    def = this->add("fuzzy_skin_persistence", coFloat);
    def->label = "Fuzzy skin noise persistence";
    def->category = "Others";
    def->tooltip = "The decay rate for higher octaves of the coherent noise. Lower values will result in smoother noise.";
    def->min = 0;
    def->max = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.5));

    def = this->add("filter_out_gap_fill", coFloat);
    def->label = "Filter out tiny gaps";
    def->category = "Layers and Perimeters";
    def->tooltip = "Don't print gap fill with a length is smaller than the threshold specified (in mm). This setting applies to top, bottom and solid infill and, if using the classic perimeter generator, to wall gap fill.";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("gap_infill_speed", coFloat);
    def->label = "Gap infill";
    def->category = "Speed";
    def->tooltip = "Speed of gap infill. Gap usually has irregular line width and should be printed more slowly";
    def->sidetext = "mm/s";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(30));

    def = this->add("precise_z_height", coBool);
    def->label = "Precise Z height";
    def->tooltip = "Enable this to get precise z height of object after slicing. It will get the precise object height by fine-tuning the layer heights of the last few layers. Note that this is an experimental parameter.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("enable_arc_fitting", coBool);
    def->label = "Arc fitting";
    def->tooltip = "Enable this to get a G-code file which has G2 and G3 moves. The fitting tolerance is same as the resolution. \n\nNote: For Klipper machines, this option is recommended to be disabled. Klipper does not benefit from arc commands as these are split again into line segments by the firmware. This results in a reduction in surface quality as line segments are converted to arcs by the slicer and then back to line segments by the firmware.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("gcode_add_line_number", coBool);
    def->label = "Add line number";
    def->tooltip = "Enable this to add line number(Nx) at the beginning of each G-Code line";
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("scan_first_layer", coBool);
    def->label = "Scan first layer";
    def->tooltip = "Enable this to enable the camera on printer to check the quality of first layer";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("nozzle_type", coEnum);
    def->label = "Nozzle type";
    def->tooltip = "The metallic material of nozzle. This determines the abrasive resistance of nozzle, and what kind of filament can be printed";
    def->enum_keys_map = &enum_name_map<NozzleType>();
    def->enum_values = {"undefine", "hardened_steel", "stainless_steel", "brass"};
    def->enum_labels = {"Undefine", "Hardened steel", "Stainless steel", "Brass"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<NozzleType>(enum_default<NozzleType>("undefine")));

    def = this->add("nozzle_hrc", coInt);
    def->label = "Nozzle HRC";
    def->tooltip = "The nozzle's hardness. Zero means no checking for nozzle's hardness during slicing.";
    def->sidetext = "HRC";
    def->min = 0;
    def->max = 500;
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionInt(0));

    def = this->add("printer_structure", coEnum);
    def->label = "Printer structure";
    def->tooltip = "The physical arrangement and components of a printing device";
    def->enum_keys_map = &enum_name_map<PrinterStructure>();
    def->enum_values = {"undefine", "corexy", "i3", "hbot", "delta"};
    def->enum_labels = {"Undefine", "CoreXY", "I3", "Hbot", "Delta"};
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionEnum<PrinterStructure>(enum_default<PrinterStructure>("undefine")));

    def = this->add("best_object_pos", coPoint);
    def->label = "Best object position";
    def->tooltip = "Best auto arranging position in range [0,1] w.r.t. bed shape.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPoint(ConfigPoint2(0.5, 0.5)));

    def = this->add("auxiliary_fan", coBool);
    def->label = "Auxiliary part cooling fan";
    def->tooltip = "Enable this option if machine has auxiliary part cooling fan. G-code command: M106 P2 S(0-255).";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("fan_speedup_time", coFloat);
    def->tooltip = "Start the fan this number of seconds earlier than its target start time (you can use fractional seconds). It assumes infinite acceleration for this time estimation, and will only take into account G1 and G0 moves (arc fitting is unsupported).\nIt won't move fan commands from custom gcodes (they act as a sort of 'barrier').\nIt won't move fan commands into the start gcode if the 'only custom start gcode' is activated.\nUse 0 to deactivate.";
    def->sidetext = "s";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("fan_speedup_overhangs", coBool);
    def->label = "Only overhangs";
    def->tooltip = "Will only take into account the delay for the cooling of overhangs.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("fan_kickstart", coFloat);
    def->label = "Fan kick-start time";
    def->tooltip = "Emit a max fan speed command for this amount of seconds before reducing to target speed to kick-start the cooling fan.\nThis is useful for fans where a low PWM/power may be insufficient to get the fan started spinning from a stop, or to get the fan up to speed faster.\nSet to 0 to deactivate.";
    def->sidetext = "s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("time_cost", coFloat);
    def->label = "Time cost";
    def->tooltip = "The printer cost per hour";
    def->sidetext = "money/h";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("support_chamber_temp_control", coBool);
    def->label = "Support control chamber temperature";
    def->tooltip = "This option is enabled if machine support controlling chamber temperature\nG-code command: M141 S(0-255)";
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("support_air_filtration", coBool);
    def->label = "Support air filtration";
    def->tooltip = "Enable this if printer support air filtration\nG-code command: M106 P3 S(0-255)";
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("gcode_flavor", coEnum);
    def->label = "G-code flavor";
    def->tooltip = "What kind of gcode the printer is compatible with";
    def->enum_keys_map = &enum_name_map<GCodeFlavor>();
    def->enum_values = {"marlin", "klipper", "reprapfirmware", "marlin2"};
    def->enum_labels = {"Marlin(legacy)", "Klipper", "RepRapFirmware", "Marlin 2"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<GCodeFlavor>(enum_default<GCodeFlavor>("marlin")));

    def = this->add("pellet_modded_printer", coBool);
    def->label = "Pellet Modded Printer";
    def->tooltip = "Enable this option if your printer uses pellets instead of filaments";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("support_multi_bed_types", coBool);
    def->label = "Support multi bed types";
    def->tooltip = "Enable this option if you want to use multiple bed types";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("gcode_label_objects", coBool);
    def->label = "Label objects";
    def->tooltip = "Enable this to add comments into the G-Code labeling print moves with what object they belong to, which is useful for the Octoprint CancelObject plugin. This settings is NOT compatible with Single Extruder Multi Material setup and Wipe into Object / Wipe into Infill.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("exclude_object", coBool);
    def->label = "Exclude objects";
    def->tooltip = "Enable this option to add EXCLUDE OBJECT command in g-code";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("gcode_comments", coBool);
    def->label = "Verbose G-code";
    def->tooltip = "Enable this to get a commented G-code file, with each line explained by a descriptive text. If you print from SD card, the additional weight of the file could make your firmware slow down.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("infill_combination", coBool);
    def->label = "Infill combination";
    def->category = "Strength";
    def->tooltip = "Automatically Combine sparse infill of several layers to print together to reduce time. Wall is still printed with original layer height.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("infill_combination_max_layer_height", coFloatOrPercent);
    def->label = "Infill combination - Max layer height";
    def->category = "Strength";
    def->tooltip = "Maximum layer height for the combined sparse infill. \n\nSet it to 0 or 100% to use the nozzle diameter (for maximum reduction in print time) or a value of ~80% to maximize sparse infill strength.\n\nThe number of layers over which infill is combined is derived by dividing this value with the layer height and rounded down to the nearest decimal.\n\nUse either absolute mm values (eg. 0.32mm for a 0.4mm nozzle) or % values (eg 80%). This value must not be larger than the nozzle diameter.";
    def->sidetext = "mm or %";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(100, true));

    def = this->add("infill_shift_step", coFloat);
    def->label = "Infill shift step";
    def->category = "Strength";
    def->tooltip = "This parameter adds a slight displacement to each layer of infill to create a cross texture.";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.4));

    def = this->add("symmetric_infill_y_axis", coBool);
    def->label = "Symmetric infill Y axis";
    def->category = "Strength";
    def->tooltip = "If the model has two parts that are symmetric about the Y axis, and you want these parts to have symmetric textures, please click this option on one of the parts.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("sparse_infill_filament", coInt);
    def->label = "Infill";
    def->category = "Extruders";
    def->tooltip = "Filament to print internal sparse infill.";
    def->gui_type = ConfigOptionDef::GUIType::i_enum_open;
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(1));

    def = this->add("sparse_infill_line_width", coFloatOrPercent);
    def->label = "Sparse infill";
    def->category = "Quality";
    def->tooltip = "Line width of internal sparse infill. If expressed as a %, it will be computed over the nozzle diameter.";
    def->sidetext = "mm or %";
    def->ratio_over = "nozzle_diameter";
    def->min = 0;
    def->max = 1000;
    def->max_literal = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(0, false));

    def = this->add("infill_wall_overlap", coPercent);
    def->label = "Infill/Wall overlap";
    def->category = "Strength";
    def->tooltip = "Infill area is enlarged slightly to overlap with wall for better bonding. The percentage value is relative to line width of sparse infill. Set this value to ~10-15% to minimize potential over extrusion and accumulation of material resulting in rough top surfaces.";
    def->sidetext = "%";
    def->ratio_over = "inner_wall_line_width";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(15));

    def = this->add("top_bottom_infill_wall_overlap", coPercent);
    def->label = "Top/Bottom solid infill/wall overlap";
    def->category = "Strength";
    def->tooltip = "Top solid infill area is enlarged slightly to overlap with wall for better bonding and to minimize the appearance of pinholes where the top infill meets the walls. A value of 25-30% is a good starting point, minimizing the appearance of pinholes. The percentage value is relative to line width of sparse infill";
    def->sidetext = "%";
    def->ratio_over = "inner_wall_line_width";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(25));

    def = this->add("sparse_infill_speed", coFloat);
    def->label = "Sparse infill";
    def->category = "Speed";
    def->tooltip = "Speed of internal sparse infill";
    def->sidetext = "mm/s";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(100));
}

} // namespace Kerfa
