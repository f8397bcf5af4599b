// libFuzzer target: any byte string read as a G-code file's settings block
// (the commented block between its start and end tags, and the older form at
// the end of the text) loads or raises our error.
#include "FuzzInputFile.hpp"
#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static KerfaFuzz::InputFile file("input.gcode");
    const auto rule = Kerfa::ForwardCompatibilitySubstitutionRule::Enable;
    {
        Kerfa::DynamicPrintConfig config;
        try {
            config.load_from_gcode_file(file.write(data, size), rule);
        } catch (const Kerfa::Exception &) {
        }
    }
    {
        Kerfa::DynamicPrintConfig config;
        Kerfa::ConfigSubstitutionContext context(rule);
        const std::string text(reinterpret_cast<const char *>(data), size); // NUL-terminated copy
        try {
            Kerfa::ConfigBase::load_from_gcode_string_legacy(config, text.c_str(), context);
        } catch (const Kerfa::Exception &) {
        }
    }
    return 0;
}
