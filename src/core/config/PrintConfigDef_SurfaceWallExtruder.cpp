// Bridge support and thickness, end G-code, surface patterns, outer wall,
// wall order, extruder clearance, bed mesh, flow ratios, pressure advance.
// Definitions are added in this exact order: each addition takes the next
// serialization ordinal, which undo snapshots rely on.

#include "core/config/PrintConfigDef.hpp"
#include "core/config/PrintConfigDefBuild.hpp"

namespace Kerfa {

void PrintConfigDef::add_surface_wall_extruder_options()
{
    ConfigOptionDef* def = nullptr;

    def = this->add("bridge_no_support", coBool);
    def->label = "Don't support bridges";
    def->category = "Support";
    def->tooltip = "Don't support the whole bridge area which make support very large. Bridge usually can be printing directly without support if not very long";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("thick_bridges", coBool);
    def->label = "Thick external bridges";
    def->category = "Quality";
    def->tooltip = "If enabled, bridges are more reliable, can bridge longer distances, but may look worse. If disabled, bridges look better but are reliable just for shorter bridged distances.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("thick_internal_bridges", coBool);
    def->label = "Thick internal bridges";
    def->category = "Quality";
    def->tooltip = "If enabled, thick internal bridges will be used. It's usually recommended to have this feature turned on. However, consider turning it off if you are using large nozzles.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("enable_extra_bridge_layer", coEnum);
    def->label = "Extra bridge layers (beta)";
    def->category = "Quality";
    def->tooltip = "This option enables the generation of an extra bridge layer over internal and/or external bridges.\n\nExtra bridge layers help improve bridge appearance and reliability, as the solid infill is better supported. This is especially useful in fast printers, where the bridge and solid infill speeds vary greatly. The extra bridge layer results in reduced pillowing on top surfaces, as well as reduced separation of the external bridge layer from its surrounding perimeters.\n\nIt is generally recommended to set this to at least 'External bridge only', unless specific issues with the sliced model are found.\n\nOptions:\n1. Disabled - does not generate second bridge layers. This is the default and is set for compatibility purposes.\n2. External bridge only - generates second bridge layers for external-facing bridges only. Please note that small bridges that are shorter or narrower than the set number of perimeters will be skipped as they would not benefit from a second bridge layer. If generated, the second bridge layer will be extruded parallel to the first bridge layer to reinforce the bridge strength.\n3. Internal bridge only - generates second bridge layers for internal bridges over sparse infill only. Please note that the internal bridges count towards the top shell layer count of your model. The second internal bridge layer will be extruded as close to perpendicular to the first as possible. If multiple regions in the same island, with varying bridge angles are present, the last region of that island will be selected as the angle reference.\n4. Apply to all - generates second bridge layers for both internal and external-facing bridges\n";
    def->enum_keys_map = &enum_name_map<EnableExtraBridgeLayer>();
    def->enum_values = {"disabled", "external_bridge_only", "internal_bridge_only", "apply_to_all"};
    def->enum_labels = {"Disabled", "External bridge only", "Internal bridge only", "Apply to all"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<EnableExtraBridgeLayer>(enum_default<EnableExtraBridgeLayer>("disabled")));

    def = this->add("dont_filter_internal_bridges", coEnum);
    def->label = "Filter out small internal bridges";
    def->category = "Quality";
    def->tooltip = "This option can help reduce pillowing on top surfaces in heavily slanted or curved models.\n\nBy default, small internal bridges are filtered out and the internal solid infill is printed directly over the sparse infill. This works well in most cases, speeding up printing without too much compromise on top surface quality. \n\nHowever, in heavily slanted or curved models, especially where too low a sparse infill density is used, this may result in curling of the unsupported solid infill, causing pillowing.\n\nEnabling limited filtering or no filtering will print internal bridge layer over slightly unsupported internal solid infill. The options below control the sensitivity of the filtering, i.e. they control where internal bridges are created.\n\n1. Filter - enables this option. This is the default behavior and works well in most cases.\n\n2. Limited filtering - creates internal bridges on heavily slanted surfaces while avoiding unnecessary bridges. This works well for most difficult models.\n\n3. No filtering - creates internal bridges on every potential internal overhang. This option is useful for heavily slanted top surface models; however, in most cases, it creates too many unnecessary bridges.";
    def->enum_keys_map = &enum_name_map<InternalBridgeFilter>();
    def->enum_values = {"disabled", "limited", "nofilter"};
    def->enum_labels = {"Filter", "Limited filtering", "No filtering"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<InternalBridgeFilter>(enum_default<InternalBridgeFilter>("disabled")));

    def = this->add("max_bridge_length", coFloat);
    def->label = "Max bridge length";
    def->category = "Support";
    def->tooltip = "Max length of bridges that don't need support. Set it to 0 if you want all bridges to be supported, and set it to a very large value if you don't want any bridges to be supported.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(10));

    def = this->add("machine_end_gcode", coString);
    def->label = "End G-code";
    def->tooltip = "End G-code when finish the whole printing";
    def->multiline = true;
    def->full_width = true;
    def->height = 12;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString("M104 S0 ; turn off temperature\nG28 X0  ; home X axis\nM84     ; disable motors\n"));

