#pragma once
// The text setup of an embossed text part: the font style and the text.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace Kerfa {

// How a text is set in its font. Gaps are in font design units, the size in
// millimetres.
struct FontProp
{
    enum class HorizontalAlign : int { left = 0, center = 1, right = 2 };
    enum class VerticalAlign : int { top = 0, middle = 1, bottom = 2 };

    std::optional<int32_t>  char_gap;            // extra advance between characters
    std::optional<int32_t>  line_gap;            // extra distance between lines
    std::optional<float>    boldness;            // outline offset; absent: none
    std::optional<float>    skew;                // x grows by skew * y; absent: none
    std::optional<uint32_t> collection_number;   // font inside a collection; absent: 0
    bool per_glyph = false;                      // letters placed one by one
    std::pair<HorizontalAlign, VerticalAlign> align{ HorizontalAlign::center, VerticalAlign::middle };
    float size_in_mm = 10.f;                     // height of the em square

    // The system font chosen, as the font dialog describes it.
    std::optional<std::string> family;
    std::optional<std::string> face_name;
    std::optional<std::string> style;
    std::optional<std::string> weight;

    bool operator==(const FontProp &) const = default;
};

struct EmbossStyle
{
    // What `path` holds: a font file, or a toolkit font description of one
    // platform. Stored as a number, so values outside the list can occur.
    enum class Type : int { file_path = 0, windows_descriptor = 1, linux_descriptor = 2, macos_descriptor = 3 };

    std::string name;
    std::string path;
    Type type = Type::file_path;
    FontProp prop;

    bool operator==(const EmbossStyle &) const = default;
};

struct TextConfiguration
{
    EmbossStyle style;
    std::string text = "None";   // UTF-8

    bool operator==(const TextConfiguration &) const = default;
};

} // namespace Kerfa
