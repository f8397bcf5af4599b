#pragma once
// The print option table: the definition (type, default, limits, unit, user
// level, category, label, tooltip, enum values) of every printer, filament,
// process and resin option. Presets, project files, the G-code configuration
// block, the settings pages and the static option groups resolve keys here.
//
// Built once, then read-only: any thread may read it without locks.

#include "core/config/Config.hpp"
#include "core/config/PrintConfigEnums.hpp"

#include <string>
#include <vector>

namespace Kerfa {

class DynamicPrintConfig;

class PrintConfigDef : public ConfigDef
{
public:
    // Builds the whole table: common options (technology "any"), the
    // fused-filament options and the extruder key lists (FFF), then the resin
    // options (SLA). Throws only on memory exhaustion.
    PrintConfigDef();
    ~PrintConfigDef();

    PrintConfigDef(const PrintConfigDef &) = delete;
    PrintConfigDef &operator=(const PrintConfigDef &) = delete;

    // Keys of the options that hold one value per extruder, in a fixed order.
    const std::vector<std::string> &extruder_option_keys() const { return m_extruder_option_keys; }
    // The retraction subset of them, sorted by byte order for binary search.
    const std::vector<std::string> &extruder_retract_keys() const { return m_extruder_retract_keys; }
    // Per-filament-slot keys. Empty unless init_filament_option_keys() ran:
    // the construction never runs it, because resizing most of these keys to
    // the filament count would change a configuration's extruder dimension.
    const std::vector<std::string> &filament_option_keys() const { return m_filament_option_keys; }
    const std::vector<std::string> &filament_retract_keys() const { return m_filament_retract_keys; }

    // Fills the two filament key lists (25 and 18 keys); not part of construction.
    void init_filament_option_keys();

    // Rewrites a key and its text value read from a file, written by an older
    // version or a related program, into the current form. An emptied key
    // tells the reader to drop the pair (obsolete or unknown keys). Never
    // throws; any thread.
    static void handle_legacy(t_config_option_key &opt_key, std::string &value);
    // Converts options of a whole loaded configuration that depend on each
    // other. Throws BadOptionValueException for an unusable thumbnail list and
    // then leaves the configuration unchanged.
    static void handle_legacy_composite(DynamicPrintConfig &config);

private:
    void init_common_params();
    void init_fff_params();
    void init_extruder_option_keys();
    void init_sla_params();

    // The fused-filament options, block by block, in the order they are added.
    void add_plate_bridge_options();
    void add_overhang_brim_cooling_options();
    void add_surface_wall_extruder_options();
    void add_filament_options();
    void add_infill_acceleration_options();
    void add_fuzzy_printer_gcode_options();
    void add_ironing_machine_limit_options();
    void add_printer_raft_retraction_options();
    void add_seam_wipe_skirt_options();
    void add_spiral_toolchange_support_options();
    void add_temperature_prime_tower_wall_options();
    void add_filament_retraction_overrides();

    // Gives every definition still without a technology the one passed.
    void assign_printer_technology(PrinterTechnology technology);

    std::vector<std::string> m_extruder_option_keys;
    std::vector<std::string> m_extruder_retract_keys;
    std::vector<std::string> m_filament_option_keys;
    std::vector<std::string> m_filament_retract_keys;
};

// The one print option table, built on first use (thread-safe) and kept until
// exit. Code that runs during static initialisation must call this function;
// everything else may use the reference below.
const PrintConfigDef &print_config_def_instance();

extern const PrintConfigDef &print_config_def;

} // namespace Kerfa
