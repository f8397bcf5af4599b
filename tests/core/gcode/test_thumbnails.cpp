#include "core/gcode/Thumbnails.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <qoi.h>

#include "core/utils/PNG.hpp"

using namespace Kerfa;
using namespace Kerfa::GCodeThumbnails;

namespace {

// A smooth image whose bottom rows (stored first) are red and top rows blue,
// so that a flipped decode is far off.
ThumbnailData test_image(unsigned w, unsigned h)
{
    ThumbnailData t;
    t.set(w, h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            unsigned char *p = t.pixels.data() + (size_t(y) * w + x) * 4;
            const bool bottom = y < h / 2;
            p[0] = bottom ? 220 : 20;
            p[1] = (unsigned char)(x * 255 / (w > 1 ? w - 1 : 1));
            p[2] = bottom ? 30 : 230;
            p[3] = 255;
        }
    return t;
}

// Pixel (x, y) of the upright picture, y = 0 at the top.
const unsigned char *upright(const ThumbnailData &t, unsigned x, unsigned y)
{
    return t.pixels.data() + (size_t(t.height - 1 - y) * t.width + x) * 4;
}

std::vector<unsigned char> decode_jpeg(const unsigned char *bytes, size_t size, unsigned &w, unsigned &h)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes, (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    w = cinfo.output_width;
    h = cinfo.output_height;
    std::vector<unsigned char> out(size_t(w) * h * 4);
    while (cinfo.output_scanline < h) {
        unsigned char *row = out.data() + size_t(cinfo.output_scanline) * w * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

struct ColPicImage
{
    uint32_t width = 0, height = 0, data_size = 0;
    std::vector<uint16_t> palette;
    std::vector<uint16_t> pixels; // as packed: first pixel first
};

uint32_t get_u32(const std::vector<unsigned char> &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Reads a ColPic text back: 6-bit characters to bytes, header, palette, runs.
::testing::AssertionResult decode_colpic(const char *text, ColPicImage &img)
{
    const size_t len = std::strlen(text);
    if (len == 0 || len % 4 != 0)
        return ::testing::AssertionFailure() << "text length " << len;
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i < len; i += 4) {
        unsigned v[4];
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + size_t(k)];
            if (c == '\\')
                return ::testing::AssertionFailure() << "backslash in text";
            v[k] = c == '~' ? 44u : unsigned(c - 48);
            if (v[k] > 63)
                return ::testing::AssertionFailure() << "character out of range: " << c;
        }
        bytes.push_back((unsigned char)(v[0] << 2 | v[1] >> 4));
        bytes.push_back((unsigned char)((v[1] & 15) << 4 | v[2] >> 2));
        bytes.push_back((unsigned char)((v[2] & 3) << 6 | v[3]));
    }
    if (bytes.size() < 32 || bytes[0] != 3 || get_u32(bytes, 12) != 0x05DDC33Cu)
        return ::testing::AssertionFailure() << "bad header";
    img.width = get_u32(bytes, 4);
    img.height = get_u32(bytes, 8);
    const uint32_t palette_size = get_u32(bytes, 16);
    img.data_size = get_u32(bytes, 20);
    if (32 + size_t(palette_size) + img.data_size > bytes.size())
        return ::testing::AssertionFailure() << "sizes beyond the text";
    for (uint32_t i = 0; i < palette_size; i += 2)
        img.palette.push_back(uint16_t(bytes[32 + i] | bytes[33 + i] << 8));
    unsigned high = 0;
    for (size_t i = 32 + palette_size; i < 32 + palette_size + img.data_size; ++i) {
        const unsigned b = bytes[i];
        unsigned index = 0, run = 0;
        if (b >= 0xE0) {
            high = b - 0xE0;
            continue;
        } else if (b < 0x20) {
            index = high * 32 + b;
            run = bytes[++i];
        } else {
            index = high * 32 + b % 32;
            run = b / 32;
        }
        if (index >= img.palette.size())
            return ::testing::AssertionFailure() << "index " << index << " beyond the palette";
        img.pixels.insert(img.pixels.end(), run, img.palette[index]);
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ThumbnailEncoders, ImagesDecodeBackUpright)
{
    const ThumbnailData t = test_image(32, 24);

    auto png_buf = compress_thumbnail(t, gtfPNG);
    EXPECT_EQ(png_buf->tag(), "thumbnail");
    ASSERT_NE(png_buf->data, nullptr);
    png::ImageColorscale decoded;
    ASSERT_TRUE(png::decode_colored_png(png::ReadBuf{png_buf->data, png_buf->size}, decoded));
    ASSERT_EQ(decoded.bytes_per_pixel, 4);
    ASSERT_EQ(decoded.rows, 24u);
    // This decoder stores the PNG's top row last: exactly our bottom-first layout.
    EXPECT_EQ(decoded.buf, t.pixels);

    auto jpg_buf = compress_thumbnail(t, gtfJPG);
    EXPECT_EQ(jpg_buf->tag(), "thumbnail_JPG");
    ASSERT_NE(jpg_buf->data, nullptr);
    unsigned w = 0, h = 0;
    const auto jpeg = decode_jpeg(static_cast<const unsigned char *>(jpg_buf->data), jpg_buf->size, w, h);
    ASSERT_EQ(w, 32u);
    ASSERT_EQ(h, 24u);
    // Lossy (most at the red/blue edge), but a flipped image would be off by
    // about 130 on average.
    double error = 0;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                error += std::abs(int(jpeg[(size_t(y) * w + x) * 4 + size_t(c)]) - upright(t, x, y)[c]);
    EXPECT_LT(error / (w * h * 3), 6.);

    auto qoi_buf = compress_thumbnail(t, gtfQOI);
    EXPECT_EQ(qoi_buf->tag(), "thumbnail_QOI");
    ASSERT_NE(qoi_buf->data, nullptr);
    qoi_desc desc;
    auto *qoi = static_cast<unsigned char *>(qoi_decode(qoi_buf->data, int(qoi_buf->size), &desc, 4));
    ASSERT_NE(qoi, nullptr);
    EXPECT_EQ(desc.width, 32u);
    EXPECT_EQ(desc.height, 24u);
    EXPECT_EQ(desc.colorspace, 0);
    bool same = true;
    for (unsigned y = 0; y < 24; ++y)
        same = same && std::memcmp(qoi + size_t(y) * 32 * 4, upright(t, 0, y), 32 * 4) == 0;
    EXPECT_TRUE(same);
    std::free(qoi);

    // A tiny JPEG is larger than its pixels and still complete.
    auto tiny = compress_thumbnail_jpg(test_image(4, 4));
    ASSERT_NE(tiny->data, nullptr);
    EXPECT_GT(tiny->size, 64u);
    decode_jpeg(static_cast<const unsigned char *>(tiny->data), tiny->size, w, h);
    EXPECT_EQ(w, 4u);

    // A format outside the list is PNG; an empty image gives nothing to write.
    EXPECT_EQ(compress_thumbnail(t, GCodeThumbnailsFormat(17))->tag(), "thumbnail");
    for (GCodeThumbnailsFormat f : {gtfPNG, gtfJPG, gtfQOI, gtfBTT_TFT, gtfColPic}) {
        auto none = compress_thumbnail(ThumbnailData{}, f);
        EXPECT_EQ(none->data, nullptr) << f;
        EXPECT_EQ(none->size, 0u) << f;
    }
}

TEST(ThumbnailEncoders, BttText)
{
    ThumbnailData t;
    t.set(3, 2);
    const unsigned char px[2][3][4] = {
        {{255, 0, 0, 255}, {0, 255, 0, 0}, {0, 4, 0, 255}},         // bottom row, stored first
        {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 0, 0, 128}}, // top row
    };
    std::memcpy(t.pixels.data(), px, sizeof(px));
    auto buf = compress_thumbnail(t, gtfBTT_TFT);
    EXPECT_EQ(buf->tag(), "thumbnail_BIQU");
    ASSERT_EQ(buf->size, 33u);
    EXPECT_STREQ(static_cast<const char *>(buf->data), ";ffff00008000\r\n;f80000000000\r\n");

    EXPECT_EQ(get_hex(10633), "2989");
    EXPECT_EQ(get_hex(0), "0");
    EXPECT_EQ(get_hex(0xFFFFFFFFu), "ffffffff");
    EXPECT_EQ(rjust("f", 4, '0'), "000f");
    EXPECT_EQ(rjust("12345", 4, '0'), "12345");
}

TEST(ThumbnailEncoders, ColPicTextDecodesBack)
{
    {
        // One colour on 4 x 4: a long run of 16, 52 characters.
        std::vector<uint16_t> colours(16, 0x1234);
        std::vector<unsigned char> out(160, 0);
        EXPECT_EQ(ColPic_EncodeStr(colours.data(), 4, 4, out.data(), int(out.size()), 1024), 52);
        ColPicImage img;
        ASSERT_TRUE(decode_colpic(reinterpret_cast<const char *>(out.data()), img));
        EXPECT_EQ(img.palette, std::vector<uint16_t>{0x1234});
        EXPECT_EQ(img.data_size, 2u);
        EXPECT_EQ(img.pixels, colours);
    }
    {
        // Equal counts: the colour met later is listed first.
        std::vector<uint16_t> colours = {7, 7, 7, 7, 7, 9, 9, 9, 9, 9};
        std::vector<unsigned char> out(100, 0);
        ASSERT_GT(ColPic_EncodeStr(colours.data(), 10, 1, out.data(), 100, 1024), 0);
        ColPicImage img;
        ASSERT_TRUE(decode_colpic(reinterpret_cast<const char *>(out.data()), img));
        EXPECT_EQ(img.palette, (std::vector<uint16_t>{9, 7}));
        EXPECT_EQ(img.pixels, colours);
    }
    {
        // More than 32 colours need high-part bytes; runs of every length.
        std::vector<uint16_t> colours;
        for (uint16_t c = 0; c < 70; ++c)
            colours.insert(colours.end(), size_t(c % 9 + 1), uint16_t(c * 937));
        colours.insert(colours.end(), 600, uint16_t(5)); // longer than one run
        const int w = int(colours.size());
        std::vector<unsigned char> out(colours.size() * 10, 0);
        std::vector<uint16_t> copy = colours;
        ASSERT_GT(ColPic_EncodeStr(copy.data(), w, 1, out.data(), int(out.size()), 1024), 0);
        ColPicImage img;
        ASSERT_TRUE(decode_colpic(reinterpret_cast<const char *>(out.data()), img));
        EXPECT_EQ(img.palette.size(), 71u);
        EXPECT_EQ(img.pixels, colours);
    }
    {
        // A buffer too small for header and palette is refused without writing past it.
        std::vector<uint16_t> colours = {1, 2, 3, 4};
        std::vector<unsigned char> out(20, 0xAB);
        EXPECT_EQ(ColPic_EncodeStr(colours.data(), 2, 2, out.data(), 16, 1024), 0);
        EXPECT_EQ(out[16], 0xAB);
    }
}

TEST(ThumbnailEncoders, ColPicSizesAndImageLayout)
{
    // Rows reversed, columns kept; transparent pixels take the fixed colour.
    ThumbnailData t;
    t.set(3, 2);
    const unsigned char px[2][3][4] = {
        {{255, 0, 0, 255}, {0, 0, 0, 0}, {0, 255, 0, 255}},
        {{0, 0, 255, 255}, {255, 255, 255, 255}, {8, 4, 8, 10}},
    };
    std::memcpy(t.pixels.data(), px, sizeof(px));
    auto buf = compress_thumbnail(t, gtfColPic);
    EXPECT_EQ(buf->tag(), "thumbnail_DIVO");
    ASSERT_NE(buf->data, nullptr);
    ColPicImage img;
    ASSERT_TRUE(decode_colpic(static_cast<const char *>(buf->data), img));
    EXPECT_EQ(img.width, 3u);
    EXPECT_EQ(img.height, 2u);
    EXPECT_EQ(img.pixels, (std::vector<uint16_t>{0x001F, 0xFFFF, 0x0821, 0xF800, 0x2989, 0x07E0}));

    struct SizeCase
    {
        unsigned w, h, out_w, out_h;
    };
    const SizeCase sizes[] = {{600, 300, 512, 256}, {300, 600, 256, 512}, {1, 1, 1, 1}, {2, 1, 2, 1}, {512, 3, 512, 3}};
    for (const SizeCase &s : sizes) {
        const ThumbnailData image = test_image(s.w, s.h);
        auto encoded = compress_thumbnail_colpic(image);
        ASSERT_NE(encoded->data, nullptr) << s.w << "x" << s.h;
        ColPicImage decoded;
        ASSERT_TRUE(decode_colpic(static_cast<const char *>(encoded->data), decoded)) << s.w << "x" << s.h;
        EXPECT_EQ(decoded.width, s.out_w);
        EXPECT_EQ(decoded.height, s.out_h);
        EXPECT_EQ(decoded.pixels.size(), size_t(s.out_w) * s.out_h);
        EXPECT_LT(std::strlen(static_cast<const char *>(encoded->data)), encoded->size);
    }

    // A side that reduces to nothing gives no thumbnail.
    auto none = compress_thumbnail_colpic(test_image(999, 1));
    EXPECT_EQ(none->data, nullptr);
    EXPECT_EQ(none->size, 0u);

    // A fully transparent image is one palette colour.
    ThumbnailData clear;
    clear.set(8, 8);
    std::fill(clear.pixels.begin(), clear.pixels.end(), 0);
    auto transparent = compress_thumbnail_colpic(clear);
    ColPicImage decoded;
    ASSERT_TRUE(decode_colpic(static_cast<const char *>(transparent->data), decoded));
    EXPECT_EQ(decoded.palette, std::vector<uint16_t>{0x2989});
}
