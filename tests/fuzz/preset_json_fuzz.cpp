// libFuzzer target: any byte string read as a preset JSON file loads or is
// refused with a reason; every option it set can be written back as text.
#include "FuzzInputFile.hpp"
#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static KerfaFuzz::InputFile file("input.json");
    const std::string &path = file.write(data, size);
    Kerfa::DynamicPrintConfig config;
    Kerfa::ConfigSubstitutionContext context(Kerfa::ForwardCompatibilitySubstitutionRule::Enable);
    std::map<std::string, std::string> key_values;
    std::string reason;
    try {
        if (config.load_from_json(path, context, true, key_values, reason) != 0) {
            if (reason.empty())
                __builtin_trap();
            return 0;
        }
    } catch (const Kerfa::Exception &) {
        return 0;
    }
    for (const std::string &key : config.keys())
        (void)config.optptr(key)->serialize();
    return 0;
}
