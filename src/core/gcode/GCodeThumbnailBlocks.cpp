// Preview images in the G-code file: for every entry of the `thumbnails`
// option an image rendered by the caller, compressed and written as comment
// text (base64 blocks, the BTT/BIQU hex text, ColPic lines), then the images
// of the units of a copy or mirror print mode.

#include "core/gcode/GCode.hpp"

#include "core/Exception.hpp"
#include "core/config/GCodeThumbnails.hpp"
#include "core/format/ThumbnailData.hpp"
#include "core/gcode/Thumbnails.hpp"
#include "core/print/Print.hpp"

#include <boost/beast/core/detail/base64.hpp>

#include <cstdint>
#include <cstring>

namespace Kerfa {

namespace {

struct ThumbnailWriter
{
    GCode::GCodeOutputStream &file;
    const Print &print;
    uint16_t written = 0;
    bool first_colpic = true;

    void write(GCodeThumbnailsFormat format, const ThumbnailData &image, size_t count, const std::string &name,
               int number)
    {
        if (!image.is_valid())
            return;
        const std::unique_ptr<GCodeThumbnails::CompressedImageBuffer> compressed =
            GCodeThumbnails::compress_thumbnail(image, format);
        if (!compressed || compressed->data == nullptr || compressed->size == 0)
            return;
        const char *data = static_cast<const char *>(compressed->data);
        const std::string tag(compressed->tag());
        if (format == gtfColPic) {
            const std::string text(data, strnlen(data, compressed->size));
            file.write_format(first_colpic ? "\n\n;gimage:%s\n\n" : "\n\n;simage:%s\n\n", text.c_str());
            first_colpic = false;
        } else if (format == gtfBTT_TFT) {
            file.write(";" + GCodeThumbnails::rjust(GCodeThumbnails::get_hex(image.width), 4, '0') +
                       GCodeThumbnails::rjust(GCodeThumbnails::get_hex(image.height), 4, '0') + "\r\n");
            file.write(std::string(data, strnlen(data, compressed->size)));
            if (count - 1 == written)
                file.write("; bigtree thumbnail end\r\n\r\n");
        } else {
            namespace b64 = boost::beast::detail::base64;
            std::string encoded(b64::encoded_size(compressed->size), '\0');
            encoded.resize(b64::encode(encoded.data(), compressed->data, compressed->size));
            file.write("; THUMBNAIL_BLOCK_START\n");
            if (name.empty())
                file.write_format("\n;\n; %s begin %dx%d %d\n", tag.c_str(), int(image.width), int(image.height),
                                  int(encoded.size()));
            else
                file.write_format("\n;\n; %s begin %dx%d %d %s %d\n", tag.c_str(), int(image.width), int(image.height),
                                  int(encoded.size()), name.c_str(), number);
            constexpr size_t line_length = 78;
            for (size_t i = 0; i < encoded.size(); i += line_length)
                file.write("; " + encoded.substr(i, line_length) + "\n");
            file.write_format("; %s end\n", tag.c_str());
            file.write("; THUMBNAIL_BLOCK_END\n\n");
        }
        print.throw_if_canceled();
    }
};

} // namespace

void GCode::write_thumbnails(const Print &print, GCodeOutputStream &file, const ThumbnailsGeneratorCallback &thumbnail_cb,
                             const UnitThumbnailsGeneratorCallback &unit_thumbnail_cb)
{
    if (!thumbnail_cb)
        return;
    const auto [list, errors] = GCodeThumbnails::make_and_check_thumbnail_list(print.full_print_config());
    if (errors.any())
        throw ExportError("Invalid thumbnails value:" + GCodeThumbnails::get_error_string(errors));
    if (list.empty())
        return;

    ThumbnailWriter writer{file, print};
    for (const auto &[format, size] : list) {
        ThumbnailsParams params;
        params.sizes = {size};
        params.printable_only = true;
        params.parts_only = true;
        params.show_bed = true;
        params.transparent_background = true;
        params.mirror = false;
        params.topfront_view = false;
        params.global_render = true;
        params.plate_id = print.get_plate_index();
        for (const ThumbnailData &image : thumbnail_cb(params))
            writer.write(format, image, list.size(), std::string(), 0);
        ++writer.written;
    }
    // Callers give both callbacks or neither; a missing unit callback is
    // skipped rather than called.
    if (!unit_thumbnail_cb)
        return;
    for (const UnitThumbnailData &unit : unit_thumbnail_cb(print.get_plate_index())) {
        writer.write(gtfPNG, unit.data, 1, unit.name, unit.number);
        ++writer.written;
    }
}

} // namespace Kerfa
