#include "core/config/PrintConfigDef.hpp"
#include "core/config/ConfigOptionDispatch.hpp"
#include "core/config/PrintConfigDefBuild.hpp"

#include <algorithm>
#include <iterator>

namespace Kerfa {

PrintConfigDef::PrintConfigDef()
{
    this->init_common_params();
    this->assign_printer_technology(ptAny);
    this->init_fff_params();
    this->init_extruder_option_keys();
    this->assign_printer_technology(ptFFF);
    this->init_sla_params();
    this->assign_printer_technology(ptSLA);
}

// Key lists first (last declared first), then the maps of the base.
PrintConfigDef::~PrintConfigDef() = default;

void PrintConfigDef::assign_printer_technology(PrinterTechnology technology)
{
    for (auto &[key, def] : this->options)
        if (def.printer_technology == ptUnknown)
            def.printer_technology = technology;
}

void PrintConfigDef::init_fff_params()
{
    // The order of the blocks fixes the serialization ordinals.
    this->add_plate_bridge_options();
    this->add_overhang_brim_cooling_options();
    this->add_surface_wall_extruder_options();
    this->add_filament_options();
    this->add_infill_acceleration_options();
    this->add_fuzzy_printer_gcode_options();
    this->add_ironing_machine_limit_options();
    this->add_printer_raft_retraction_options();
    this->add_seam_wipe_skirt_options();
    this->add_spiral_toolchange_support_options();
    this->add_temperature_prime_tower_wall_options();
    this->add_filament_retraction_overrides();
}

namespace {

// A nullable list holding the values of a plain list of the same type code;
// null when `source` is no such list.
template<typename Nullable>
ConfigOption *nullable_copy_of(const ConfigOption *source)
{
    if constexpr (std::is_base_of_v<ConfigOptionVectorBase, Nullable>) {
        using List = ConfigOptionVector<typename Nullable::value_type>;
        if (source == nullptr || source->type() != Nullable::static_type() || source->nullable())
            return nullptr;
        auto *copy = new Nullable();
        copy->values = static_cast<const List *>(source)->values;
        return copy;
    } else
        return nullptr; // only lists have nullable variants
}

} // namespace

// A filament preset may override each retraction setting of the printer: one
// nullable copy per source option, nil meaning "use the printer's value".
void PrintConfigDef::add_filament_retraction_overrides()
{
    static const char *const sources[] = {
        "retraction_length", "z_hop", "z_hop_types", "retract_lift_above", "retract_lift_below",
        "retract_lift_enforce", "retraction_speed", "deretraction_speed", "retract_restart_extra",
        "retraction_minimum_travel", "wipe_distance", "retract_when_changing_layer", "retract_on_top_layer",
        "wipe", "retract_before_wipe", "retract_after_wipe", "long_retractions_when_cut",
        "retraction_distances_when_cut",
    };
    static const char *const simple_level[] = {
        "retraction_length", "z_hop", "long_retractions_when_cut", "retraction_distances_when_cut",
    };

    for (const char *source_key : sources) {
        // Copy the source first: adding may not move map nodes, but the copy
        // keeps this independent of that.
        const ConfigOptionDef source = *this->get(source_key);
        ConfigOptionDef *def = this->add_nullable(std::string("filament_") + source_key, source.type);
        def->label = source.label;
        def->full_label = source.full_label;
        def->tooltip = source.tooltip;
        def->sidetext = source.sidetext;
        def->enum_keys_map = source.enum_keys_map;
        def->enum_labels = source.enum_labels;
        def->enum_values = source.enum_values;
        def->min = source.min;
        def->max = source.max;
        const bool simple = std::any_of(std::begin(simple_level), std::end(simple_level),
                                        [source_key](const char *k) { return std::string(k) == source_key; });
        def->mode = simple ? comSimple : comAdvanced;

        const ConfigOption *dflt = source.default_value.get();
        ConfigOption *copy = nullptr;
        if (source.type == coEnums) {
            // Nullable enum lists have no class of their own type code.
            if (dflt != nullptr && dflt->type() == coEnums && !dflt->nullable()) {
                auto *enums = new ConfigOptionEnumsGenericNullable(source.enum_keys_map);
                enums->values = static_cast<const ConfigOptionVector<int> *>(dflt)->values;
                copy = enums;
            }
        } else
            copy = dispatch_option_type(
                source.type, true, [dflt]<class C>(std::type_identity<C>) { return nullable_copy_of<C>(dflt); },
                []() -> ConfigOption * { return nullptr; });
        if (copy != nullptr)
            def->set_default_value(copy);
    }

    ConfigOptionDef *def = this->add("detect_narrow_internal_solid_infill", coBool);
    def->label = "Detect narrow internal solid infill";
    def->category = "Strength";
    def->tooltip = "This option will auto detect narrow internal solid infill area. If enabled, concentric pattern "
                   "will be used for the area to speed printing up. Otherwise, rectilinear pattern is used by "
                   "default.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(true));
}

void PrintConfigDef::init_extruder_option_keys()
{
    m_extruder_option_keys = {
        "nozzle_diameter", "enable_extruder", "min_layer_height", "max_layer_height", "extruder_offset",
        "retraction_length", "z_hop", "z_hop_types", "travel_slope", "retract_lift_above", "retract_lift_below",
        "retract_lift_enforce", "retraction_speed", "deretraction_speed", "retract_before_wipe",
        "retract_after_wipe", "retract_restart_extra", "retraction_minimum_travel", "wipe", "wipe_distance",
        "retract_when_changing_layer", "retract_on_top_layer", "retract_length_toolchange",
        "retract_restart_extra_toolchange", "extruder_colour", "default_filament_profile",
        "retraction_distances_when_cut", "long_retractions_when_cut",
    };
    // Sorted by byte order: applying a configuration finds retraction keys by
    // binary search.
    m_extruder_retract_keys = {
        "deretraction_speed", "long_retractions_when_cut", "retract_after_wipe", "retract_before_wipe",
        "retract_lift_above", "retract_lift_below", "retract_lift_enforce", "retract_on_top_layer",
        "retract_restart_extra", "retract_when_changing_layer", "retraction_distances_when_cut",
        "retraction_length", "retraction_minimum_travel", "retraction_speed", "travel_slope", "wipe",
        "wipe_distance", "z_hop", "z_hop_types",
    };
}

void PrintConfigDef::init_filament_option_keys()
{
    m_filament_option_keys = {
        "filament_diameter", "min_layer_height", "max_layer_height", "retraction_length", "z_hop", "z_hop_types",
        "retract_lift_above", "retract_lift_below", "retract_lift_enforce", "retraction_speed",
        "deretraction_speed", "retract_before_wipe", "retract_after_wipe", "retract_restart_extra",
        "retraction_minimum_travel", "wipe", "wipe_distance", "retract_when_changing_layer",
        "retract_on_top_layer", "retract_length_toolchange", "retract_restart_extra_toolchange",
        "filament_colour", "default_filament_profile", "retraction_distances_when_cut",
        "long_retractions_when_cut",
    };
    m_filament_retract_keys = {
        "deretraction_speed", "long_retractions_when_cut", "retract_after_wipe", "retract_before_wipe",
        "retract_lift_above", "retract_lift_below", "retract_lift_enforce", "retract_on_top_layer",
        "retract_restart_extra", "retract_when_changing_layer", "retraction_distances_when_cut",
        "retraction_length", "retraction_minimum_travel", "retraction_speed", "wipe", "wipe_distance", "z_hop",
        "z_hop_types",
    };
}

const PrintConfigDef &print_config_def_instance()
{
    static const PrintConfigDef table;
    return table;
}

const PrintConfigDef &print_config_def = print_config_def_instance();

} // namespace Kerfa
