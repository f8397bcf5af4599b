#include "core/config/GCodeThumbnails.hpp"

#include "core/config/Config.hpp"
#include "core/utils/NumberParse.hpp"

#include <boost/format.hpp>

#include <cctype>
#include <cmath>

namespace Kerfa::GCodeThumbnails {

namespace {

// The longest leading decimal number of `text` after white space (exponent
// allowed, locale ignored); 0 when there is none. Words such as "inf" or
// "nan" are not numbers here.
double leading_number(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    size_t start = i;
    if (i < text.size() && text[i] == '+')
        start = ++i;
    else if (i < text.size() && text[i] == '-')
        ++i;
    if (i >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'))
        return 0.;
    double value = 0.;
    // A magnitude beyond double is no size either.
    return parse_number(text.substr(start), value) != 0 && std::isfinite(value) ? value : 0.;
}

} // namespace

std::pair<ThumbnailsList, ThumbnailErrors> make_and_check_thumbnail_list(const std::string &text, std::string_view default_ext)
{
    ThumbnailsList list;
    ThumbnailErrors errors;
    if (text.empty())
        return {list, errors};
    const std::string_view fallback_ext = default_ext.empty() ? std::string_view("PNG") : default_ext;

    std::string_view rest(text);
    while (!rest.empty()) {
        // A trailing separator adds no piece; a leading or doubled one gives
        // an empty piece, which is an error below.
        const size_t comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);

        const size_t x = piece.find('x');
        const std::string_view width_text = piece.substr(0, x);
        if (width_text.empty() || x == std::string_view::npos || x + 1 >= piece.size()) {
            errors |= ThumbnailError::InvalidFormat;
            continue;
        }
        const std::string_view after_x = piece.substr(x + 1);
        const size_t slash = after_x.find('/');
        const std::string_view height_text = after_x.substr(0, slash);
        if (height_text.empty()) {
            errors |= ThumbnailError::InvalidFormat;
            continue;
        }
        const double width = leading_number(width_text);
        const double height = leading_number(height_text);
        // Written so that a NaN fails too.
        if (!(width > 0. && width < 1000. && height > 0. && height < 1000.)) {
            errors |= ThumbnailError::OutOfRange;
            continue;
        }

        std::string_view ext_text;
        if (slash != std::string_view::npos) {
            const std::string_view after_slash = after_x.substr(slash + 1);
            ext_text = after_slash.substr(0, after_slash.find('/'));
        }
        if (ext_text.empty())
            ext_text = fallback_ext;
        std::string ext(ext_text);
        for (char &c : ext)
            c = char(std::toupper(static_cast<unsigned char>(c)));

        GCodeThumbnailsFormat format = gtfPNG;
        if (!enum_from_name(ext, format)) {
            errors |= ThumbnailError::InvalidExtension;
            format = gtfPNG;
        }
        list.emplace_back(format, Vec2d(width, height));
    }
    return {list, errors};
}

std::pair<ThumbnailsList, ThumbnailErrors> make_and_check_thumbnail_list(const ConfigBase &config)
{
    if (const auto *opt = config.option<ConfigOptionString>("thumbnails"))
        return make_and_check_thumbnail_list(opt->value, "PNG");
    return {};
}

std::string get_error_string(const ThumbnailErrors &errors)
{
    std::string out;
    if (errors.has(ThumbnailError::InvalidFormat))
        out += "\n - " + (boost::format("Invalid input format. Expected vector of dimensions in the following format: \"%1%\"") %
                          "XxY/EXT, XxY/EXT, ...")
                             .str();
    if (errors.has(ThumbnailError::OutOfRange))
        out += "\n - Input value is out of range";
    if (errors.has(ThumbnailError::InvalidExtension))
        out += "\n - Some extension in the input is invalid";
    return out;
}

} // namespace Kerfa::GCodeThumbnails
