#pragma once
// Filament temperature classes and nozzle hardness: the tables behind the
// Print statics of the same subject, and their readers.

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Kerfa {

// Passed around as int.
enum class FilamentTempType : int {
    HighTemp          = 0,
    LowTemp           = 1,
    HighLowCompatible = 2,
    Undefined         = 3,
};

// Class key ("high_temp_filament", "low_temp_filament",
// "high_low_compatible_filament") to filament_type names.
using FilamentTempClasses = std::unordered_map<std::string, std::unordered_set<std::string>>;
// Nozzle type name to hardness (HRC).
using NozzleHardness = std::map<std::string, int>;

FilamentTempClasses builtin_filament_temp_classes();
NozzleHardness builtin_nozzle_hardness();

// Read a whole table from a file of the resources' info folder. Never throw
// and never return a partly read table: a file that is missing, does not
// parse or has another shape gives the built-in table and an error in the
// log; `used_fallback`, when given, tells which happened.
FilamentTempClasses read_filament_temp_classes(const std::string &path, bool *used_fallback = nullptr);
NozzleHardness read_nozzle_hardness(const std::string &path, bool *used_fallback = nullptr);

// The class of a name in `classes`; the compatible class wins over the others.
FilamentTempType filament_temp_type(const FilamentTempClasses &classes, const std::string &filament_type);

} // namespace Kerfa
