#pragma once
// Encoders of the preview images in the G-code header: PNG, JPEG and QOI
// images (raw bytes the block writer wraps in base64), the RGB565 hex text of
// BTT/BIQU screens and the ColPic text of DIVO printers (NUL-terminated texts
// written as they are). Every encoder turns the image upright: the encoded
// top row is the last row of ThumbnailData::pixels.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/config/PrintConfigEnums.hpp"
#include "core/format/ThumbnailData.hpp"

namespace Kerfa::GCodeThumbnails {

// An encoded image. Owns `data` (malloc'd, freed on destruction). A null
// `data` or zero `size` means the image could not be encoded: the block
// writer skips it. For the two texts `size` may exceed the text, which ends
// at its zero byte.
struct CompressedImageBuffer
{
    CompressedImageBuffer() = default;
    CompressedImageBuffer(const CompressedImageBuffer &) = delete;
    CompressedImageBuffer &operator=(const CompressedImageBuffer &) = delete;
    virtual ~CompressedImageBuffer();
    // Names the comment block ("thumbnail", "thumbnail_JPG", ...).
    virtual std::string_view tag() const = 0;

    void *data = nullptr;
    size_t size = 0;
};

std::unique_ptr<CompressedImageBuffer> compress_thumbnail_png(const ThumbnailData &data);
std::unique_ptr<CompressedImageBuffer> compress_thumbnail_jpg(const ThumbnailData &data);
std::unique_ptr<CompressedImageBuffer> compress_thumbnail_qoi(const ThumbnailData &data);
std::unique_ptr<CompressedImageBuffer> compress_thumbnail_btt_tft(const ThumbnailData &data);
std::unique_ptr<CompressedImageBuffer> compress_thumbnail_colpic(const ThumbnailData &data);
// PNG for PNG and for any value outside the enumeration.
std::unique_ptr<CompressedImageBuffer> compress_thumbnail(const ThumbnailData &data, GCodeThumbnailsFormat format);

// Lower-case hexadecimal without prefix or leading zeros ("0" for zero).
std::string get_hex(uint32_t value);
// The text right-aligned in `width` characters, padded with `fill`; a longer text whole.
std::string rjust(std::string text, unsigned int width, char fill);

// Packs width x height RGB565 colours (row after row; changed in place only
// when the palette must be reduced to `colours_max`) into the ColPic text in
// `out`: a 32-byte header, the palette and run-length indices, as printable
// characters of 6 bits each, then a zero byte. Returns the text length, or 0
// when the text (or the header and palette) does not fit `out_size` bytes.
int ColPic_EncodeStr(uint16_t *colours, int width, int height, unsigned char *out, int out_size, int colours_max);

} // namespace Kerfa::GCodeThumbnails
