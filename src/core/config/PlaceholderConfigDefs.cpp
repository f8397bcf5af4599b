// The placeholder tables. Entries are added in this exact order: each
// addition takes the next serialization ordinal.

#include "core/config/PlaceholderConfigDefs.hpp"

#include "core/config/CLIConfigDef.hpp"

namespace Kerfa {

namespace {

void add_placeholder(ConfigDef &table, const char *key, ConfigOptionType type, const char *label, const char *tooltip)
{
    ConfigOptionDef *def = table.add(key, type);
    def->label = label;
    def->tooltip = tooltip;
}

const char *const point_tooltip = "The vector has two elements: x and y coordinate of the point. Values in mm.";
const char *const size_tooltip = "The vector has two elements: x and y dimension of the bounding box. Values in mm.";

#define KERFA_EXTRUSION_ROLE_LIST                                                                                  \
    "Possible Values:\n[\"Perimeter\", \"ExternalPerimeter\", \"OverhangPerimeter\", \"InternalInfill\", "         \
    "\"SolidInfill\", \"TopSolidInfill\", \"BottomSurface\", \"BridgeInfill\", \"GapFill\", \"Ironing\", "          \
    "\"Skirt\", \"Brim\", \"SupportMaterial\", \"SupportMaterialInterface\", \"SupportTransition\", \"WipeTower\", " \
    "\"Mixed\"]"

} // namespace

ReadOnlySlicingStatesConfigDef::ReadOnlySlicingStatesConfigDef()
{
    add_placeholder(*this, "zhop", coFloat, "Current z-hop", "Contains z-hop present at the beginning of the custom G-code block.");
}

ReadWriteSlicingStatesConfigDef::ReadWriteSlicingStatesConfigDef()
{
    add_placeholder(*this, "position", coFloats, "Position",
                    "Position of the extruder at the beginning of the custom G-code block. If the custom G-code travels "
                    "somewhere else, it should write to this variable so VelmorZirevo knows where it travels from when it "
                    "gets control back.");
    add_placeholder(*this, "e_retracted", coFloats, "Retraction",
                    "Retraction state at the beginning of the custom G-code block. If the custom G-code moves the "
                    "extruder axis, it should write to this variable so VelmorZirevo de-retracts correctly when it gets "
                    "control back.");
    add_placeholder(*this, "e_restart_extra", coFloats, "Extra de-retraction",
                    "Currently planned extra extruder priming after de-retraction.");
    add_placeholder(*this, "e_position", coFloats, "Absolute E position",
                    "Current position of the extruder axis. Only used with absolute extruder addressing.");
}

OtherSlicingStatesConfigDef::OtherSlicingStatesConfigDef()
{
    add_placeholder(*this, "current_extruder", coInt, "Current extruder", "Zero-based index of currently used extruder.");
    add_placeholder(*this, "current_object_idx", coInt, "Current object index",
                    "Specific for sequential printing. Zero-based index of currently printed object.");
    add_placeholder(*this, "has_wipe_tower", coBool, "Has wipe tower", "Whether or not wipe tower is being generated in the print.");
    add_placeholder(*this, "initial_extruder", coInt, "Initial extruder",
                    "Zero-based index of the first extruder used in the print. Same as initial_tool.");
    add_placeholder(*this, "initial_tool", coInt, "Initial tool",
                    "Zero-based index of the first extruder used in the print. Same as initial_extruder.");
    add_placeholder(*this, "is_extruder_used", coBools, "Is extruder used?",
                    "Vector of booleans stating whether a given extruder is used in the print.");
    add_placeholder(*this, "has_single_extruder_multi_material_priming", coBool, "Has single extruder MM priming",
                    "Are the extra multi-material priming regions used in this print?");
    add_placeholder(*this, "initial_no_support_extruder", coInt, "Initial no support extruder",
                    "Zero-based index of the first extruder used for printing without support. Same as "
                    "initial_no_support_tool.");
    add_placeholder(*this, "in_head_wrap_detect_zone", coBool, "In head wrap detect zone",
                    "Indicates if the first layer overlaps with the head wrap zone.");
}

PrintStatisticsConfigDef::PrintStatisticsConfigDef()
{
    add_placeholder(*this, "extruded_volume", coFloats, "Volume per extruder",
                    "Total filament volume extruded per extruder during the entire print.");
    add_placeholder(*this, "total_toolchanges", coInt, "Total toolchanges", "Number of toolchanges during the print.");
    add_placeholder(*this, "extruded_volume_total", coFloat, "Total volume",
                    "Total volume of filament used during the entire print.");
    add_placeholder(*this, "extruded_weight", coFloats, "Weight per extruder",
                    "Weight per extruder extruded during the entire print. Calculated from filament_density value in "
                    "Filament Settings.");
    add_placeholder(*this, "extruded_weight_total", coFloat, "Total weight",
                    "Total weight of the print. Calculated from filament_density value in Filament Settings.");
    add_placeholder(*this, "total_layer_count", coInt, "Total layer count", "Number of layers in the entire print.");
}

ObjectsInfoConfigDef::ObjectsInfoConfigDef()
{
    add_placeholder(*this, "num_objects", coInt, "Number of objects", "Total number of objects in the print.");
    add_placeholder(*this, "num_instances", coInt, "Number of instances",
                    "Total number of object instances in the print, summed over all objects.");
    add_placeholder(*this, "scale", coStrings, "Scale per object",
                    "Contains a string with the information about what scaling was applied to the individual objects. "
                    "Indexing of the objects is zero-based (first object has index 0).\nExample: 'x:100% y:50% z:100'.");
    add_placeholder(*this, "input_filename_base", coString, "Input filename without extension",
                    "Source filename of the first object, without extension.");
    add_placeholder(*this, "input_filename", coString, "Full input filename", "Source filename of the first object.");
    add_placeholder(*this, "plate_name", coString, "Plate name", "Name of the plate sliced.");
}

DimensionsConfigDef::DimensionsConfigDef()
{
    add_placeholder(*this, "first_layer_print_convex_hull", coPoints, "First layer convex hull",
                    "Vector of points of the first layer convex hull. Each element has the following format:'[x, y]' "
                    "(x and y are floating-point numbers in mm).");
    add_placeholder(*this, "first_layer_print_min", coFloats, "Bottom-left corner of first layer bounding box", point_tooltip);
    add_placeholder(*this, "first_layer_print_max", coFloats, "Top-right corner of first layer bounding box", point_tooltip);
    add_placeholder(*this, "first_layer_print_size", coFloats, "Size of the first layer bounding box", size_tooltip);
    add_placeholder(*this, "print_bed_min", coFloats, "Bottom-left corner of print bed bounding box", point_tooltip);
    add_placeholder(*this, "print_bed_max", coFloats, "Top-right corner of print bed bounding box", point_tooltip);
    add_placeholder(*this, "print_bed_size", coFloats, "Size of the print bed bounding box", size_tooltip);
    add_placeholder(*this, "first_layer_center_no_wipe_tower", coFloats, "First layer center without wipe tower", point_tooltip);
    add_placeholder(*this, "first_layer_height", coFloat, "First layer height", "Height of the first layer.");
}

TemperaturesConfigDef::TemperaturesConfigDef()
{
    add_placeholder(*this, "bed_temperature", coInts, "Bed temperature", "Vector of bed temperatures for each extruder/filament.");
    add_placeholder(*this, "bed_temperature_initial_layer", coInts, "Initial layer bed temperature",
                    "Vector of initial layer bed temperatures for each extruder/filament. Provides the same value as "
                    "first_layer_bed_temperature.");
    add_placeholder(*this, "bed_temperature_initial_layer_single", coInt, "Initial layer bed temperature (initial extruder)",
                    "Initial layer bed temperature for the initial extruder. Same as "
                    "bed_temperature_initial_layer[initial_extruder]");
    add_placeholder(*this, "chamber_temperature", coInts, "Chamber temperature",
                    "Vector of chamber temperatures for each extruder/filament.");
    add_placeholder(*this, "overall_chamber_temperature", coInt, "Overall chamber temperature",
                    "Overall chamber temperature. This value is the maximum chamber temperature of any extruder/filament "
                    "used.");
    add_placeholder(*this, "first_layer_bed_temperature", coInts, "First layer bed temperature",
                    "Vector of first layer bed temperatures for each extruder/filament. Provides the same value as "
                    "bed_temperature_initial_layer.");
    add_placeholder(*this, "first_layer_temperature", coInts, "First layer temperature",
                    "Vector of first layer temperatures for each extruder/filament.");
}

TimestampsConfigDef::TimestampsConfigDef()
{
    add_placeholder(*this, "timestamp", coString, "Timestamp", "String containing current time in yyyyMMdd-hhmmss format.");
    add_placeholder(*this, "year", coInt, "Year", "");
    add_placeholder(*this, "month", coInt, "Month", "");
    add_placeholder(*this, "day", coInt, "Day", "");
    add_placeholder(*this, "hour", coInt, "Hour", "");
    add_placeholder(*this, "minute", coInt, "Minute", "");
    add_placeholder(*this, "second", coInt, "Second", "");
}

OtherPresetsConfigDef::OtherPresetsConfigDef()
{
    add_placeholder(*this, "print_preset", coString, "Print preset name", "Name of the print preset used for slicing.");
    // A single string, although it lists one name per extruder.
    add_placeholder(*this, "filament_preset", coString, "Filament preset name",
                    "Names of the filament presets used for slicing. The variable is a vector containing one name for "
                    "each extruder.");
    add_placeholder(*this, "printer_preset", coString, "Printer preset name", "Name of the printer preset used for slicing.");
    add_placeholder(*this, "physical_printer_preset", coString, "Physical printer name",
                    "Name of the physical printer used for slicing.");
    add_placeholder(*this, "num_extruders", coInt, "Number of extruders",
                    "Total number of extruders, regardless of whether they are used in the current print.");
}

CustomGcodeSpecificConfigDef::CustomGcodeSpecificConfigDef()
{
    add_placeholder(*this, "layer_num", coInt, "Layer number", "Index of the current layer. One-based (i.e. first layer is number 1).");
    add_placeholder(*this, "layer_z", coFloat, "Layer z",
                    "Height of the current layer above the print bed, measured to the top of the layer.");
    add_placeholder(*this, "max_layer_z", coFloat, "Maximal layer z", "Height of the last layer above the print bed.");
    add_placeholder(*this, "filament_extruder_id", coInt, "Filament extruder ID",
                    "The current extruder ID. The same as current_extruder.");
    add_placeholder(*this, "previous_extruder", coInt, "Previous extruder",
                    "Index of the extruder that is being unloaded. The index is zero based (first extruder has index 0).");
    add_placeholder(*this, "next_extruder", coInt, "Next extruder",
                    "Index of the extruder that is being loaded. The index is zero based (first extruder has index 0).");
    add_placeholder(*this, "relative_e_axis", coBool, "Relative e-axis", "Indicates if relative positioning is being used");
    add_placeholder(*this, "toolchange_count", coInt, "Toolchange count", "The number of toolchanges throught the print");
    add_placeholder(*this, "fan_speed", coNone, "", "");
    add_placeholder(*this, "old_retract_length", coFloat, "Old retract length", "The retraction length of the previous filament");
    add_placeholder(*this, "new_retract_length", coFloat, "New retract length", "The retraction lenght of the new filament");
    add_placeholder(*this, "old_retract_length_toolchange", coFloat, "Old retract length toolchange",
                    "The toolchange retraction length of the previous filament");
    add_placeholder(*this, "new_retract_length_toolchange", coFloat, "New retract length toolchange",
                    "The toolchange retraction length of the new filament");
    add_placeholder(*this, "old_filament_temp", coInt, "Old filament temp", "The old filament temp");
    add_placeholder(*this, "new_filament_temp", coInt, "New filament temp", "The new filament temp");
    add_placeholder(*this, "x_after_toolchange", coFloat, "X after toolchange", "The x pos after toolchange");
    add_placeholder(*this, "y_after_toolchange", coFloat, "Y after toolchange", "The y pos after toolchange");
    add_placeholder(*this, "z_after_toolchange", coFloat, "Z after toolchange", "The z pos after toolchange");
    add_placeholder(*this, "first_flush_volume", coFloat, "First flush volume", "The first flush volume");
    add_placeholder(*this, "second_flush_volume", coFloat, "Second flush volume", "The second flush volume");
    add_placeholder(*this, "old_filament_e_feedrate", coInt, "Old filament e feedrate", "The old filament extruder feedrate");
    add_placeholder(*this, "new_filament_e_feedrate", coInt, "New filament e feedrate", "The new filament extruder feedrate");
    add_placeholder(*this, "travel_point_1_x", coFloat, "Travel point 1 x", "The travel point 1 x");
    add_placeholder(*this, "travel_point_1_y", coFloat, "Travel point 1 y", "The travel point 1 y");
    add_placeholder(*this, "travel_point_2_x", coFloat, "Travel point 2 x", "The travel point 2 x");
    add_placeholder(*this, "travel_point_2_y", coFloat, "Travel point 2 y", "The travel point 2 y");
    add_placeholder(*this, "travel_point_3_x", coFloat, "Travel point 3 x", "The travel point 3 x");
    add_placeholder(*this, "travel_point_3_y", coFloat, "Travel point 3 y", "The travel point 3 y");
    add_placeholder(*this, "flush_length_1", coFloat, "Flush Length 1", "The first flush length");
    add_placeholder(*this, "flush_length_2", coFloat, "Flush Length 2", "The second flush length");
    add_placeholder(*this, "flush_length_3", coFloat, "Flush Length 3", "The third flush length");
    add_placeholder(*this, "flush_length_4", coFloat, "Flush Length 4", "The fourth flush length");
    add_placeholder(*this, "extrusion_role", coString, "Extrusion role",
                    "The new extrusion role/type that is going to be used\n" KERFA_EXTRUSION_ROLE_LIST);
    add_placeholder(*this, "last_extrusion_role", coString, "Last extrusion role",
                    "The previously used extrusion role/type\n" KERFA_EXTRUSION_ROLE_LIST);
}

#undef KERFA_EXTRUSION_ROLE_LIST

const CustomGcodeSpecificConfigDef &custom_gcode_specific_config_def_instance()
{
    // After the print option and command-line tables: they draw their
    // serialization ordinals first.
    (void)cli_misc_config_def_instance();
    static const CustomGcodeSpecificConfigDef table;
    return table;
}

const CustomGcodeSpecificConfigDef &custom_gcode_specific_config_def = custom_gcode_specific_config_def_instance();

const std::map<std::string, std::vector<std::string>> &custom_gcode_specific_placeholders()
{
    static const std::vector<std::string> layer = {"layer_num", "layer_z", "max_layer_z"};
    static const std::map<std::string, std::vector<std::string>> placeholders = {
        {"machine_start_gcode", {}},
        {"machine_end_gcode", {"layer_num", "layer_z", "max_layer_z", "filament_extruder_id"}},
        {"before_layer_change_gcode", layer},
        {"layer_change_gcode", layer},
        {"timelapse_gcode", layer},
        // The option itself is spelled with an underscore; list its
        // placeholders under that key too so that lookups by option key work.
        {"time_lapse_gcode", layer},
        {"change_filament_gcode",
         {"layer_num", "layer_z", "max_layer_z", "next_extruder", "previous_extruder", "fan_speed",
          "first_flush_volume", "flush_length_1", "flush_length_2", "flush_length_3", "flush_length_4",
          "new_filament_e_feedrate", "new_filament_temp", "new_retract_length", "new_retract_length_toolchange",
          "old_filament_e_feedrate", "old_filament_temp", "old_retract_length", "old_retract_length_toolchange",
          "relative_e_axis", "second_flush_volume", "toolchange_count", "toolchange_z", "travel_point_1_x",
          "travel_point_1_y", "travel_point_2_x", "travel_point_2_y", "travel_point_3_x", "travel_point_3_y",
          "x_after_toolchange", "y_after_toolchange", "z_after_toolchange"}},
        {"change_extrusion_role_gcode", {"layer_num", "layer_z", "extrusion_role", "last_extrusion_role"}},
        {"printing_by_object_gcode", {}},
        {"machine_pause_gcode", {}},
        {"template_custom_gcode", {}},
        {"filament_start_gcode", {"filament_extruder_id"}},
        {"filament_end_gcode", {"layer_num", "layer_z", "max_layer_z", "filament_extruder_id"}},
    };
    return placeholders;
}

namespace {
// Both built while the program starts, before any thread exists.
const bool s_placeholders_built = (custom_gcode_specific_placeholders(), true);
} // namespace

} // namespace Kerfa
