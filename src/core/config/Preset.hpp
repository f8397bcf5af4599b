#pragma once
// One preset: a named configuration of one kind (process, filament,
// machine). The record sits this low because project files embed presets
// and read them back; the collections that manage presets live above.

#include <memory>
#include <string>

#include "core/config/PrintConfig.hpp"
#include "core/utils/Semver.hpp"

namespace Kerfa {

class Preset
{
public:
    enum Type : int {
        TYPE_INVALID = 0,
        TYPE_PRINT = 1,
        TYPE_SLA_PRINT = 2,
        TYPE_FILAMENT = 3,
        TYPE_SLA_MATERIAL = 4,
        TYPE_PRINTER = 5,
        TYPE_COUNT = 6,
        TYPE_PHYSICAL_PRINTER = 7,
        TYPE_PLATE = 8,
        TYPE_MODEL = 9,
    };

    Preset(Type type, const std::string &name, bool is_default = false)
        : type(type), name(name), is_default(is_default)
    {}

    // "process", "filament", "machine", "physical_printer", else "invalid".
    static std::string get_type_string(Type type);

    Type type = TYPE_INVALID;
    std::string name;
    std::string file;
    bool is_default = false;
    bool is_external = false;
    bool is_system = false;
    bool is_visible = true;
    bool is_dirty = false;
    bool is_compatible = true;
    bool is_project_embedded = false;
    bool loaded = false;
    DynamicPrintConfig config;
    Semver version = Semver::zero();
    // Values replaced while the preset was loaded; null when none were.
    std::unique_ptr<ConfigSubstitutions> loading_substitutions;
};

} // namespace Kerfa
