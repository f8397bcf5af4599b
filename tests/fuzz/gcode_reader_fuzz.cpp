// libFuzzer target: any text splits into lines without terminators, setting
// an axis on a parsed line leaves a raw text that parses back with that axis
// present, and the analyser reads any text without a negative time estimate.
#include "core/gcode/GCodeProcessor.hpp"
#include "core/gcode/GCodeReader.hpp"
#include "core/gcode/GCodeTags.hpp"

#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    Kerfa::GCodeReader reader;
    reader.parse_buffer(text, [](Kerfa::GCodeReader &, const Kerfa::GCodeReader::GCodeLine &line) {
        const std::string &raw = line.raw();
        if (raw.find('\n') != std::string::npos || raw.find('\r') != std::string::npos)
            __builtin_trap();
        float v;
        line.has_value('X', v);
        if (raw.find(';') != std::string::npos || raw.find('\0') != std::string::npos)
            return;
        Kerfa::GCodeReader::GCodeLine edited = line;
        edited.set(Kerfa::Z, 1.5f, 3);
        Kerfa::GCodeReader again;
        bool has_z = false;
        again.parse_buffer(edited.raw(), [&](Kerfa::GCodeReader &, const Kerfa::GCodeReader::GCodeLine &l) {
            has_z = has_z || l.has_z();
        });
        if (!has_z && !edited.cmd().empty() && edited.cmd().find('Z') == std::string_view::npos) {
            std::fprintf(stderr, "gcode: \"%s\" lost its Z word\n", edited.raw().c_str());
            __builtin_trap();
        }
    });
    std::vector<std::string> found;
    Kerfa::GCodeTags::contains_reserved_tags(text, 5, found);
    if (found.size() > 5)
        __builtin_trap();

    Kerfa::GCodeProcessor processor;
    Kerfa::PrintConfig config;
    processor.apply_config(config);
    processor.enable_stealth_time_estimator(true);
    processor.process_buffer(text);
    processor.finalize(false);
    const float time = processor.get_time(Kerfa::PrintEstimatedStatistics::ETimeMode::Normal);
    if (time < 0.f)
        __builtin_trap();
    return 0;
}
