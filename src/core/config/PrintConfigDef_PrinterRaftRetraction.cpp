// Printer notes and host, filament change distances, output name, overhang
// geometry, walls, post-processing, raft, resolution, retraction and Z hop.
// Definitions are added in this exact order: each addition takes the next
// serialization ordinal, which undo snapshots rely on.

#include "core/config/PrintConfigDef.hpp"
#include "core/config/PrintConfigDefBuild.hpp"

namespace Kerfa {

void PrintConfigDef::add_printer_raft_retraction_options()
{
    ConfigOptionDef* def = nullptr;

    def = this->add("notes", coString);
    def->label = "Configuration notes";
    def->tooltip = "You can put here your personal notes. This text will be added to the G-code header comments.";
    def->multiline = true;
    def->full_width = true;
    def->height = 13;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("host_type", coEnum);
    def->label = "Host Type";
    def->tooltip = "Velmor Revozu can upload G-code files to a printer host. This field must contain the kind of the host.";
    def->cli = "~~~noCLI";
    def->enum_keys_map = &enum_name_map<PrintHostType>();
    def->enum_values = {"tarnolink", "tarnoconnect", "octoprint", "duet", "flashair", "astrobox", "repetier", "mks", "esp3d", "crealityprint", "obico", "flashforge", "simplyprint", "elegoolink"};
    def->enum_labels = {"TarnoLink", "TarnoConnect", "Octo/Klipper", "Duet", "FlashAir", "AstroBox", "Repetier", "MKS", "ESP3D", "CrealityPrint", "Obico", "Flashforge", "SimplyPrint", "Elegoo Link"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<PrintHostType>(enum_default<PrintHostType>("octoprint")));

    def = this->add("nozzle_volume", coFloat);
    def->label = "Nozzle volume";
    def->tooltip = "Volume of nozzle between the cutter and the end of nozzle";
    def->sidetext = "mm³";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("cooling_tube_retraction", coFloat);
    def->label = "Cooling tube position";
    def->tooltip = "Distance of the center-point of the cooling tube from the extruder tip.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(91.5));

    def = this->add("cooling_tube_length", coFloat);
    def->label = "Cooling tube length";
    def->tooltip = "Length of the cooling tube to limit space for cooling moves inside it.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(5));

    def = this->add("high_current_on_filament_swap", coBool);
    def->label = "High extruder current on filament swap";
    def->tooltip = "It may be beneficial to increase the extruder motor current during the filament exchange sequence to allow for rapid ramming feed rates and to overcome resistance when loading a filament with an ugly shaped tip.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("parking_pos_retraction", coFloat);
    def->label = "Filament parking position";
    def->tooltip = "Distance of the extruder tip from the position where the filament is parked when unloaded. This should match the value in printer firmware.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(92));

    def = this->add("extra_loading_move", coFloat);
    def->label = "Extra loading distance";
    def->tooltip = "When set to zero, the distance the filament is moved from parking position during load is exactly the same as it was moved back during unload. When positive, it is loaded further,  if negative, the loading move is shorter than unloading.";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(-2));

