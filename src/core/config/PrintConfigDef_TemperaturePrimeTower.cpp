// Chamber and nozzle temperatures, top surface and shell, travel, wipe, prime
// tower and purging, hole compensation, thumbnails, wall generator.
// Definitions are added in this exact order: each addition takes the next
// serialization ordinal, which undo snapshots rely on.

#include "core/config/PrintConfigDef.hpp"
#include "core/config/PrintConfigDefBuild.hpp"

namespace Kerfa {

void PrintConfigDef::add_temperature_prime_tower_wall_options()
{
    ConfigOptionDef* def = nullptr;

    def = this->add("activate_chamber_temp_control", coBools);
    def->label = "Activate temperature control";
    def->tooltip = "Enable this option for automated chamber temperature control. This option activates the emitting of an M191 command before the \"machine_start_gcode\"\n which sets the chamber temperature and waits until it is reached. In addition, it emits an M141 command at the end of the print to turn off the chamber heater, if present. \n\nThis option relies on the firmware supporting the M191 and M141 commands either via macros or natively and is usually used when an active chamber heater is installed.";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBools{false});

    def = this->add("chamber_temperature", coInts);
    def->label = "Chamber temperature";
    def->full_label = "Chamber temperature";
    def->tooltip = "For high-temperature materials like ABS, ASA, PC, and PA, a higher chamber temperature can help suppress or reduce warping and potentially lead to higher interlayer bonding strength. However, at the same time, a higher chamber temperature will reduce the efficiency of air filtration for ABS and ASA. \n\nFor PLA, PETG, TPU, PVA, and other low-temperature materials, this option should be disabled (set to 0) as the chamber temperature should be low to avoid extruder clogging caused by material softening at the heat break.\n\nIf enabled, this parameter also sets a gcode variable named chamber_temperature, which can be used to pass the desired chamber temperature to your print start macro, or a heat soak macro like this: PRINT_START (other variables) CHAMBER_TEMP=[chamber_temperature]. This may be useful if your printer does not support M141/M191 commands, or if you desire to handle heat soaking in the print start macro if no active chamber heater is installed.";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 1500;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{0});

    def = this->add("nozzle_temperature", coInts);
    def->label = "Other layers";
    def->full_label = "Nozzle temperature";
    def->tooltip = "Nozzle temperature for layers after the initial one";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 1500;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{200});

    def = this->add("nozzle_temperature_range_low", coInts);
    def->label = "Min";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 1500;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{190});

    def = this->add("nozzle_temperature_range_high", coInts);
    def->label = "Max";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 1500;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{240});

    def = this->add("head_wrap_detect_zone", coPoints);
    def->label = "Head wrap detect zone";
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionPoints{});

    def = this->add("detect_thin_wall", coBool);
    def->label = "Detect thin wall";
    def->category = "Strength";
    def->tooltip = "Detect thin wall which can't contain two line width. And use single line to print. Maybe printed not very well, because it's not closed loop";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("change_filament_gcode", coString);
    def->label = "Change filament G-code";
    def->tooltip = "This gcode is inserted when change filament, including T command to trigger tool change";
    def->multiline = true;
    def->full_width = true;
    def->height = 5;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("change_extrusion_role_gcode", coString);
    def->label = "Change extrusion role G-code";
    def->tooltip = "This gcode is inserted when the extrusion role is changed";
    def->multiline = true;
    def->full_width = true;
    def->height = 5;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("top_surface_line_width", coFloatOrPercent);
    def->label = "Top surface";
    def->category = "Quality";
    def->tooltip = "Line width for top surfaces. If expressed as a %, it will be computed over the nozzle diameter.";
    def->sidetext = "mm or %";
    def->ratio_over = "nozzle_diameter";
    def->min = 0;
    def->max = 1000;
    def->max_literal = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(0, false));

    def = this->add("top_surface_speed", coFloat);
    def->label = "Top surface";
    def->category = "Speed";
    def->tooltip = "Speed of top surface infill which is solid";
    def->sidetext = "mm/s";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(100));

    def = this->add("top_shell_layers", coInt);
    def->label = "Top shell layers";
    def->full_label = "Top solid layers";
    def->category = "Strength";
    def->tooltip = "This is the number of solid layers of top shell, including the top surface layer. When the thickness calculated by this value is thinner than top shell thickness, the top shell layers will be increased";
    def->sidetext = "layers";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInt(4));

    def = this->add("top_shell_thickness", coFloat);
    def->label = "Top shell thickness";
    def->full_label = "Top shell thickness";
    def->category = "Strength";
    def->tooltip = "The number of top solid layers is increased when slicing if the thickness calculated by top shell layers is thinner than this value. This can avoid having too thin shell when layer height is small. 0 means that this setting is disabled and thickness of top shell is absolutely determined by top shell layers";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(0.6));

    def = this->add("travel_speed", coFloat);
    def->label = "Travel";
    def->tooltip = "Speed of travel which is faster and without extrusion";
    def->sidetext = "mm/s";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(120));

    def = this->add("travel_speed_z", coFloat);
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("wipe", coBools);
    def->label = "Wipe while retracting";
    def->tooltip = "Move nozzle along the last extrusion path when retracting to clean leaked material on nozzle. This can minimize blob when print new part after travel";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBools{false});

    def = this->add("wipe_distance", coFloats);
    def->label = "Wipe Distance";
    def->tooltip = "Describe how long the nozzle will move along the last path when retracting. \n\nDepending on how long the wipe operation lasts, how fast and long the extruder/filament retraction settings are, a retraction move may be needed to retract the remaining filament. \n\nSetting a value in the retract amount before wipe setting below will perform any excess retraction before the wipe, else it will be performed after the wipe move using the retract amount after wipe setting.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{1});

    def = this->add("enable_prime_tower", coBool);
    def->label = "Enable";
    def->tooltip = "The wiping tower can be used to clean up the residue on the nozzle and stabilize the chamber pressure inside the nozzle, in order to avoid appearance defects when printing objects.";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("flush_volumes_vector", coFloats);
    def->label = "Purging volumes - load/unload volumes";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{140, 140, 140, 140, 140, 140, 140, 140});

    def = this->add("flush_volumes_matrix", coFloats);
    def->label = "Purging volumes";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{0, 280, 280, 280, 280, 0, 280, 280, 280, 280, 0, 280, 280, 280, 280, 0});

    def = this->add("flush_multiplier", coFloat);
    def->label = "Flush multiplier";
    def->tooltip = "The actual flushing volumes is equal to the flush multiplier multiplied by the flushing volumes in the table.";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(0.3));

    def = this->add("prime_volume", coFloat);
    def->label = "Prime volume";
    def->tooltip = "The volume of material to prime extruder on tower.";
    def->sidetext = "mm³";
    def->min = 1;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(45));

    def = this->add("uniform_prime_tower_wipe", coBool);
    def->label = "Equal purge segments";
    def->tooltip = "When enabled, each tool change on the prime tower uses the same purge depth. Recommended for multi-nozzle IDEX color printing.";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("wipe_tower_x", coFloats);
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionFloats{15});

    def = this->add("wipe_tower_y", coFloats);
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionFloats{220});

    def = this->add("prime_tower_width", coFloat);
    def->label = "Width";
    def->tooltip = "Width of prime tower";
    def->sidetext = "mm";
    def->min = 2;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(60));

    def = this->add("wipe_tower_rotation_angle", coFloat);
    def->label = "Wipe tower rotation angle";
    def->tooltip = "Wipe tower rotation angle with respect to x-axis.";
    def->sidetext = "°";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("prime_tower_brim_width", coFloat);
    def->label = "Brim width";
    def->tooltip = "Width of the brim around the prime tower";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(3));

    def = this->add("wipe_tower_cone_angle", coFloat);
    def->label = "Stabilization cone apex angle";
    def->tooltip = "Angle at the apex of the cone that is used to stabilize the wipe tower. Larger angle means wider base.";
    def->sidetext = "°";
    def->min = 0;
    def->max = 90;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("wipe_tower_max_purge_speed", coFloat);
    def->label = "Maximum wipe tower print speed";
    def->tooltip = "The maximum print speed when purging in the wipe tower and printing the wipe tower sparse layers. When purging, if the sparse infill speed or calculated speed from the filament max volumetric speed is lower, the lowest will be used instead.\n\nWhen printing the sparse layers, if the internal perimeter speed or calculated speed from the filament max volumetric speed is lower, the lowest will be used instead.\n\nIncreasing this speed may affect the tower's stability as well as increase the force with which the nozzle collides with any blobs that may have formed on the wipe tower.\n\nBefore increasing this parameter beyond the default of 90mm/sec, make sure your printer can reliably bridge at the increased speeds and that ooze when tool changing is well controlled.\n\nFor the wipe tower external perimeters the internal perimeter speed is used regardless of this setting.";
    def->sidetext = "mm/s";
    def->min = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(90));

    def = this->add("wipe_tower_wall_type", coEnum);
    def->label = "Wall type";
    def->tooltip = "Wipe tower outer wall type.\n1. Rectangle: The default wall type, a rectangle with fixed width and height.\n2. Cone: A cone with a fillet at the bottom to help stabilize the wipe tower.\n3. Rib: Adds four ribs to the tower wall for enhanced stability.";
    def->enum_keys_map = &enum_name_map<WipeTowerWallType>();
    def->enum_values = {"rectangle", "cone", "rib"};
    def->enum_labels = {"Rectangle", "Cone", "Rib"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<WipeTowerWallType>(enum_default<WipeTowerWallType>("rectangle")));

    def = this->add("wipe_tower_extra_rib_length", coFloat);
    def->label = "Extra rib length";
    def->tooltip = "Positive values can increase the size of the rib wall, while negative values can reduce the size.";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("wipe_tower_rib_width", coFloat);
    def->label = "Rib width";
    def->tooltip = "Width of each rib support on the wipe tower wall.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(8));

    def = this->add("wipe_tower_filament", coInt);
    def->label = "Wipe tower";
    def->category = "Extruders";
    def->tooltip = "The extruder to use when printing perimeter of the wipe tower. Set to 0 to use the one that is available (non-soluble would be preferred).";
    def->gui_type = ConfigOptionDef::GUIType::i_enum_open;
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(0));

    def = this->add("wiping_volumes_extruders", coFloats);
    def->label = "Purging volumes - load/unload volumes";
    def->tooltip = "This vector saves required volumes to change from/to each tool used on the wipe tower. These values are used to simplify creation of the full purging volumes below.";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{70, 70, 70, 70, 70, 70, 70, 70, 70, 70});

    def = this->add("flush_into_infill", coBool);
    def->label = "Flush into objects' infill";
    def->category = "Flush options";
    def->tooltip = "Purging after filament change will be done inside objects' infills. This may lower the amount of waste and decrease the print time. If the walls are printed with transparent filament, the mixed color infill will be seen outside. It will not take effect, unless the prime tower is enabled.";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("flush_into_support", coBool);
    def->label = "Flush into objects' support";
    def->category = "Flush options";
    def->tooltip = "Purging after filament change will be done inside objects' support. This may lower the amount of waste and decrease the print time. It will not take effect, unless the prime tower is enabled.";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("flush_into_objects", coBool);
    def->label = "Flush into this object";
    def->category = "Flush options";
    def->tooltip = "This object will be used to purge the nozzle after a filament change to save filament and decrease the print time. Colours of the objects will be mixed as a result. It will not take effect, unless the prime tower is enabled.";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("wipe_tower_bridging", coFloat);
    def->label = "Maximal bridging distance";
    def->tooltip = "Maximal distance between supports on sparse infill sections.";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(10));

    def = this->add("wipe_tower_extra_spacing", coPercent);
    def->label = "Wipe tower purge lines spacing";
    def->tooltip = "Spacing of purge lines on the wipe tower.";
    def->sidetext = "%";
    def->min = 100;
    def->max = 300;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(100));

    def = this->add("wipe_tower_extra_flow", coPercent);
    def->label = "Extra flow for purging";
    def->tooltip = "Extra flow used for the purging lines on the wipe tower. This makes the purging lines thicker or narrower than they normally would be. The spacing is adjusted automatically.";
    def->sidetext = "%";
    def->min = 100;
    def->max = 300;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(100));

    def = this->add("idle_temperature", coInts);
    def->label = "Idle temperature";
    def->tooltip = "Nozzle temperature when the tool is currently not used in multi-tool setups.This is only used when 'Ooze prevention' is active in Print Settings. Set to 0 to disable.";
    def->sidetext = "°C";
    def->min = 0;
    def->max = 1500;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{0});

    def = this->add("xy_hole_compensation", coFloat);
    def->label = "X-Y hole compensation";
    def->category = "Quality";
    def->tooltip = "Holes of object will be grown or shrunk in XY plane by the configured value. Positive value makes holes bigger. Negative value makes holes smaller. This function is used to adjust size slightly when the object has assembling issue";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("xy_contour_compensation", coFloat);
    def->label = "X-Y contour compensation";
    def->category = "Quality";
    def->tooltip = "Contour of object will be grown or shrunk in XY plane by the configured value. Positive value makes contour bigger. Negative value makes contour smaller. This function is used to adjust size slightly when the object has assembling issue";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("hole_to_polyhole", coBool);
    def->label = "Convert holes to polyholes";
    def->category = "Quality";
    def->tooltip = "Search for almost-circular holes that span more than one layer and convert the geometry to polyholes. Use the nozzle size and the (biggest) diameter to compute the polyhole.\nSee http://hydraraptor.blogspot.com/2011/02/polyholes.html";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("hole_to_polyhole_threshold", coFloatOrPercent);
    def->label = "Polyhole detection margin";
    def->category = "Quality";
    def->tooltip = "Maximum defection of a point to the estimated radius of the circle.\nAs cylinders are often exported as triangles of varying size, points may not be on the circle circumference. This setting allows you some leeway to broaden the detection.\nIn mm or in % of the radius.";
    def->sidetext = "mm or %";
    def->max_literal = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(0.01, false));

    def = this->add("hole_to_polyhole_twisted", coBool);
    def->label = "Polyhole twist";
    def->category = "Quality";
    def->tooltip = "Rotate the polyhole every layer.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("thumbnails", coString);
    def->label = "G-code thumbnails";
    def->tooltip = "Picture sizes to be stored into a .gcode and .ra1 / .ra1s files, in the following format: \"XxY, XxY, ...\"";
    def->gui_type = ConfigOptionDef::GUIType::one_string;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString("48x48/PNG,300x300/PNG"));

    def = this->add("thumbnails_format", coEnum);
    def->label = "Format of G-code thumbnails";
    def->tooltip = "Format of G-code thumbnails: PNG for best quality, JPG for smallest size, QOI for low memory firmware";
    def->enum_keys_map = &enum_name_map<GCodeThumbnailsFormat>();
    def->enum_values = {"PNG", "JPG", "QOI", "BTT_TFT", "COLPIC"};
    def->enum_labels = {"PNG", "JPG", "QOI", "BTT TT", "ColPic"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<GCodeThumbnailsFormat>(enum_default<GCodeThumbnailsFormat>("PNG")));

    def = this->add("use_relative_e_distances", coBool);
    def->label = "Use relative E distances";
    def->tooltip = "Relative extrusion is recommended when using \"label_objects\" option.Some extruders work better with this option unchecked (absolute extrusion mode). Wipe tower is only compatible with relative mode. It is recommended on most printers. Default is checked";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("wall_generator", coEnum);
    def->label = "Wall generator";
    def->category = "Quality";
    def->tooltip = "Classic wall generator produces walls with constant extrusion width and for very thin areas is used gap-fill. Arachne engine produces walls with variable extrusion width";
    def->enum_keys_map = &enum_name_map<PerimeterGeneratorType>();
    def->enum_values = {"classic", "arachne"};
    def->enum_labels = {"Classic", "Arachne"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<PerimeterGeneratorType>(enum_default<PerimeterGeneratorType>("arachne")));

    def = this->add("wall_transition_length", coPercent);
    def->label = "Wall transition length";
    def->category = "Quality";
    def->tooltip = "When transitioning between different numbers of walls as the part becomes thinner, a certain amount of space is allotted to split or join the wall segments. It's expressed as a percentage over nozzle diameter";
    def->sidetext = "%";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(100));

    def = this->add("wall_transition_filter_deviation", coPercent);
    def->label = "Wall transitioning filter margin";
    def->category = "Quality";
    def->tooltip = "Prevent transitioning back and forth between one extra wall and one less. This margin extends the range of extrusion widths which follow to [Minimum wall width - margin, 2 * Minimum wall width + margin]. Increasing this margin reduces the number of transitions, which reduces the number of extrusion starts/stops and travel time. However, large extrusion width variation can lead to under- or overextrusion problems. It's expressed as a percentage over nozzle diameter";
    def->sidetext = "%";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(25));

    def = this->add("wall_transition_angle", coFloat);
    def->label = "Wall transitioning threshold angle";
    def->category = "Quality";
    def->tooltip = "When to create transitions between even and odd numbers of walls. A wedge shape with an angle greater than this setting will not have transitions and no walls will be printed in the center to fill the remaining space. Reducing this setting reduces the number and length of these center walls, but may leave gaps or overextrude";
    def->sidetext = "°";
    def->min = 1;
    def->max = 59;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(10));

    def = this->add("wall_distribution_count", coInt);
    def->label = "Wall distribution count";
    def->category = "Quality";
    def->tooltip = "The number of walls, counted from the center, over which the variation needs to be spread. Lower values mean that the outer walls don't change in width";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(1));

    def = this->add("min_feature_size", coPercent);
    def->label = "Minimum feature size";
    def->category = "Quality";
    def->tooltip = "Minimum thickness of thin features. Model features that are thinner than this value will not be printed, while features thicker than the Minimum feature size will be widened to the Minimum wall width. It's expressed as a percentage over nozzle diameter";
    def->sidetext = "%";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(25));

    def = this->add("min_length_factor", coFloat);
    def->label = "Minimum wall length";
    def->category = "Quality";
    def->tooltip = "Adjust this value to prevent short, unclosed walls from being printed, which could increase print time. Higher values remove more and longer walls.\n\nNOTE: Bottom and top surfaces will not be affected by this value to prevent visual gaps on the outside of the model. Adjust 'One wall threshold' in the Advanced settings below to adjust the sensitivity of what is considered a top-surface. 'One wall threshold' is only visible if this setting is set above the default value of 0.5, or if single-wall top surfaces is enabled.";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 25;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.5));

    def = this->add("initial_layer_min_bead_width", coPercent);
    def->label = "First layer minimum wall width";
    def->category = "Quality";
    def->tooltip = "The minimum wall width that should be used for the first layer is recommended to be set to the same size as the nozzle. This adjustment is expected to enhance adhesion.";
    def->sidetext = "%";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(85));

    def = this->add("min_bead_width", coPercent);
    def->label = "Minimum wall width";
    def->category = "Quality";
    def->tooltip = "Width of the wall that will replace thin features (according to the Minimum feature size) of the model. If the Minimum wall width is thinner than the thickness of the feature, the wall will become as thick as the feature itself. It's expressed as a percentage over nozzle diameter";
    def->sidetext = "%";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(85));
}

} // namespace Kerfa
