#include "Preset.hpp"

namespace Kerfa {

std::string Preset::get_type_string(Type type)
{
    switch (type) {
    case TYPE_PRINT: return "process";
    case TYPE_FILAMENT: return "filament";
    case TYPE_PRINTER: return "machine";
    case TYPE_PHYSICAL_PRINTER: return "physical_printer";
    default: return "invalid";
    }
}

} // namespace Kerfa