    def = this->add("start_end_points", coPoints);
    def->label = "Start end points";
    def->tooltip = "The start and end points which is from cutter area to garbage can.";
    def->readonly = true;
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionPoints{ConfigPoint2(30, -3), ConfigPoint2(54, 245)});

    def = this->add("reduce_infill_retraction", coBool);
    def->label = "Reduce infill retraction";
    def->tooltip = "Don't retract when the travel is in infill area absolutely. That means the oozing can't been seen. This can reduce times of retraction for complex model and save printing time, but make slicing and G-code generating slower";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("ooze_prevention", coBool);
    def->label = "Enable";
    def->tooltip = "This option will drop the temperature of the inactive extruders to prevent oozing.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("filename_format", coString);
    def->label = "Filename format";
    def->tooltip = "User can self-define the project file name when export";
    def->full_width = true;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString("{input_filename_base}_{filament_type[initial_tool]}.gcode"));

    def = this->add("make_overhang_printable", coBool);
    def->label = "Make overhangs printable";
    def->category = "Quality";
    def->tooltip = "Modify the geometry to print overhangs without support material.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("make_overhang_printable_angle", coFloat);
    def->label = "Make overhangs printable - Maximum angle";
    def->category = "Quality";
    def->tooltip = "Maximum angle of overhangs to allow after making more steep overhangs printable.90° will not change the model at all and allow any overhang, while 0 will replace all overhangs with conical material.";
    def->sidetext = "°";
    def->min = 0;
    def->max = 90;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(55));

    def = this->add("make_overhang_printable_hole_size", coFloat);
    def->label = "Make overhangs printable - Hole area";
    def->category = "Quality";
    def->tooltip = "Maximum area of a hole in the base of the model before it's filled by conical material.A value of 0 will fill all the holes in the model base.";
    def->sidetext = "mm²";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("detect_overhang_wall", coBool);
    def->label = "Detect overhang wall";
    def->category = "Quality";
    def->tooltip = "Detect the overhang percentage relative to line width and use different speed to print. For 100%% overhang, bridge speed is used.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("wall_filament", coInt);
    def->label = "Walls";
    def->category = "Extruders";
    def->tooltip = "Filament to print walls";
    def->gui_type = ConfigOptionDef::GUIType::i_enum_open;
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(1));

    def = this->add("inner_wall_line_width", coFloatOrPercent);
    def->label = "Inner wall";
    def->category = "Quality";
    def->tooltip = "Line width of inner wall. If expressed as a %, it will be computed over the nozzle diameter.";
    def->sidetext = "mm or %";
    def->ratio_over = "nozzle_diameter";
    def->min = 0;
    def->max = 1000;
    def->max_literal = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(0, false));

    def = this->add("inner_wall_speed", coFloat);
    def->label = "Inner wall";
    def->category = "Speed";
    def->tooltip = "Speed of inner wall";
    def->sidetext = "mm/s";
    def->aliases = {"perimeter_feed_rate"};
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(60));

    def = this->add("wall_loops", coInt);
    def->label = "Wall loops";
    def->category = "Strength";
    def->tooltip = "Number of walls of every layer";
    def->min = 0;
    def->max = 1000;
    def->set_default_value(new ConfigOptionInt(2));

    def = this->add("alternate_extra_wall", coBool);
    def->label = "Alternate extra wall";
    def->category = "Strength";
    def->tooltip = "This setting adds an extra wall to every other layer. This way the infill gets wedged vertically between the walls, resulting in stronger prints. \n\nWhen this option is enabled, the ensure vertical shell thickness option needs to be disabled. \n\nUsing lightning infill together with this option is not recommended as there is limited infill to anchor the extra perimeters to.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("post_process", coStrings);
    def->label = "Post-processing Scripts";
    def->tooltip = "If you want to process the output G-code through custom scripts, just list their absolute paths here. Separate multiple scripts with a semicolon. Scripts will be passed the absolute path to the G-code file as the first argument, and they can access the Velmor Revozu config settings by reading environment variables.";
    def->gui_flags = "serialized";
    def->multiline = true;
    def->full_width = true;
    def->height = 6;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionStrings{});

    def = this->add("printer_model", coString);
    def->label = "Printer type";
    def->tooltip = "Type of the printer";
    def->cli = "~~~noCLI";
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("printer_notes", coString);
    def->label = "Printer notes";
    def->tooltip = "You can put your notes regarding the printer here.";
    def->multiline = true;
    def->full_width = true;
    def->height = 13;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("printer_variant", coString);
    def->label = "Printer variant";
    def->cli = "~~~noCLI";
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("print_settings_id", coString);
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("printer_settings_id", coString);
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("raft_contact_distance", coFloat);
    def->label = "Raft contact Z distance";
    def->category = "Support";
    def->tooltip = "Z gap between object and raft. Ignored for soluble interface";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.1));

    def = this->add("raft_expansion", coFloat);
    def->label = "Raft expansion";
    def->category = "Support";
    def->tooltip = "Expand all raft layers in the XY plane";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1.5));

    def = this->add("raft_first_layer_density", coPercent);
    def->label = "Initial layer density";
    def->category = "Support";
    def->tooltip = "Density of the first raft or support layer";
    def->sidetext = "%";
    def->min = 10;
    def->max = 100;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(90));

    def = this->add("raft_first_layer_expansion", coFloat);
    def->label = "Initial layer expansion";
    def->category = "Support";
    def->tooltip = "Expand the first raft or support layer to improve bed plate adhesion";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(2));

    def = this->add("raft_layers", coInt);
    def->label = "Raft layers";
    def->category = "Support";
    def->tooltip = "Object will be raised by this number of support layers. Use this function to avoid wrapping when print ABS";
    def->sidetext = "layers";
    def->min = 0;
    def->max = 100;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(0));

    def = this->add("resolution", coFloat);
    def->label = "Resolution";
    def->tooltip = "G-code path is generated after simplifying the contour of model to avoid too much points and gcode lines in gcode file. Smaller value means higher resolution and more time to slice";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.01));

    def = this->add("retraction_minimum_travel", coFloats);
    def->label = "Travel distance threshold";
    def->tooltip = "Only trigger retraction when the travel distance is longer than this threshold";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{2});

    def = this->add("retract_before_wipe", coPercents);
    def->label = "Retract amount before wipe";
    def->tooltip = "The length of fast retraction before wipe, relative to retraction length";
    def->sidetext = "%";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercents{100});

    def = this->add("retract_after_wipe", coPercents);
    def->label = "Retract amount after wipe";
    def->tooltip = "The length of retraction performed after the wipe move while the nozzle is stationary, relative to retraction length. This can help break thin strings left on the nozzle after wiping.";
    def->sidetext = "%";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercents{0});

    def = this->add("retract_when_changing_layer", coBools);
    def->label = "Retract when change layer";
    def->tooltip = "Force a retraction when changes layer";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBools{false});

    def = this->add("retract_on_top_layer", coBools);
    def->label = "Retract on top layer";
    def->tooltip = "Force a retraction on top layer. Disabling could prevent clog on very slow patterns with small movements, like Hilbert curve";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBools{true});

    def = this->add("retraction_length", coFloats);
    def->label = "Length";
    def->full_label = "Retraction Length";
    def->tooltip = "Some amount of material in extruder is pulled back to avoid ooze during long travel. Set zero to disable retraction";
    def->sidetext = "mm";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{0.8});

    def = this->add("enable_long_retraction_when_cut", coInt);
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionInt(0));

    def = this->add("long_retractions_when_cut", coBools);
    def->label = "Long retraction when cut(beta)";
    def->tooltip = "Experimental feature.Retracting and cutting off the filament at a longer distance during changes to minimize purge.While this reduces flush significantly, it may also raise the risk of nozzle clogs or other printing problems.";
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionBools{false});

    def = this->add("retraction_distances_when_cut", coFloats);
    def->label = "Retraction distance when cut";
    def->tooltip = "Experimental feature.Retraction length before cutting off during filament change";
    def->min = 10;
    def->max = 18;
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionFloats{18});

    def = this->add("retract_length_toolchange", coFloats);
    def->label = "Length";
    def->full_label = "Retraction Length (Toolchange)";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{10});

    def = this->add("z_hop", coFloats);
    def->label = "Z-hop height";
    def->tooltip = "Whenever the retraction is done, the nozzle is lifted a little to create clearance between nozzle and the print. It prevents nozzle from hitting the print when travel move. Using spiral line to lift z can prevent stringing";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 5;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{0.4});

    def = this->add("retract_lift_above", coFloats);
    def->label = "Z hop lower boundary";
    def->tooltip = "Z hop will only come into effect when Z is above this value and is below the parameter: \"Z hop upper boundary\"";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0});

    def = this->add("retract_lift_below", coFloats);
    def->label = "Z hop upper boundary";
    def->tooltip = "If this value is positive, Z hop will only come into effect when Z is above the parameter: \"Z hop lower boundary\" and is below this value";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0});

    def = this->add("z_hop_types", coEnums);
    def->label = "Z-hop type";
    def->tooltip = "Z hop type";
    def->enum_keys_map = &enum_name_map<ZHopType>();
    def->enum_values = {"Auto Lift", "Normal Lift", "Slope Lift", "Spiral Lift"};
    def->enum_labels = {"Auto", "Normal", "Slope", "Spiral"};
    def->mode = comAdvanced;
    def->set_default_value(enums_default<ZHopType>({"Slope Lift"}));

    def = this->add("travel_slope", coFloats);
    def->label = "Traveling angle";
    def->tooltip = "Traveling angle for Slope and Spiral Z hop type. Setting it to 90° results in Normal Lift";
    def->sidetext = "°";
    def->min = 1;
    def->max = 90;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{3});

    def = this->add("retract_lift_above", coFloats);
    def->label = "Only lift Z above";
    def->tooltip = "If you set this to a positive value, Z lift will only take place above the specified absolute Z.";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0});

    def = this->add("retract_lift_below", coFloats);
    def->label = "Only lift Z below";
    def->tooltip = "If you set this to a positive value, Z lift will only take place below the specified absolute Z.";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0});

    def = this->add("retract_lift_enforce", coEnums);
    def->label = "On surfaces";
    def->tooltip = "Enforce Z Hop behavior. This setting is impacted by the above settings (Only lift Z above/below).";
    def->enum_keys_map = &enum_name_map<RetractLiftEnforceType>();
    def->enum_values = {"All Surfaces", "Top Only", "Bottom Only", "Top and Bottom"};
    def->enum_labels = {"All Surfaces", "Top Only", "Bottom Only", "Top and Bottom"};
    def->mode = comAdvanced;
    def->set_default_value(enums_default<RetractLiftEnforceType>({"All Surfaces"}));

    def = this->add("retract_restart_extra", coFloats);
    def->label = "Extra length on restart";
    def->tooltip = "When the retraction is compensated after the travel move, the extruder will push this additional amount of filament. This setting is rarely needed.";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0});

    def = this->add("retract_restart_extra_toolchange", coFloats);
    def->label = "Extra length on restart";
    def->tooltip = "When the retraction is compensated after changing tool, the extruder will push this additional amount of filament.";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0});

    def = this->add("retraction_speed", coFloats);
    def->label = "Retraction Speed";
    def->full_label = "Retraction Speed";
    def->tooltip = "Speed of retractions";
    def->sidetext = "mm/s";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{30});

    def = this->add("deretraction_speed", coFloats);
    def->label = "De-retraction Speed";
    def->full_label = "De-retraction Speed";
    def->tooltip = "Speed for reloading filament into extruder. Zero means same speed with retraction";
    def->sidetext = "mm/s";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0});

    def = this->add("use_firmware_retraction", coBool);
    def->label = "Use firmware retraction";
    def->tooltip = "This experimental setting uses G10 and G11 commands to have the firmware handle the retraction. This is only supported in recent Marlin.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));
}

} // namespace Kerfa
