// Inheritance, interlocking, ironing, custom G-code templates, machine limits,
// fan speed bounds, layer height bounds, extrusion rate smoothing, nozzle diameter.
// Definitions are added in this exact order: each addition takes the next
// serialization ordinal, which undo snapshots rely on.

#include "core/config/PrintConfigDef.hpp"
#include "core/config/PrintConfigDefBuild.hpp"

namespace Kerfa {

void PrintConfigDef::add_ironing_machine_limit_options()
{
    ConfigOptionDef* def = nullptr;

    def = this->add("inherits", coString);
    def->label = "Inherits profile";
    def->tooltip = "Name of parent profile";
    def->cli = "~~~noCLI";
    def->full_width = true;
    def->height = 5;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("inherits_group", coStrings);
    def->cli = "~~~noCLI";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionStrings{});

    def = this->add("interface_shells", coBool);
    def->label = "Interface shells";
    def->category = "Quality";
    def->tooltip = "Force the generation of solid shells between adjacent materials/volumes. Useful for multi-extruder prints with translucent materials or manual soluble support material";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("mmu_segmented_region_max_width", coFloat);
    def->label = "Maximum width of a segmented region";
    def->category = "Advanced";
    def->tooltip = "Maximum width of a segmented region. Zero disables this feature.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("mmu_segmented_region_interlocking_depth", coFloat);
    def->label = "Interlocking depth of a segmented region";
    def->category = "Advanced";
    def->tooltip = "Interlocking depth of a segmented region. It will be ignored if \"mmu_segmented_region_max_width\" is zero or if \"mmu_segmented_region_interlocking_depth\"is bigger then \"mmu_segmented_region_max_width\". Zero disables this feature.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("interlocking_beam", coBool);
    def->label = "Use beam interlocking";
    def->category = "Advanced";
    def->tooltip = "Generate interlocking beam structure at the locations where different filaments touch. This improves the adhesion between filaments, especially models printed in different materials.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("interlocking_beam_width", coFloat);
    def->label = "Interlocking beam width";
    def->category = "Advanced";
    def->tooltip = "The width of the beams of the interlocking structure.";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.8));

    def = this->add("interlocking_orientation", coFloat);
    def->label = "Interlocking direction";
    def->category = "Advanced";
    def->tooltip = "Orientation of the beams of the interlocking structure.";
    def->sidetext = "°";
    def->min = 0;
    def->max = 360;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(22.5));

    def = this->add("interlocking_beam_layer_count", coInt);
    def->label = "Interlocking beam layers";
    def->category = "Advanced";
    def->tooltip = "The height of the beams of the interlocking structure, measured in number of layers. Less layers is stronger, but more prone to defects.";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(2));

    def = this->add("interlocking_depth", coInt);
    def->label = "Interlocking depth";
    def->category = "Advanced";
    def->tooltip = "The distance from the boundary between filaments to generate interlocking structure, measured in cells. Too few cells will result in poor adhesion. Allowed values: 1-50.";
    def->min = 1;
    def->max = 50;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(2));

    def = this->add("interlocking_boundary_avoidance", coInt);
    def->label = "Interlocking boundary avoidance";
    def->category = "Advanced";
    def->tooltip = "The distance from the outside of a model where interlocking structures will not be generated, measured in cells. Allowed values: 0-50.";
    def->min = 0;
    def->max = 50;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(2));

    def = this->add("ironing_type", coEnum);
    def->label = "Ironing Type";
    def->category = "Quality";
    def->tooltip = "Ironing is using small flow to print on same height of surface again to make flat surface more smooth. This setting controls which layer being ironed";
    def->enum_keys_map = &enum_name_map<IroningType>();
    def->enum_values = {"no ironing", "top", "topmost", "solid"};
    def->enum_labels = {"No ironing", "Top surfaces", "Topmost surface", "All solid layer"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<IroningType>(enum_default<IroningType>("no ironing")));

    def = this->add("ironing_pattern", coEnum);
    def->label = "Ironing Pattern";
    def->category = "Quality";
    def->tooltip = "The pattern of the ironing lines";
    def->enum_keys_map = &enum_name_map<InfillPattern>();
    def->enum_values = {"concentric", "zig-zag"};
    def->enum_labels = {"Concentric", "Rectilinear"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<InfillPattern>(enum_default<InfillPattern>("zig-zag")));

    def = this->add("ironing_flow", coPercent);
    def->label = "Ironing flow";
    def->category = "Quality";
    def->tooltip = "The amount of material to extrude during ironing. Relative to flow of normal layer height. Too high value results in overextrusion on the surface";
    def->sidetext = "%";
    def->ratio_over = "layer_height";
    def->min = 0;
    def->max = 100;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(10));

    def = this->add("ironing_spacing", coFloat);
    def->label = "Ironing line spacing";
    def->category = "Quality";
    def->tooltip = "The distance between the lines of ironing";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.1));

    def = this->add("ironing_inset", coFloat);
    def->label = "Ironing inset";
    def->category = "Quality";
    def->tooltip = "The distance to keep from the edges. A value of 0 sets this to half of the nozzle diameter";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 100;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("ironing_speed", coFloat);
    def->label = "Ironing speed";
    def->category = "Quality";
    def->tooltip = "Print speed of ironing lines";
    def->sidetext = "mm/s";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(20));

    def = this->add("ironing_angle", coFloat);
    def->label = "Ironing angle";
    def->category = "Quality";
    def->tooltip = "The angle ironing is done at. A negative number disables this function and uses the default method.";
    def->sidetext = "°";
    def->min = -1;
    def->max = 359;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(-1));

    def = this->add("layer_change_gcode", coString);
    def->label = "Layer change G-code";
    def->tooltip = "This gcode part is inserted at every layer change after lift z";
    def->multiline = true;
    def->full_width = true;
    def->height = 5;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("time_lapse_gcode", coString);
    def->label = "Time lapse G-code";
    def->multiline = true;
    def->full_width = true;
    def->height = 5;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("silent_mode", coBool);
    def->label = "Supports silent mode";
    def->tooltip = "Whether the machine supports silent mode in which machine use lower acceleration to print";
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("emit_machine_limits_to_gcode", coBool);
    def->label = "Emit limits to G-code";
    def->category = "Machine limits";
    def->tooltip = "If enabled, the machine limits will be emitted to G-code file.\nThis option will be ignored if the g-code flavor is set to Klipper.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("machine_pause_gcode", coString);
    def->label = "Pause G-code";
    def->tooltip = "This G-code will be used as a code for the pause print. User can insert pause G-code in gcode viewer";
    def->multiline = true;
    def->full_width = true;
    def->height = 12;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("template_custom_gcode", coString);
    def->label = "Custom G-code";
    def->tooltip = "This G-code will be used as a custom code";
    def->multiline = true;
    def->full_width = true;
    def->height = 12;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("small_area_infill_flow_compensation", coBool);
    def->label = "Small area flow compensation (beta)";
    def->tooltip = "Enable flow compensation for small infill areas";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("small_area_infill_flow_compensation_model", coStrings);
    def->label = "Flow Compensation Model";
    def->tooltip = "Flow Compensation Model, used to adjust the flow for small infill areas. The model is expressed as a comma separated pair of values for extrusion length and flow correction factors, one per line, in the following format: \"1.234,5.678\"";
    def->gui_flags = "serialized";
    def->multiline = true;
    def->full_width = true;
    def->height = 15;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionStrings{"0,0", "\n0.2,0.4444", "\n0.4,0.6145", "\n0.6,0.7059", "\n0.8,0.7619", "\n1.5,0.8571", "\n2,0.8889", "\n3,0.9231", "\n5,0.9520", "\n10,1"});

    def = this->add("has_scarf_joint_seam", coBool);
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("machine_max_speed_x", coFloats);
    def->full_label = "Maximum speed X";
    def->category = "Machine limits";
    def->tooltip = "Maximum speed of X axis";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{500, 200});

    def = this->add("machine_max_acceleration_x", coFloats);
    def->full_label = "Maximum acceleration X";
    def->category = "Machine limits";
    def->tooltip = "Maximum acceleration of the X axis";
    def->sidetext = "mm/s²";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{1000, 1000});

    def = this->add("machine_max_jerk_x", coFloats);
    def->full_label = "Maximum jerk X";
    def->category = "Machine limits";
    def->tooltip = "Maximum jerk of the X axis";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{10, 10});

    def = this->add("machine_max_speed_y", coFloats);
    def->full_label = "Maximum speed Y";
    def->category = "Machine limits";
    def->tooltip = "Maximum speed of Y axis";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{500, 200});

    def = this->add("machine_max_acceleration_y", coFloats);
    def->full_label = "Maximum acceleration Y";
    def->category = "Machine limits";
    def->tooltip = "Maximum acceleration of the Y axis";
    def->sidetext = "mm/s²";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{1000, 1000});

    def = this->add("machine_max_jerk_y", coFloats);
    def->full_label = "Maximum jerk Y";
    def->category = "Machine limits";
    def->tooltip = "Maximum jerk of the Y axis";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{10, 10});

    def = this->add("machine_max_speed_z", coFloats);
    def->full_label = "Maximum speed Z";
    def->category = "Machine limits";
    def->tooltip = "Maximum speed of Z axis";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{12, 12});

    def = this->add("machine_max_acceleration_z", coFloats);
    def->full_label = "Maximum acceleration Z";
    def->category = "Machine limits";
    def->tooltip = "Maximum acceleration of the Z axis";
    def->sidetext = "mm/s²";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{500, 200});

    def = this->add("machine_max_jerk_z", coFloats);
    def->full_label = "Maximum jerk Z";
    def->category = "Machine limits";
    def->tooltip = "Maximum jerk of the Z axis";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{0.2, 0.4});

    def = this->add("machine_max_speed_e", coFloats);
    def->full_label = "Maximum speed E";
    def->category = "Machine limits";
    def->tooltip = "Maximum speed of E axis";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{120, 120});

    def = this->add("machine_max_acceleration_e", coFloats);
    def->full_label = "Maximum acceleration E";
    def->category = "Machine limits";
    def->tooltip = "Maximum acceleration of the E axis";
    def->sidetext = "mm/s²";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{5000, 5000});

    def = this->add("machine_max_jerk_e", coFloats);
    def->full_label = "Maximum jerk E";
    def->category = "Machine limits";
    def->tooltip = "Maximum jerk of the E axis";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{2.5, 2.5});

    def = this->add("machine_min_extruding_rate", coFloats);
    def->full_label = "Minimum speed for extruding";
    def->category = "Machine limits";
    def->tooltip = "Minimum speed for extruding (M205 S)";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionFloats{0, 0});

    def = this->add("machine_min_travel_rate", coFloats);
    def->full_label = "Minimum travel speed";
    def->category = "Machine limits";
    def->tooltip = "Minimum travel speed (M205 T)";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionFloats{0, 0});

    def = this->add("machine_max_acceleration_extruding", coFloats);
    def->full_label = "Maximum acceleration for extruding";
    def->category = "Machine limits";
    def->tooltip = "Maximum acceleration for extruding (M204 P)";
    def->sidetext = "mm/s²";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{1500, 1250});

    def = this->add("machine_max_acceleration_retracting", coFloats);
    def->full_label = "Maximum acceleration for retracting";
    def->category = "Machine limits";
    def->tooltip = "Maximum acceleration for retracting (M204 R)";
    def->sidetext = "mm/s²";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{1500, 1250});

    def = this->add("machine_max_acceleration_travel", coFloats);
    def->full_label = "Maximum acceleration for travel";
    def->category = "Machine limits";
    def->tooltip = "Maximum acceleration for travel (M204 T), it only applies to Marlin 2";
    def->sidetext = "mm/s²";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0, 0});

    def = this->add("fan_max_speed", coFloats);
    def->label = "Fan speed";
    def->tooltip = "Part cooling fan speed may be increased when auto cooling is enabled. This is the maximum speed limitation of part cooling fan";
    def->sidetext = "%";
    def->min = 0;
    def->max = 100;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{100});

    def = this->add("max_layer_height", coFloats);
    def->label = "Max";
    def->tooltip = "The largest printable layer height for extruder. Used tp limits the maximum layer hight when enable adaptive layer height";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0});

    def = this->add("max_volumetric_extrusion_rate_slope", coFloat);
    def->label = "Extrusion rate smoothing";
    def->tooltip = "This parameter smooths out sudden extrusion rate changes that happen when the printer transitions from printing a high flow (high speed/larger width) extrusion to a lower flow (lower speed/smaller width) extrusion and vice versa.\n\nIt defines the maximum rate by which the extruded volumetric flow in mm3/sec can change over time. Higher values mean higher extrusion rate changes are allowed, resulting in faster speed transitions.\n\nA value of 0 disables the feature.\n\nFor a high speed, high flow direct drive printer (like a fast CoreXY machine) this value is usually not needed. However, it can provide some marginal benefit in certain cases where feature speeds vary greatly, for example when there are aggressive slowdowns due to overhangs. In these cases a high value of around 300-350mm3/s2 is recommended as this allows for just enough smoothing to assist pressure advance achieve a smoother flow transition.\n\nFor slower printers without pressure advance, the value should be set much lower. A value of 10-15mm3/s2 is a good starting point for direct drive extruders and 5-10mm3/s2 for Bowden style.\n\nNote: this parameter disables arc fitting.";
    def->sidetext = "mm³/s²";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("max_volumetric_extrusion_rate_slope_segment_length", coFloat);
    def->label = "Smoothing segment length";
    def->tooltip = "A lower value results in smoother extrusion rate transitions. However, this results in a significantly larger gcode file and more instructions for the printer to process. \n\nDefault value of 3 works well for most cases. If your printer is stuttering, increase this value to reduce the number of adjustments made\n\nAllowed values: 0.5-5";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 5;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(3));

    def = this->add("extrusion_rate_smoothing_external_perimeter_only", coBool);
    def->label = "Apply only on external features";
    def->tooltip = "Applies extrusion rate smoothing only on external perimeters and overhangs. This can help reduce artefacts due to sharp speed transitions on externally visible overhangs without impacting the print speed of features that will not be visible to the user.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("fan_min_speed", coFloats);
    def->label = "Fan speed";
    def->tooltip = "Minimum speed for part cooling fan";
    def->sidetext = "%";
    def->min = 0;
    def->max = 100;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{20});

    def = this->add("additional_cooling_fan_speed", coInts);
    def->label = "Fan speed";
    def->tooltip = "Speed of auxiliary part cooling fan. Auxiliary fan will run at this speed during printing except the first several layers which is defined by no cooling layers.\nPlease enable auxiliary_fan in printer settings to use this feature. G-code command: M106 P2 S(0-255)";
    def->sidetext = "%";
    def->min = 0;
    def->max = 100;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{0});

    def = this->add("min_layer_height", coFloats);
    def->label = "Min";
    def->tooltip = "The lowest printable layer height for extruder. Used tp limits the minimum layer hight when enable adaptive layer height";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0.07});

    def = this->add("slow_down_min_speed", coFloats);
    def->label = "Min print speed";
    def->tooltip = "The minimum print speed to which the printer slows down to maintain the minimum layer time defined above when the slowdown for better layer cooling is enabled.";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{10});

    def = this->add("nozzle_diameter", coFloats);
    def->label = "Nozzle diameter";
    def->tooltip = "Diameter of nozzle";
    def->sidetext = "mm";
    def->max = 100;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0.4});
}

} // namespace Kerfa
