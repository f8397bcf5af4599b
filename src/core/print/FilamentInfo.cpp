#include "core/print/FilamentInfo.hpp"

#include "core/print/Print.hpp"
#include "core/utils/Dirs.hpp"
#include "core/utils/I18N.hpp"

#include <boost/log/trivial.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace Kerfa {

namespace {

constexpr const char *HighTempKey   = "high_temp_filament";
constexpr const char *LowTempKey    = "low_temp_filament";
constexpr const char *CompatibleKey = "high_low_compatible_filament";

// Parses the file; a missing or unreadable file fails as a parse error does.
nlohmann::json parse_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open the file");
    return nlohmann::json::parse(in);
}

std::string info_path(const char *file_name)
{
    // Without a resources folder there is no file to read; a relative "info"
    // would be looked up in whatever the working folder happens to be.
    if (resources_dir().empty())
        return std::string();
    return (std::filesystem::path(resources_dir()) / "info" / file_name).string();
}

template<class Table, class Read>
Table read_or_builtin(const char *who, const std::string &path, Table (*builtin)(), Read read, bool *used_fallback)
{
    if (used_fallback != nullptr)
        *used_fallback = true;
    try {
        if (path.empty())
            throw std::runtime_error("no resources folder is set");
        Table table = read(parse_file(path));
        if (used_fallback != nullptr)
            *used_fallback = false;
        return table;
    } catch (const nlohmann::json::parse_error &e) {
        BOOST_LOG_TRIVIAL(error) << who << ": parse " << path << " got a nlohmann::detail::parse_error, reason = " << e.what();
    } catch (const std::exception &e) {
        BOOST_LOG_TRIVIAL(error) << who << ": cannot use " << path << ", reason = " << e.what() << "; using the built-in table";
    }
    return builtin();
}

FilamentTempClasses read_classes(const nlohmann::json &doc)
{
    if (!doc.is_object())
        throw std::runtime_error("the root is not an object");
    FilamentTempClasses out;
    for (const char *key : { HighTempKey, LowTempKey, CompatibleKey }) {
        const auto it = doc.find(key);
        if (it == doc.end())
            throw std::runtime_error(std::string("the member \"") + key + "\" is missing");
        // Throws a type error unless it is an array of strings.
        out[key] = it->get<std::unordered_set<std::string>>();
    }
    return out;
}

NozzleHardness read_hardness(const nlohmann::json &doc)
{
    if (!doc.is_object())
        throw std::runtime_error("the root is not an object");
    const auto it = doc.find("nozzle_hrc");
    if (it == doc.end() || !it->is_object())
        throw std::runtime_error("\"nozzle_hrc\" is missing or not an object");
    NozzleHardness out;
    for (const auto &[name, value] : it->items()) {
        if (!value.is_number_integer())
            throw std::runtime_error("the hardness of \"" + name + "\" is not an integer");
        out[name] = value.get<int>();
    }
    return out;
}

// Filled once, then only read, from any thread.
const FilamentTempClasses &temp_classes()
{
    static std::once_flag once;
    static FilamentTempClasses table;
    std::call_once(once, [] { table = read_filament_temp_classes(info_path("filament_info.json")); });
    return table;
}

const NozzleHardness &nozzle_hardness()
{
    static std::once_flag once;
    static NozzleHardness table;
    std::call_once(once, [] { table = read_nozzle_hardness(info_path("nozzle_info.json")); });
    return table;
}

const char *nozzle_type_name(NozzleType type)
{
    switch (type) {
    case nztUndefine: return "undefine";
    case nztHardenedSteel: return "hardened_steel";
    case nztStainlessSteel: return "stainless_steel";
    case nztBrass: return "brass";
    }
    return "";
}

} // namespace

FilamentTempClasses builtin_filament_temp_classes()
{
    return {
        { HighTempKey,
          { "ABS", "ASA", "PC", "PA", "PA-CF", "PA-GF", "PA6-CF", "PET-CF", "PPS", "PPS-CF", "PPA-GF", "PPA-CF", "ABS-Aero",
            "ABS-GF" } },
        { LowTempKey, { "PLA", "TPU", "PLA-CF", "PLA-AERO", "PVA", "BVOH", "SBS" } },
        { CompatibleKey, { "HIPS", "PETG", "PCTG", "PE", "PP", "EVA", "PE-CF", "PP-CF", "PP-GF", "PHA" } },
    };
}

NozzleHardness builtin_nozzle_hardness()
{
    return { { "hardened_steel", 55 }, { "stainless_steel", 20 }, { "brass", 2 }, { "undefine", 0 } };
}

FilamentTempClasses read_filament_temp_classes(const std::string &path, bool *used_fallback)
{
    return read_or_builtin<FilamentTempClasses>("get_filament_temp_type", path, &builtin_filament_temp_classes,
                                                read_classes, used_fallback);
}

NozzleHardness read_nozzle_hardness(const std::string &path, bool *used_fallback)
{
    return read_or_builtin<NozzleHardness>("get_hrc_by_nozzle_type", path, &builtin_nozzle_hardness, read_hardness,
                                           used_fallback);
}

FilamentTempType filament_temp_type(const FilamentTempClasses &classes, const std::string &filament_type)
{
    auto in = [&](const char *key) {
        const auto it = classes.find(key);
        return it != classes.end() && it->second.count(filament_type) > 0;
    };
    if (in(CompatibleKey))
        return FilamentTempType::HighLowCompatible;
    if (in(HighTempKey))
        return FilamentTempType::HighTemp;
    if (in(LowTempKey))
        return FilamentTempType::LowTemp;
    return FilamentTempType::Undefined;
}

int Print::get_filament_temp_type(const std::string &filament_type)
{
    return int(filament_temp_type(temp_classes(), filament_type));
}

bool Print::is_filaments_compatible(const std::vector<int> &filament_types)
{
    bool high = false, low = false;
    for (int type : filament_types) {
        high |= type == int(FilamentTempType::HighTemp);
        low |= type == int(FilamentTempType::LowTemp);
    }
    return !(high && low);
}

bool Print::check_multi_filaments_compatibility(const std::vector<std::string> &filament_types)
{
    std::vector<int> types;
    types.reserve(filament_types.size());
    for (const std::string &name : filament_types)
        types.push_back(get_filament_temp_type(name));
    return is_filaments_compatible(types);
}

int Print::get_compatible_filament_type(const std::set<int> &filament_types)
{
    const bool high = filament_types.count(int(FilamentTempType::HighTemp)) > 0;
    const bool low  = filament_types.count(int(FilamentTempType::LowTemp)) > 0;
    if (high && !low)
        return int(FilamentTempType::HighTemp);
    if (low && !high)
        return int(FilamentTempType::LowTemp);
    return int(FilamentTempType::HighLowCompatible);
}

StringObjectException Print::check_multi_filament_valid(const Print &print)
{
    const ConfigOptionStrings &types = print.config().filament_type;
    std::vector<std::string> names;
    for (unsigned int extruder : print.extruders(false))
        names.push_back(types.values.empty() ? std::string() : types.get_at(extruder));
    StringObjectException out;
    if (!check_multi_filaments_compatibility(names))
        out.text = I18N::translate("Can not print multiple filaments which have large difference of temperature together. "
                                   "Otherwise, the extruder and nozzle may be blocked or damaged during printing");
    return out;
}

int Print::get_hrc_by_nozzle_type(const NozzleType &type)
{
    const NozzleHardness &table = nozzle_hardness();
    const auto it = table.find(nozzle_type_name(type));
    return it == table.end() ? 0 : it->second;
}

} // namespace Kerfa
