// Resin printer, material and print options.
// Definitions are added in this exact order: each addition takes the next
// serialization ordinal, which undo snapshots rely on.

#include "core/config/PrintConfigDef.hpp"
#include "core/config/PrintConfigDefBuild.hpp"

namespace Kerfa {

void PrintConfigDef::init_sla_params()
{
    ConfigOptionDef* def = nullptr;

    def = this->add("display_width", coFloat);
    def->label = " ";
    def->tooltip = " ";
    def->min = 1;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(120));

    def = this->add("display_height", coFloat);
    def->label = " ";
    def->tooltip = " ";
    def->min = 1;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(68));

    def = this->add("display_pixels_x", coInt);
    def->label = "X";
    def->full_label = " ";
    def->tooltip = " ";
    def->min = 100;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInt(2560));

    def = this->add("display_pixels_y", coInt);
    def->label = "Y";
    def->tooltip = " ";
    def->min = 100;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInt(1440));

    def = this->add("display_mirror_x", coBool);
    def->label = " ";
    def->full_label = " ";
    def->tooltip = " ";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("display_mirror_y", coBool);
    def->label = " ";
    def->full_label = " ";
    def->tooltip = " ";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("display_orientation", coEnum);
    def->label = " ";
    def->tooltip = " ";
    def->enum_keys_map = &enum_name_map<SLADisplayOrientation>();
    def->enum_values = {"landscape", "portrait"};
    def->enum_labels = {" ", " "};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<SLADisplayOrientation>(enum_default<SLADisplayOrientation>("portrait")));

    def = this->add("fast_tilt_time", coFloat);
    def->label = " ";
    def->full_label = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(5));

    def = this->add("slow_tilt_time", coFloat);
    def->label = " ";
    def->full_label = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(8));

    def = this->add("area_fill", coFloat);
    def->label = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(50));

    def = this->add("relative_correction", coFloats);
    def->label = " ";
    def->full_label = " ";
    def->tooltip = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{1, 1});

    def = this->add("relative_correction_x", coFloat);
    def->label = " ";
    def->full_label = " ";
    def->tooltip = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("relative_correction_y", coFloat);
    def->label = " ";
    def->full_label = " ";
    def->tooltip = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("relative_correction_z", coFloat);
    def->label = " ";
    def->full_label = " ";
    def->tooltip = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("absolute_correction", coFloat);
    def->label = " ";
    def->full_label = " ";
    def->tooltip = " ";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("elefant_foot_min_width", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.2));

    def = this->add("gamma_correction", coFloat);
    def->label = " ";
    def->full_label = " ";
    def->tooltip = " ";
    def->min = 0;
    def->max = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("material_colour", coString);
    def->label = " ";
    def->tooltip = " ";
    def->gui_type = ConfigOptionDef::GUIType::color;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionString("#29B2B2"));

    def = this->add("material_type", coString);
    def->label = " ";
    def->tooltip = " ";
    def->gui_type = ConfigOptionDef::GUIType::f_enum_open;
    def->gui_flags = "show_value";
    def->enum_values = {"Tough", "Flexible", "Casting", "Dental", "Heat-resistant"};
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionString("Tough"));

    def = this->add("initial_layer_height", coFloat);
    def->label = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(0.3));

    def = this->add("bottle_volume", coFloat);
    def->label = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 50;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(1000));

    def = this->add("bottle_weight", coFloat);
    def->label = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("material_density", coFloat);
    def->label = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("bottle_cost", coFloat);
    def->label = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("faded_layers", coInt);
    def->label = " ";
    def->tooltip = " ";
    def->min = 3;
    def->max = 20;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(10));

    def = this->add("min_exposure_time", coFloat);
    def->label = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("max_exposure_time", coFloat);
    def->label = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(100));

    def = this->add("exposure_time", coFloat);
    def->label = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(10));

    def = this->add("min_initial_exposure_time", coFloat);
    def->label = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("max_initial_exposure_time", coFloat);
    def->label = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(150));

    def = this->add("initial_exposure_time", coFloat);
    def->label = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(15));

    def = this->add("material_correction", coFloats);
    def->label = "";
    def->full_label = " ";
    def->tooltip = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{1, 1, 1});

    def = this->add("material_correction_x", coFloat);
    def->label = "";
    def->full_label = " ";
    def->tooltip = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("material_correction_y", coFloat);
    def->label = "";
    def->full_label = " ";
    def->tooltip = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("material_correction_z", coFloat);
    def->label = "";
    def->full_label = " ";
    def->tooltip = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("material_vendor", coString);
    def->label = "";
    def->tooltip = "";
    def->cli = "~~~noCLI";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("default_sla_material_profile", coString);
    def->label = " ";
    def->tooltip = " ";
    def->cli = "~~~noCLI";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("sla_material_settings_id", coString);
    def->label = "";
    def->tooltip = "";
    def->cli = "~~~noCLI";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("default_sla_print_profile", coString);
    def->label = " ";
    def->tooltip = " ";
    def->cli = "~~~noCLI";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("sla_print_settings_id", coString);
    def->label = "";
    def->tooltip = "";
    def->cli = "~~~noCLI";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("supports_enable", coBool);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("support_head_front_diameter", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.4));

    def = this->add("support_head_penetration", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.2));

    def = this->add("support_head_width", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->max = 20;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("support_pillar_diameter", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->max = 15;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("support_small_pillar_diameter_percent", coPercent);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 1;
    def->max = 100;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercent(50));

    def = this->add("support_max_bridges_on_pillar", coInt);
    def->label = " ";
    def->tooltip = " ";
    def->min = 0;
    def->max = 50;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(3));

    def = this->add("support_pillar_connection_mode", coEnum);
    def->label = " ";
    def->tooltip = " ";
    def->enum_keys_map = &enum_name_map<SLAPillarConnectionMode>();
    def->enum_values = {"zigzag", "cross", "dynamic"};
    def->enum_labels = {" ", " ", " "};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<SLAPillarConnectionMode>(enum_default<SLAPillarConnectionMode>("dynamic")));

    def = this->add("support_buildplate_only", coBool);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("support_pillar_widening_factor", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->min = 0;
    def->max = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("support_base_diameter", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->max = 30;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(4));

    def = this->add("support_base_height", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("support_base_safety_distance", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->max = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("support_critical_angle", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->max = 90;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(45));

    def = this->add("support_max_bridge_length", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(15));

    def = this->add("support_max_pillar_link_distance", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(10));

    def = this->add("support_object_elevation", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->max = 150;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(5));

    def = this->add("support_points_density_relative", coInt);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInt(100));

    def = this->add("support_points_minimal_distance", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("pad_enable", coBool);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(true));

    def = this->add("pad_wall_thickness", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->max = 30;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(2));

    def = this->add("pad_wall_height", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->max = 30;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("pad_brim_size", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->max = 30;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1.6));

    def = this->add("pad_max_merge_distance", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(50));

    def = this->add("pad_wall_slope", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 45;
    def->max = 90;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(90));

    def = this->add("pad_around_object", coBool);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("pad_around_object_everywhere", coBool);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("pad_object_gap", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->max = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(1));

    def = this->add("pad_object_connector_stride", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(10));

    def = this->add("pad_object_connector_width", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.5));

    def = this->add("pad_object_connector_penetration", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.3));

    def = this->add("hollowing_enable", coBool);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("hollowing_min_thickness", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = " ";
    def->min = 1;
    def->max = 10;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(3));

    def = this->add("hollowing_quality", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->min = 0;
    def->max = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0.5));

    def = this->add("hollowing_closing_distance", coFloat);
    def->label = " ";
    def->category = " ";
    def->tooltip = " ";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(2));

    def = this->add("material_print_speed", coEnum);
    def->label = " ";
    def->tooltip = " ";
    def->enum_keys_map = &enum_name_map<SLAMaterialSpeed>();
    def->enum_values = {"slow", "fast"};
    def->enum_labels = {" ", " "};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<SLAMaterialSpeed>(enum_default<SLAMaterialSpeed>("fast")));
}

} // namespace Kerfa
