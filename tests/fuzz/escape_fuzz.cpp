// libFuzzer target: escaping then unescaping gives back the input, for one
// string and for a list (the input split at NUL bytes); unescaping any text
// never fails badly.
#include "core/utils/StringEscape.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);

    std::string single;
    if (!Kerfa::unescape_string_cstyle(Kerfa::escape_string_cstyle(text), single) || single != text)
        __builtin_trap();

    std::vector<std::string> items;
    for (size_t begin = 0;;) {
        const size_t end = text.find('\0', begin);
        items.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    std::vector<std::string> back;
    const std::string joined = Kerfa::escape_strings_cstyle(items);
    if (!Kerfa::unescape_strings_cstyle(joined, back) || back != items) {
        std::fprintf(stderr, "escape: %zu items joined as \"%s\" read back as %zu items\n", items.size(), joined.c_str(), back.size());
        __builtin_trap();
    }

    // Arbitrary text: only the documented outcomes (items appended, or false).
    std::vector<std::string> parsed;
    Kerfa::unescape_strings_cstyle(text, parsed);
    std::string unescaped;
    Kerfa::unescape_string_cstyle(text, unescaped);
    Kerfa::escape_ampersand(text);
    return 0;
}
