#pragma once
// The `thumbnails` option: a comma-separated list of "WxH/EXT" entries naming
// the preview images written into G-code. Parsing and its error texts, shared
// by the G-code export, the settings page and the legacy conversion of
// configurations.

#include "core/config/PrintConfigEnums.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/utils/EnumBitmask.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Kerfa {

class ConfigBase;

namespace GCodeThumbnails {

enum class ThumbnailError : int {
    InvalidFormat = 1,    // an entry without width or height
    OutOfRange = 2,       // a size not strictly between 0 and 1000 pixels
    InvalidExtension = 4, // an extension that names no thumbnail format
};
using ThumbnailErrors = enum_bitmask<ThumbnailError>;

// (format, (width, height) in pixels), in the order of the text.
using ThumbnailsList = std::vector<std::pair<GCodeThumbnailsFormat, Vec2d>>;

// Parses a thumbnail list. Entries with a missing or out-of-range size are
// dropped; an unknown extension keeps the entry as PNG. `default_ext` stands
// for entries without "/EXT" ("PNG" when empty). Never throws on bad text.
std::pair<ThumbnailsList, ThumbnailErrors> make_and_check_thumbnail_list(const std::string &text,
                                                                         std::string_view default_ext = {});
// The option "thumbnails" of a configuration with the default "PNG"; an
// empty list and no error when the option is absent or not a string.
std::pair<ThumbnailsList, ThumbnailErrors> make_and_check_thumbnail_list(const ConfigBase &config);

// One line per error bit, each starting with "\n - "; empty when none is set.
std::string get_error_string(const ThumbnailErrors &errors);

} // namespace GCodeThumbnails
} // namespace Kerfa
