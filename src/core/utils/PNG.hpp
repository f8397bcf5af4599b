#pragma once
// PNG reading and writing: signature test, decoding 8-bit greyscale and
// RGB/RGBA data into plain pixel buffers, writing RGB or greyscale buffers to
// files (optionally enlarged), and encoding RGBA pixels in memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Kerfa {
namespace png {

// A view of bytes in memory; does not own them.
struct ReadBuf
{
    const void *buf = nullptr;
    size_t sz = 0;
};

class IStream
{
public:
    virtual ~IStream() = default;
    // Delivers exactly `size` bytes and returns the count, or 0 when fewer remain.
    virtual size_t read(std::uint8_t *outp, size_t size) = 0;
    virtual bool is_ok() const = 0;
};

class ReadBufStream : public IStream
{
public:
    explicit ReadBufStream(const ReadBuf &buf) : m_buf(buf) {}
    size_t read(std::uint8_t *outp, size_t size) override;
    bool is_ok() const override { return m_pos < m_buf.sz; }

private:
    const ReadBuf &m_buf;
    size_t m_pos = 0;
};

template<class PxT> struct Image
{
    std::vector<PxT> buf;
    size_t rows = 0;
    size_t cols = 0;
    PxT get(size_t row, size_t col) const { return buf[row * cols + col]; }
};

using ImageGreyscale = Image<std::uint8_t>;

// RGB (3) or RGBA (4) bytes per pixel; rows are the PNG row size in bytes and
// stored bottom-up (the PNG's top row is the last row here).
struct ImageColorscale : Image<std::uint8_t>
{
    int bytes_per_pixel = 0;
};

bool is_png(const ReadBuf &pngbuf);

// Decoding serves thumbnails and textures: an image wider or taller than
// MaxDecodeSide, or with more than MaxDecodePixels pixels, is refused before
// any pixel memory is allocated. Text and other ancillary chunks are limited
// in size and number too.
constexpr size_t MaxDecodeSide = 16384;
constexpr size_t MaxDecodePixels = size_t(8192) * 8192;

// 8-bit greyscale only; rows top first.
bool decode_png(IStream &stream, ImageGreyscale &out_img);
inline bool decode_png(const ReadBuf &in_buf, ImageGreyscale &out_img)
{
    ReadBufStream stream(in_buf);
    return decode_png(stream, out_img);
}

// 8-bit RGB or RGBA.
bool decode_colored_png(IStream &stream, ImageColorscale &out_img);
bool decode_colored_png(const ReadBuf &in_buf, ImageColorscale &out_img);

// Rows top first: 3 bytes per pixel (RGB) or 1 (grey).
bool write_rgb_to_file(const char *file_name_utf8, size_t width, size_t height, const std::uint8_t *data_rgb);
bool write_rgb_to_file(const std::string &file_name_utf8, size_t width, size_t height, const std::uint8_t *data_rgb);
bool write_rgb_to_file(const std::string &file_name_utf8, size_t width, size_t height, const std::vector<std::uint8_t> &data_rgb);
bool write_gray_to_file(const char *file_name_utf8, size_t width, size_t height, const std::uint8_t *data_gray);
bool write_gray_to_file(const std::string &file_name_utf8, size_t width, size_t height, const std::uint8_t *data_gray);
bool write_gray_to_file(const std::string &file_name_utf8, size_t width, size_t height, const std::vector<std::uint8_t> &data_gray);

// The image enlarged `scale` times in both directions (nearest neighbour);
// a scale below 2 writes it as it is.
bool write_rgb_to_file_scaled(const char *file_name_utf8, size_t width, size_t height, const std::uint8_t *data_rgb, unsigned scale);
bool write_rgb_to_file_scaled(const std::string &file_name_utf8, size_t width, size_t height, const std::vector<std::uint8_t> &data_rgb, unsigned scale);
bool write_gray_to_file_scaled(const char *file_name_utf8, size_t width, size_t height, const std::uint8_t *data_gray, unsigned scale);
bool write_gray_to_file_scaled(const std::string &file_name_utf8, size_t width, size_t height, const std::vector<std::uint8_t> &data_gray, unsigned scale);

// Encodes RGBA pixels (4 bytes each) as an 8-bit RGBA PNG in memory.
// `flip_rows` writes the last pixel row first; `level` is the zlib level.
bool encode_rgba_to_png(const std::uint8_t *rgba, size_t width, size_t height, std::string &out,
                        bool flip_rows = false, int level = 6);

} // namespace png
} // namespace Kerfa