    def = this->add("printing_by_object_gcode", coString);
    def->label = "Between Object Gcode";
    def->tooltip = "Insert Gcode between objects. This parameter will only come into effect when you print your models object by object";
    def->multiline = true;
    def->full_width = true;
    def->height = 12;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("filament_end_gcode", coStrings);
    def->label = "End G-code";
    def->tooltip = "End G-code when finish the printing of this filament";
    def->multiline = true;
    def->full_width = true;
    def->height = 120;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionStrings{" "});

    def = this->add("ensure_vertical_shell_thickness", coEnum);
    def->label = "Ensure vertical shell thickness";
    def->category = "Strength";
    def->tooltip = "Add solid infill near sloping surfaces to guarantee the vertical shell thickness (top+bottom solid layers)\nNone: No solid infill will be added anywhere. Caution: Use this option carefully if your model has sloped surfaces\nCritical Only: Avoid adding solid infill for walls\nModerate: Add solid infill for heavily sloping surfaces only\nAll: Add solid infill for all suitable sloping surfaces\nDefault value is All.";
    def->enum_keys_map = &enum_name_map<EnsureVerticalShellThickness>();
    def->enum_values = {"none", "ensure_critical_only", "ensure_moderate", "ensure_all"};
    def->enum_labels = {"None", "Critical Only", "Moderate", "All"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<EnsureVerticalShellThickness>(enum_default<EnsureVerticalShellThickness>("ensure_all")));

    def = this->add("top_surface_pattern", coEnum);
    def->label = "Top surface pattern";
    def->category = "Strength";
    def->tooltip = "Line pattern of top surface infill";
    def->enum_keys_map = &enum_name_map<InfillPattern>();
    def->enum_values = {"concentric", "zig-zag", "monotonic", "monotonicline", "alignedrectilinear", "hilbertcurve", "archimedeanchords", "octagramspiral"};
    def->enum_labels = {"Concentric", "Rectilinear", "Monotonic", "Monotonic line", "Aligned Rectilinear", "Hilbert Curve", "Archimedean Chords", "Octagram Spiral"};
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionEnum<InfillPattern>(enum_default<InfillPattern>("monotonicline")));

    def = this->add("bottom_surface_pattern", coEnum);
    def->label = "Bottom surface pattern";
    def->category = "Strength";
    def->tooltip = "Line pattern of bottom surface infill, not bridge infill";
    def->enum_keys_map = &enum_name_map<InfillPattern>();
    def->enum_values = this->get("top_surface_pattern")->enum_values;
    def->enum_labels = this->get("top_surface_pattern")->enum_labels;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionEnum<InfillPattern>(enum_default<InfillPattern>("monotonic")));

    def = this->add("internal_solid_infill_pattern", coEnum);
    def->label = "Internal solid infill pattern";
    def->category = "Strength";
    def->tooltip = "Line pattern of internal solid infill. if the detect narrow internal solid infill be enabled, the concentric pattern will be used for the small area.";
    def->enum_keys_map = &enum_name_map<InfillPattern>();
    def->enum_values = this->get("top_surface_pattern")->enum_values;
    def->enum_labels = this->get("top_surface_pattern")->enum_labels;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionEnum<InfillPattern>(enum_default<InfillPattern>("monotonic")));

    def = this->add("outer_wall_line_width", coFloatOrPercent);
    def->label = "Outer wall";
    def->category = "Quality";
    def->tooltip = "Line width of outer wall. If expressed as a %, it will be computed over the nozzle diameter.";
    def->sidetext = "mm or %";
    def->ratio_over = "nozzle_diameter";
    def->min = 0;
    def->max = 1000;
    def->max_literal = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(0, false));

    def = this->add("outer_wall_speed", coFloat);
    def->label = "Outer wall";
    def->category = "Speed";
    def->tooltip = "Speed of outer wall which is outermost and visible. It's used to be slower than inner wall speed to get better quality.";
    def->sidetext = "mm/s";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(60));

    def = this->add("small_perimeter_speed", coFloatOrPercent);
    def->label = "Small perimeters";
    def->category = "Speed";
    def->tooltip = "This separate setting will affect the speed of perimeters having radius <= small_perimeter_threshold (usually holes). If expressed as percentage (for example: 80%) it will be calculated on the outer wall speed setting above. Set to zero for auto.";
    def->sidetext = "mm/s or %";
    def->ratio_over = "outer_wall_speed";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(50, true));

    def = this->add("small_perimeter_threshold", coFloat);
    def->label = "Small perimeters threshold";
    def->category = "Speed";
    def->tooltip = "This sets the threshold for small perimeter length. Default threshold is 0mm";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("wall_sequence", coEnum);
    def->label = "Walls printing order";
    def->category = "Quality";
    def->tooltip = "Print sequence of the internal (inner) and external (outer) walls. \n\nUse Inner/Outer for best overhangs. This is because the overhanging walls can adhere to a neighbouring perimeter while printing. However, this option results in slightly reduced surface quality as the external perimeter is deformed by being squashed to the internal perimeter.\n\nUse Inner/Outer/Inner for the best external surface finish and dimensional accuracy as the external wall is printed undisturbed from an internal perimeter. However, overhang performance will reduce as there is no internal perimeter to print the external wall against. This option requires a minimum of 3 walls to be effective as it prints the internal walls from the 3rd perimeter onwards first, then the external perimeter and, finally, the first internal perimeter. This option is recommended against the Outer/Inner option in most cases. \n\nUse Outer/Inner for the same external wall quality and dimensional accuracy benefits of Inner/Outer/Inner option. However, the z seams will appear less consistent as the first extrusion of a new layer starts on a visible surface.\n\n ";
    def->enum_keys_map = &enum_name_map<WallSequence>();
    def->enum_values = {"inner wall/outer wall", "outer wall/inner wall", "inner-outer-inner wall"};
    def->enum_labels = {"Inner/Outer", "Outer/Inner", "Inner/Outer/Inner"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<WallSequence>(enum_default<WallSequence>("inner wall/outer wall")));

    def = this->add("is_infill_first", coBool);
    def->label = "Print infill first";
    def->category = "Quality";
    def->tooltip = "Order of wall/infill. When the tickbox is unchecked the walls are printed first, which works best in most cases.\n\nPrinting infill first may help with extreme overhangs as the walls have the neighbouring infill to adhere to. However, the infill will slightly push out the printed walls where it is attached to them, resulting in a worse external surface finish. It can also cause the infill to shine through the external surfaces of the part.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("wall_direction", coEnum);
    def->label = "Wall loop direction";
    def->category = "Quality";
    def->tooltip = "The direction which the wall loops are extruded when looking down from the top.\n\nBy default all walls are extruded in counter-clockwise, unless Reverse on even is enabled. Set this to any option other than Auto will force the wall direction regardless of the Reverse on even.\n\nThis option will be disabled if spiral vase mode is enabled.";
    def->enum_keys_map = &enum_name_map<WallDirection>();
    def->enum_values = {"auto", "ccw", "cw"};
    def->enum_labels = {"Auto", "Counter clockwise", "Clockwise"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<WallDirection>(enum_default<WallDirection>("auto")));

    def = this->add("extruder", coInt);
    def->label = "Extruder";
    def->category = "Extruders";
    def->gui_type = ConfigOptionDef::GUIType::i_enum_open;
    def->enum_labels = {"default", "1", "2", "3", "4"};
    def->min = 0;
    def->mode = comAdvanced;

    def = this->add("enable_extruder", coBools);
    def->label = "Enable Extruder";
    def->tooltip = "Enable Extruder advance, auto calibration result will be overwritten once enabled.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBools{false});

    def = this->add("extruder_clearance_height_to_rod", coFloat);
    def->label = "Height to rod";
    def->tooltip = "Distance of the nozzle tip to the lower rod. Used for collision avoidance in by-object printing.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(40));

    def = this->add("extruder_clearance_height_to_lid", coFloat);
    def->label = "Height to lid";
    def->tooltip = "Distance of the nozzle tip to the lid. Used for collision avoidance in by-object printing.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(120));

    def = this->add("extruder_clearance_radius", coFloat);
    def->label = "Radius";
    def->tooltip = "Clearance radius around extruder. Used for collision avoidance in by-object printing.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(40));

    def = this->add("nozzle_height", coFloat);
    def->label = "Nozzle height";
    def->tooltip = "The height of nozzle tip.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionFloat(2.5));

    def = this->add("bed_mesh_min", coPoint);
    def->label = "Bed mesh min";
    def->tooltip = "This option sets the min point for the allowed bed mesh area. Due to the probe's XY offset, most printers are unable to probe the entire bed. To ensure the probe point does not go outside the bed area, the minimum and maximum points of the bed mesh should be set appropriately. VelmorZirevo ensures that adaptive_bed_mesh_min/adaptive_bed_mesh_max values do not exceed these min/max points. This information can usually be obtained from your printer manufacturer. The default setting is (-99999, -99999), which means there are no limits, thus allowing probing across the entire bed.";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPoint(ConfigPoint2(-99999, -99999)));

    def = this->add("bed_mesh_max", coPoint);
    def->label = "Bed mesh max";
    def->tooltip = "This option sets the max point for the allowed bed mesh area. Due to the probe's XY offset, most printers are unable to probe the entire bed. To ensure the probe point does not go outside the bed area, the minimum and maximum points of the bed mesh should be set appropriately. VelmorZirevo ensures that adaptive_bed_mesh_min/adaptive_bed_mesh_max values do not exceed these min/max points. This information can usually be obtained from your printer manufacturer. The default setting is (99999, 99999), which means there are no limits, thus allowing probing across the entire bed.";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPoint(ConfigPoint2(99999, 99999)));

    def = this->add("bed_mesh_probe_distance", coPoint);
    def->label = "Probe point distance";
    def->tooltip = "This option sets the preferred distance between probe points (grid size) for the X and Y directions, with the default being 50mm for both X and Y.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPoint(ConfigPoint2(50, 50)));

    def = this->add("adaptive_bed_mesh_margin", coFloat);
    def->label = "Mesh margin";
    def->tooltip = "This option determines the additional distance by which the adaptive bed mesh area should be expanded in the XY directions.";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("extruder_colour", coStrings);
    def->label = "Extruder Color";
    def->tooltip = "Only used as a visual help on UI";
    def->gui_type = ConfigOptionDef::GUIType::color;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionStrings{""});

    def = this->add("extruder_offset", coPoints);
    def->label = "Extruder offset";
    def->sidetext = "mm";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPoints{ConfigPoint2(0, 0)});

    def = this->add("filament_flow_ratio", coFloats);
    def->label = "Flow ratio";
    def->tooltip = "The material may have volumetric change after switching between molten state and crystalline state. This setting changes all extrusion flow of this filament in gcode proportionally. Recommended value range is between 0.95 and 1.05. Maybe you can tune this value to get nice flat surface when there has slight overflow or underflow";
    def->max = 2;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{1});

    def = this->add("print_flow_ratio", coFloat);
    def->label = "Flow ratio";
    def->tooltip = "The material may have volumetric change after switching between molten state and crystalline state. This setting changes all extrusion flow of this filament in gcode proportionally. Recommended value range is between 0.95 and 1.05. Maybe you can tune this value to get nice flat surface when there has slight overflow or underflow. \n\nThe final object flow ratio is this value multiplied by the filament flow ratio.";
    def->min = 0;
    def->max = 2;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("enable_pressure_advance", coBools);
    def->label = "Enable pressure advance";
    def->tooltip = "Enable pressure advance, auto calibration result will be overwritten once enabled.";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBools{false});

    def = this->add("pressure_advance", coFloats);
    def->label = "Pressure advance";
    def->tooltip = "Pressure advance(Klipper) AKA Linear advance factor(Marlin)";
    def->max = 2;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0.02});

    def = this->add("adaptive_pressure_advance", coBools);
    def->label = "Enable adaptive pressure advance (beta)";
    def->tooltip = "With increasing print speeds (and hence increasing volumetric flow through the nozzle) and increasing accelerations, it has been observed that the effective PA value typically decreases. This means that a single PA value is not always 100% optimal for all features and a compromise value is usually used that does not cause too much bulging on features with lower flow speed and accelerations while also not causing gaps on faster features.\n\nThis feature aims to address this limitation by modeling the response of your printer's extrusion system depending on the volumetric flow speed and acceleration it is printing at. Internally, it generates a fitted model that can extrapolate the needed pressure advance for any given volumetric flow speed and acceleration, which is then emitted to the printer depending on the current print conditions.\n\nWhen enabled, the pressure advance value above is overridden. However, a reasonable default value above is strongly recommended to act as a fallback and for when tool changing.\n\n";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBools{false});

    def = this->add("adaptive_pressure_advance_model", coStrings);
    def->label = "Adaptive pressure advance measurements (beta)";
    def->tooltip = "Add sets of pressure advance (PA) values, the volumetric flow speeds and accelerations they were measured at, separated by a comma. One set of values per line. For example\n0.04,3.96,3000\n0.033,3.96,10000\n0.029,7.91,3000\n0.026,7.91,10000\n\nHow to calibrate:\n1. Run the pressure advance test for at least 3 speeds per acceleration value. It is recommended that the test is run for at least the speed of the external perimeters, the speed of the internal perimeters and the fastest feature print speed in your profile (usually its the sparse or solid infill). Then run them for the same speeds for the slowest and fastest print accelerations,and no faster than the recommended maximum acceleration as given by the Klipper input shaper.\n2. Take note of the optimal PA value for each volumetric flow speed and acceleration. You can find the flow number by selecting flow from the color scheme drop down and move the horizontal slider over the PA pattern lines. The number should be visible at the bottom of the page. The ideal PA value should be decreasing the higher the volumetric flow is. If it is not, confirm that your extruder is functioning correctly.The slower and with less acceleration you print, the larger the range of acceptable PA values. If no difference is visible, use the PA value from the faster test.3. Enter the triplets of PA values, Flow and Accelerations in the text box here and save your filament profile\n\n";
    def->multiline = true;
    def->full_width = true;
    def->height = 15;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionStrings{"0,0,0\n0,0,0"});

    def = this->add("adaptive_pressure_advance_overhangs", coBools);
    def->label = "Enable adaptive pressure advance for overhangs (beta)";
    def->tooltip = "Enable adaptive PA for overhangs as well as when flow changes within the same feature. This is an experimental option, as if the PA profile is not set accurately, it will cause uniformity issues on the external surfaces before and after overhangs.\n";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBools{false});

    def = this->add("adaptive_pressure_advance_bridges", coFloats);
    def->label = "Pressure advance for bridges";
    def->tooltip = "Pressure advance value for bridges. Set to 0 to disable. \n\n A lower PA value when printing bridges helps reduce the appearance of slight under extrusion immediately after bridges. This is caused by the pressure drop in the nozzle when printing in the air and a lower PA helps counteract this.";
    def->max = 2;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0});
}

} // namespace Kerfa
