#include "core/gcode/GCodeTags.hpp"

#include "core/gcode/GCodeReader.hpp"
#include "core/utils/LocalesUtils.hpp"

namespace Kerfa::GCodeTags {

namespace {

// Calls `on_match(comment)` for every reserved tag a whole-line comment starts
// with; `on_match` returns false to stop the reading.
template<class OnMatch>
bool scan_reserved(const std::string &gcode, OnMatch &&on_match)
{
    bool found = false;
    GCodeReader parser;
    parser.parse_buffer(gcode, [&](GCodeReader &reader, const GCodeReader::GCodeLine &line) {
        const std::string_view raw = line.raw();
        if (raw.size() < 3 || raw.front() != ';')
            return;
        const std::string_view comment = raw.substr(1);
        for (std::string_view tag : Reserved_Tags_compatible) {
            if (comment.starts_with(tag)) {
                found = true;
                if (!on_match(comment)) {
                    reader.quit_parsing();
                    return;
                }
            }
        }
    });
    return found;
}

} // namespace

bool contains_reserved_tags(const std::string &gcode, unsigned int max_count, std::vector<std::string> &found_tags)
{
    CNumericLocalesSetter locales_setter;
    const size_t limit = std::max(1u, max_count);
    size_t count = 0;
    return scan_reserved(gcode, [&](std::string_view comment) {
        found_tags.emplace_back(comment);
        return ++count < limit;
    });
}

bool contains_reserved_tag(const std::string &gcode, std::string &found_tag)
{
    return scan_reserved(gcode, [&](std::string_view comment) {
        found_tag = std::string(comment);
        return false;
    });
}

} // namespace Kerfa::GCodeTags
