#include "core/gcode/Thumbnails.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <jpeglib.h>

// The one unit that holds the QOI library's implementation.
#define QOI_IMPLEMENTATION
#include <qoi.h>

#include "core/utils/PNG.hpp"

namespace Kerfa::GCodeThumbnails {

CompressedImageBuffer::~CompressedImageBuffer() { std::free(data); }

namespace {

struct CompressedPNG : CompressedImageBuffer
{
    std::string_view tag() const override { return "thumbnail"; }
};
struct CompressedJPG : CompressedImageBuffer
{
    std::string_view tag() const override { return "thumbnail_JPG"; }
};
struct CompressedQOI : CompressedImageBuffer
{
    std::string_view tag() const override { return "thumbnail_QOI"; }
};
struct CompressedBIQU : CompressedImageBuffer
{
    std::string_view tag() const override { return "thumbnail_BIQU"; }
};
struct CompressedColPic : CompressedImageBuffer
{
    std::string_view tag() const override { return "thumbnail_DIVO"; }
};

// The pixels with the row order reversed (top row first); empty for an
// image whose buffer does not match its size.
std::vector<unsigned char> upright_rows(const ThumbnailData &data)
{
    std::vector<unsigned char> rows;
    if (!data.is_valid())
        return rows;
    const size_t row_size = size_t(data.width) * 4;
    rows.resize(data.pixels.size());
    for (size_t y = 0; y < data.height; ++y)
        std::memcpy(rows.data() + (data.height - 1 - y) * row_size, data.pixels.data() + y * row_size, row_size);
    return rows;
}

void *malloc_copy(const void *bytes, size_t size)
{
    void *copy = std::malloc(size);
    if (copy)
        std::memcpy(copy, bytes, size);
    return copy;
}

// libjpeg's default error handler ends the process: jump back instead.
struct JpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpeg_error_exit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

// Plain C data only between setjmp and longjmp. Returns false on failure.
bool encode_jpeg(unsigned char **rows, unsigned int width, unsigned int height, unsigned char **out, unsigned long *out_size)
{
    jpeg_compress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_error_exit;
    *out = nullptr;
    *out_size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, out_size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    jpeg_write_scanlines(&cinfo, rows, height);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// RGB565 of a pixel.
uint16_t rgb565(unsigned r, unsigned g, unsigned b) { return uint16_t((r / 8) * 2048 + (g / 4) * 32 + b / 8); }

} // namespace

std::unique_ptr<CompressedImageBuffer> compress_thumbnail_png(const ThumbnailData &data)
{
    auto out = std::make_unique<CompressedPNG>();
    std::string png_bytes;
    if (data.is_valid() && png::encode_rgba_to_png(data.pixels.data(), data.width, data.height, png_bytes, true, 6) &&
        !png_bytes.empty()) {
        out->data = malloc_copy(png_bytes.data(), png_bytes.size());
        out->size = out->data ? png_bytes.size() : 0;
    }
    return out;
}

std::unique_ptr<CompressedImageBuffer> compress_thumbnail_jpg(const ThumbnailData &data)
{
    auto out = std::make_unique<CompressedJPG>();
    std::vector<unsigned char> rgba = upright_rows(data);
    if (rgba.empty())
        return out;
    std::vector<unsigned char *> rows(data.height);
    for (size_t y = 0; y < data.height; ++y)
        rows[y] = rgba.data() + y * size_t(data.width) * 4;
    unsigned char *jpeg = nullptr;
    unsigned long jpeg_size = 0;
    const bool ok = encode_jpeg(rows.data(), data.width, data.height, &jpeg, &jpeg_size);
    if (ok && jpeg && jpeg_size > 0) {
        out->data = malloc_copy(jpeg, jpeg_size);
        out->size = out->data ? size_t(jpeg_size) : 0;
    }
    std::free(jpeg);
    return out;
}

std::unique_ptr<CompressedImageBuffer> compress_thumbnail_qoi(const ThumbnailData &data)
{
    auto out = std::make_unique<CompressedQOI>();
    const std::vector<unsigned char> rgba = upright_rows(data);
    if (rgba.empty())
        return out;
    qoi_desc desc;
    desc.width = data.width;
    desc.height = data.height;
    desc.channels = 4;
    desc.colorspace = QOI_SRGB;
    int length = 0;
    void *encoded = qoi_encode(rgba.data(), &desc, &length);
    if (encoded && length > 0) {
        out->data = encoded;
        out->size = size_t(length);
    } else {
        std::free(encoded);
    }
    return out;
}

std::unique_ptr<CompressedImageBuffer> compress_thumbnail_btt_tft(const ThumbnailData &data)
{
    auto out = std::make_unique<CompressedBIQU>();
    const std::vector<unsigned char> rgba = upright_rows(data);
    if (rgba.empty())
        return out;
    const size_t w = data.width, h = data.height;
    const size_t size = h * (4 * w + 4) + 1;
    std::string text;
    text.reserve(size);
    for (size_t y = 0; y < h; ++y) {
        text += ';';
        for (size_t x = 0; x < w; ++x) {
            const unsigned char *p = rgba.data() + (y * w + x) * 4;
            const unsigned a = p[3];
            // Colour premultiplied by its alpha.
            const unsigned r = (a * p[0] / 255) / 8, g = (a * p[1] / 255) / 4, b = (a * p[2] / 255) / 8;
            std::string hex = rjust(get_hex(r * 2048 + g * 32 + b), 4, '0');
            // The screens show these near-black values as noise.
            if (hex == "0020" || hex == "0841" || hex == "0861")
                hex = "0000";
            text += hex;
        }
        text += "\r\n";
    }
    void *buffer = std::calloc(size, 1);
    if (!buffer)
        return out;
    std::memcpy(buffer, text.data(), text.size());
    out->data = buffer;
    out->size = size;
    return out;
}

std::unique_ptr<CompressedImageBuffer> compress_thumbnail_colpic(const ThumbnailData &data)
{
    auto out = std::make_unique<CompressedColPic>();
    if (!data.is_valid())
        return out;
    constexpr unsigned MAX_SIDE = 512;
    unsigned w = data.width, h = data.height;
    if (w > MAX_SIDE || h > MAX_SIDE) {
        const double ratio = double(w) / double(h);
        if (ratio > 1.) {
            h = unsigned(MAX_SIDE / ratio);
            w = MAX_SIDE;
        } else {
            w = unsigned(ratio * MAX_SIDE);
            h = MAX_SIDE;
        }
    }
    // A side reduced to nothing: no pixels, no thumbnail.
    if (w == 0 || h == 0)
        return out;
    const size_t n = size_t(w) * h;
    std::vector<uint16_t> colours(n);
    for (size_t y = 0; y < h; ++y) {
        // Nearest source pixel when the image was reduced.
        const size_t sy = y * data.height / h;
        for (size_t x = 0; x < w; ++x) {
            const size_t sx = x * data.width / w;
            const unsigned char *p = data.pixels.data() + (sy * data.width + sx) * 4;
            colours[(h - 1 - y) * w + x] = p[3] == 0 ? uint16_t(0x2989) : rgb565(p[0], p[1], p[2]);
        }
    }
    // Ten bytes per pixel, but always room for the header, the palette and
    // the longest run-length text of a tiny image.
    const size_t size = std::max(n * 10, (4 * (35 + 5 * n)) / 3 + 4);
    if (size > size_t(std::numeric_limits<int>::max()))
        return out;
    auto *buffer = static_cast<unsigned char *>(std::calloc(size, 1));
    if (!buffer)
        return out;
    ColPic_EncodeStr(colours.data(), int(w), int(h), buffer, int(size), 1024);
    out->data = buffer;
    out->size = size;
    return out;
}

std::unique_ptr<CompressedImageBuffer> compress_thumbnail(const ThumbnailData &data, GCodeThumbnailsFormat format)
{
    switch (format) {
    case gtfJPG: return compress_thumbnail_jpg(data);
    case gtfQOI: return compress_thumbnail_qoi(data);
    case gtfBTT_TFT: return compress_thumbnail_btt_tft(data);
    case gtfColPic: return compress_thumbnail_colpic(data);
    default: return compress_thumbnail_png(data);
    }
}

std::string get_hex(uint32_t value)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

std::string rjust(std::string text, unsigned int width, char fill)
{
    if (text.size() < width)
        text.insert(0, width - text.size(), fill);
    return text;
}

// ---- ColPic

namespace {

struct ColPicColor
{
    uint16_t colour = 0;
    uint8_t a0 = 0, a1 = 0, a2 = 0;
    uint32_t count = 0;
};

constexpr int PALETTE_LIMIT = 1024;

void put_u32(unsigned char *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

} // namespace

int ColPic_EncodeStr(uint16_t *colours, int width, int height, unsigned char *out, int out_size, int colours_max)
{
    if (width <= 0 || height <= 0 || out == nullptr || out_size <= 0)
        return 0;
    const size_t n = size_t(width) * size_t(height);

    // 1. Count colours in order of appearance, up to the table's size.
    std::vector<ColPicColor> table;
    table.reserve(PALETTE_LIMIT);
    std::vector<int16_t> slot(65536, -1);
    for (size_t i = 0; i < n && table.size() < size_t(PALETTE_LIMIT); ++i) {
        const uint16_t c = colours[i];
        if (slot[c] >= 0) {
            ++table[size_t(slot[c])].count;
        } else {
            slot[c] = int16_t(table.size());
            table.push_back({c, uint8_t(c >> 11), uint8_t((c >> 5) & 0xFF), uint8_t(c & 0xFF), 1});
        }
    }
    // 2. Most frequent first; among equal counts the later one first.
    for (size_t i = 1; i < table.size(); ++i) {
        const ColPicColor entry = table[i];
        for (size_t j = 0; j < i; ++j)
            if (table[j].count <= entry.count) {
                std::move_backward(table.begin() + long(j), table.begin() + long(i), table.begin() + long(i) + 1);
                table[j] = entry;
                break;
            }
    }
    // 3. Reduce to the cap: each surplus colour becomes its nearest kept one.
    const size_t cap = size_t(std::clamp(colours_max, 1, PALETTE_LIMIT));
    if (table.size() > cap) {
        for (size_t s = table.size(); s-- > cap;) {
            size_t best = 0;
            int best_distance = 1 << 30;
            for (size_t k = 0; k < cap; ++k) {
                const int d = std::abs(int(table[k].a0) - table[s].a0) + std::abs(int(table[k].a1) - table[s].a1) +
                              std::abs(int(table[k].a2) - table[s].a2);
                if (d < best_distance) {
                    best_distance = d;
                    best = k;
                }
            }
            // With no kept colour closer than 255 the nearest one serves all the same.
            for (size_t i = 0; i < n; ++i)
                if (colours[i] == table[s].colour)
                    colours[i] = table[best].colour;
        }
        table.resize(cap);
    }

    // 4. Header and palette.
    const size_t colour_count = table.size();
    const size_t palette_size = 2 * colour_count;
    if (size_t(out_size) < 32 + palette_size)
        return 0;
    std::memset(out, 0, 32);
    out[0] = 3;
    put_u32(out + 12, 0x05DDC33Cu);
    put_u32(out + 16, uint32_t(palette_size));
    std::fill(slot.begin(), slot.end(), int16_t(-1));
    for (size_t k = 0; k < colour_count; ++k) {
        out[32 + 2 * k] = uint8_t(table[k].colour & 0xFF);
        out[32 + 2 * k + 1] = uint8_t(table[k].colour >> 8);
        if (slot[table[k].colour] < 0)
            slot[table[k].colour] = int16_t(k);
    }

    // 5. Run-length palette indices.
    unsigned char *data = out + 32 + palette_size;
    const size_t capacity = size_t(out_size) - 32 - palette_size;
    size_t written = 0;
    bool full = false;
    auto put = [&](unsigned value) {
        if (written >= capacity) {
            full = true;
            return false;
        }
        data[written++] = uint8_t(value);
        return true;
    };
    unsigned high = 0;
    for (size_t i = 0; i < n && !full;) {
        const size_t remaining = n - i;
        size_t run = 1;
        if (remaining > 1)
            while (run < remaining && run < 255 && colours[i + run] == colours[i])
                ++run;
        const unsigned index = slot[colours[i]] >= 0 ? unsigned(slot[colours[i]]) : 0;
        if (index / 32 != high) {
            if (!put(0xE0 + index / 32))
                break;
            high = index / 32;
        }
        if (run <= 6) {
            if (!put(unsigned(run) * 32 + index % 32))
                break;
        } else if (!put(index % 32) || !put(unsigned(run))) {
            break;
        }
        i += run;
    }
    put_u32(out + 4, uint32_t(width));
    put_u32(out + 8, uint32_t(height));
    put_u32(out + 20, uint32_t(written));

    // 6. Six bits per character, converted in place from the back.
    const size_t length = 32 + palette_size + written;
    const size_t padded = length + 3 - length % 3;
    const size_t text_length = padded / 3 * 4;
    if (text_length >= size_t(out_size))
        return 0;
    std::memset(out + length, 0, padded - length);
    for (size_t group = padded / 3; group-- > 0;) {
        const unsigned b0 = out[group * 3], b1 = out[group * 3 + 1], b2 = out[group * 3 + 2];
        const unsigned values[4] = {b0 >> 2, ((b0 & 3) << 4) | (b1 >> 4), ((b1 & 15) << 2) | (b2 >> 6), b2 & 63};
        for (int k = 0; k < 4; ++k)
            out[group * 4 + size_t(k)] = values[k] == 44 ? uint8_t('~') : uint8_t(values[k] + 48);
    }
    out[text_length] = 0;
    return int(text_length);
}

} // namespace Kerfa::GCodeThumbnails
