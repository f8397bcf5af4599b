#include "core/utils/PNG.hpp"

#include "core/utils/AtomicFile.hpp"

#include <cstdio>
#include <cstring>

#include <boost/format.hpp>
#include <boost/log/trivial.hpp>
#include <png.h>

namespace Kerfa {
namespace png {

namespace {

// Limits of one decode. We need the pixels only: every ancillary chunk (text,
// colour profile, ...) is skipped unread, since the library would allocate and
// zero a chunk's whole declared length before reading it. The chunk limits
// stay as a second line; pixel data is capped by MaxDecodePixels.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t(4) << 20;
constexpr png_uint_32 kMaxAncillaryChunks = 256;

// libpng reports errors by a long jump back to the set-up of the operation.
// The functions that arm it hold only trivially destructible locals.
void on_error(png_structp png, png_const_charp message)
{
    BOOST_LOG_TRIVIAL(debug) << "libpng: " << (message != nullptr ? message : "");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_from_stream(png_structp png, png_bytep out, png_size_t n)
{
    auto *stream = static_cast<IStream *>(png_get_io_ptr(png));
    if (stream->read(out, n) != n)
        png_error(png, "unexpected end of PNG data");
}

struct Header
{
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0, interlace = 0, compression = 0, filter = 0;
    size_t rowbytes = 0;
};

// Owns the read structures of one decode.
struct PNGDescr
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PNGDescr()
    {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

bool read_header(png_structp png, png_infop info, IStream *stream, Header *h)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, stream, read_from_stream);
    png_set_sig_bytes(png, 8);
    // Set explicitly: the defaults depend on how the library was built.
    png_set_user_limits(png, png_uint_32(MaxDecodeSide), png_uint_32(MaxDecodeSide));
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxAncillaryChunks);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    png_get_IHDR(png, info, &h->width, &h->height, &h->bit_depth, &h->color_type, &h->interlace, &h->compression, &h->filter);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    h->rowbytes = png_get_rowbytes(png, info);
    return true;
}

bool read_rows(png_structp png, png_infop info, png_bytepp rows, bool finish)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    if (finish)
        png_read_end(png, info);
    return true;
}

// The declared size, checked before any pixel memory is allocated.
bool size_within_limits(const Header &h, const char *who)
{
    const uint64_t pixels = uint64_t(h.width) * uint64_t(h.height);
    // Sixteen-bit rows take more bytes per pixel: the bytes are capped as for RGBA.
    const uint64_t bytes = uint64_t(h.rowbytes) * uint64_t(h.height);
    if (pixels <= MaxDecodePixels && h.width <= MaxDecodeSide && h.height <= MaxDecodeSide && bytes <= uint64_t(MaxDecodePixels) * 4)
        return true;
    BOOST_LOG_TRIVIAL(error) << who << ": the PNG declares " << h.width << " x " << h.height << " pixels, more than the "
                             << MaxDecodePixels << " pixels an image may have";
    return false;
}

bool read_signature(IStream &stream)
{
    png_byte sig[8];
    return stream.read(sig, 8) == 8 && png_sig_cmp(sig, 0, 8) == 0;
}

bool write_image(png_structp png, png_infop info, size_t width, size_t height, int color_type, int level, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (level >= 0)
        png_set_compression_level(png, level);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

void write_to_string(png_structp png, png_bytep data, png_size_t n)
{
    auto *out = static_cast<std::string *>(png_get_io_ptr(png));
    try {
        out->append(reinterpret_cast<const char *>(data), n);
    } catch (...) {
        png_error(png, "out of memory");
    }
}

void flush_nothing(png_structp) {}

// Writes `height` rows of `row_bytes` each, to a file when `fp` is set,
// otherwise into `mem`.
bool write_png(FILE *fp, std::string *mem, size_t width, size_t height, int color_type, size_t bytes_per_pixel,
               const std::uint8_t *data, bool flip_rows, int level)
{
    if (data == nullptr || width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) {
        BOOST_LOG_TRIVIAL(error) << "write_png_file: setjmp() failed";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png == nullptr) {
        BOOST_LOG_TRIVIAL(error) << "write_png_file: png_create_write_struct() failed";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        BOOST_LOG_TRIVIAL(error) << "write_png_file: png_create_info_struct() failed";
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (fp != nullptr)
        png_init_io(png, fp);
    else
        png_set_write_fn(png, mem, write_to_string, flush_nothing);
    const size_t row_bytes = width * bytes_per_pixel;
    std::vector<png_bytep> rows(height);
    for (size_t y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(data + (flip_rows ? height - 1 - y : y) * row_bytes);
    const bool ok = write_image(png, info, width, height, color_type, level, rows.data());
    png_destroy_write_struct(&png, &info);
    if (!ok)
        BOOST_LOG_TRIVIAL(error) << "write_png_file: setjmp() failed";
    return ok;
}

// Through AtomicFile: a failed write (full disk) leaves the old image as it was.
bool write_file(const char *path, size_t width, size_t height, int color_type, size_t bpp, const std::uint8_t *data)
{
    AtomicFile file(path != nullptr ? path : "");
    if (!file.is_open()) {
        BOOST_LOG_TRIVIAL(error) << "write_png_file: File could not be opened for writing: " << (path != nullptr ? path : "")
                                 << ": " << file.error_message();
        return false;
    }
    if (!write_png(file.stream(), nullptr, width, height, color_type, bpp, data, false, -1))
        return false;
    if (!file.commit()) {
        BOOST_LOG_TRIVIAL(error) << "write_png_file: Could not write " << path << ": " << file.error_message();
        return false;
    }
    return true;
}

std::vector<std::uint8_t> scale_image(size_t width, size_t height, size_t bpp, const std::uint8_t *data, unsigned scale)
{
    std::vector<std::uint8_t> out(width * scale * height * scale * bpp, 0);
    const size_t out_row = width * scale * bpp;
    for (size_t y = 0; y < height; ++y) {
        std::uint8_t *row = out.data() + y * scale * out_row;
        for (size_t x = 0; x < width; ++x)
            for (unsigned k = 0; k < scale; ++k)
                std::memcpy(row + (x * scale + k) * bpp, data + (y * width + x) * bpp, bpp);
        for (unsigned k = 1; k < scale; ++k)
            std::memcpy(row + k * out_row, row, out_row);
    }
    return out;
}

} // namespace

size_t ReadBufStream::read(std::uint8_t *outp, size_t size)
{
    if (m_pos > m_buf.sz || m_buf.sz - m_pos < size)
        return 0;
    std::memcpy(outp, static_cast<const std::uint8_t *>(m_buf.buf) + m_pos, size);
    m_pos += size;
    return size;
}

bool is_png(const ReadBuf &rb)
{
    return rb.buf != nullptr && rb.sz >= 8 && png_sig_cmp(static_cast<png_const_bytep>(rb.buf), 0, 8) == 0;
}

bool decode_png(IStream &stream, ImageGreyscale &out_img)
{
    if (!read_signature(stream))
        return false;
    PNGDescr dsc;
    dsc.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (dsc.png == nullptr)
        return false;
    dsc.info = png_create_info_struct(dsc.png);
    if (dsc.info == nullptr)
        return false;
    Header h;
    if (!read_header(dsc.png, dsc.info, &stream, &h))
        return false;
    out_img.cols = h.width;
    out_img.rows = h.height;
    if (h.color_type != PNG_COLOR_TYPE_GRAY || h.bit_depth != 8)
        return false;
    if (h.rowbytes != h.width || !size_within_limits(h, "decode_png"))
        return false;
    out_img.buf.resize(out_img.rows * out_img.cols);
    std::vector<png_bytep> rows(h.height);
    for (size_t r = 0; r < h.height; ++r)
        rows[r] = out_img.buf.data() + r * out_img.cols;
    return read_rows(dsc.png, dsc.info, rows.data(), false);
}

bool decode_colored_png(IStream &stream, ImageColorscale &out_img)
{
    if (!read_signature(stream)) {
        BOOST_LOG_TRIVIAL(error) << "decode_colored_png: png_check_sig failed";
        return false;
    }
    PNGDescr dsc;
    dsc.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (dsc.png == nullptr) {
        BOOST_LOG_TRIVIAL(error) << "decode_colored_png: png_create_read_struct failed";
        return false;
    }
    dsc.info = png_create_info_struct(dsc.png);
    if (dsc.info == nullptr) {
        BOOST_LOG_TRIVIAL(error) << "decode_colored_png: png_create_info_struct failed";
        return false;
    }
    Header h;
    if (!read_header(dsc.png, dsc.info, &stream, &h))
        return false;
    out_img.cols = h.width;
    out_img.rows = h.height;
    if (h.color_type == PNG_COLOR_TYPE_RGB)
        out_img.bytes_per_pixel = 3;
    else if (h.color_type == PNG_COLOR_TYPE_RGB_ALPHA)
        out_img.bytes_per_pixel = 4;
    else
        return false;
    BOOST_LOG_TRIVIAL(info) << boost::format("png's cols %1%, rows %2%, color_type %3%, bit_depth %4%, bytes_per_pixel %5%, rowbytes %6%") %
                                   out_img.cols % out_img.rows % h.color_type % h.bit_depth % out_img.bytes_per_pixel % h.rowbytes;
    if (!size_within_limits(h, "decode_colored_png"))
        return false;
    out_img.buf.resize(out_img.rows * h.rowbytes);
    BOOST_LOG_TRIVIAL(info) << boost::format("filter_type %1%, compression_type %2%, interlace_type %3%, rowbytes %4%") %
                                   h.filter % h.compression % h.interlace % h.rowbytes;
    std::vector<png_bytep> rows(h.height);
    for (size_t r = 0; r < h.height; ++r)
        rows[r] = out_img.buf.data() + (h.height - 1 - r) * h.rowbytes;
    return read_rows(dsc.png, dsc.info, rows.data(), true);
}

bool decode_colored_png(const ReadBuf &in_buf, ImageColorscale &out_img)
{
    ReadBufStream stream(in_buf);
    return decode_colored_png(stream, out_img);
}

bool write_rgb_to_file(const char *file_name_utf8, size_t width, size_t height, const std::uint8_t *data_rgb)
{
    return write_file(file_name_utf8, width, height, PNG_COLOR_TYPE_RGB, 3, data_rgb);
}
bool write_rgb_to_file(const std::string &file_name_utf8, size_t width, size_t height, const std::uint8_t *data_rgb)
{
    return write_rgb_to_file(file_name_utf8.c_str(), width, height, data_rgb);
}
bool write_rgb_to_file(const std::string &file_name_utf8, size_t width, size_t height, const std::vector<std::uint8_t> &data_rgb)
{
    if (data_rgb.size() < width * height * 3)
        return false;
    return write_rgb_to_file(file_name_utf8.c_str(), width, height, data_rgb.data());
}

bool write_gray_to_file(const char *file_name_utf8, size_t width, size_t height, const std::uint8_t *data_gray)
{
    return write_file(file_name_utf8, width, height, PNG_COLOR_TYPE_GRAY, 1, data_gray);
}
bool write_gray_to_file(const std::string &file_name_utf8, size_t width, size_t height, const std::uint8_t *data_gray)
{
    return write_gray_to_file(file_name_utf8.c_str(), width, height, data_gray);
}
bool write_gray_to_file(const std::string &file_name_utf8, size_t width, size_t height, const std::vector<std::uint8_t> &data_gray)
{
    if (data_gray.size() < width * height)
        return false;
    return write_gray_to_file(file_name_utf8.c_str(), width, height, data_gray.data());
}

bool write_rgb_to_file_scaled(const char *file_name_utf8, size_t width, size_t height, const std::uint8_t *data_rgb, unsigned scale)
{
    if (scale < 2)
        return write_rgb_to_file(file_name_utf8, width, height, data_rgb);
    if (data_rgb == nullptr)
        return false;
    const std::vector<std::uint8_t> scaled = scale_image(width, height, 3, data_rgb, scale);
    return write_rgb_to_file(file_name_utf8, width * scale, height * scale, scaled.data());
}
bool write_rgb_to_file_scaled(const std::string &file_name_utf8, size_t width, size_t height, const std::vector<std::uint8_t> &data_rgb, unsigned scale)
{
    if (data_rgb.size() < width * height * 3)
        return false;
    return write_rgb_to_file_scaled(file_name_utf8.c_str(), width, height, data_rgb.data(), scale);
}

bool write_gray_to_file_scaled(const char *file_name_utf8, size_t width, size_t height, const std::uint8_t *data_gray, unsigned scale)
{
    if (scale < 2)
        return write_gray_to_file(file_name_utf8, width, height, data_gray);
    if (data_gray == nullptr)
        return false;
    const std::vector<std::uint8_t> scaled = scale_image(width, height, 1, data_gray, scale);
    return write_gray_to_file(file_name_utf8, width * scale, height * scale, scaled.data());
}
bool write_gray_to_file_scaled(const std::string &file_name_utf8, size_t width, size_t height, const std::vector<std::uint8_t> &data_gray, unsigned scale)
{
    if (data_gray.size() < width * height)
        return false;
    return write_gray_to_file_scaled(file_name_utf8.c_str(), width, height, data_gray.data(), scale);
}

bool encode_rgba_to_png(const std::uint8_t *rgba, size_t width, size_t height, std::string &out, bool flip_rows, int level)
{
    out.clear();
    const bool ok = write_png(nullptr, &out, width, height, PNG_COLOR_TYPE_RGB_ALPHA, 4, rgba, flip_rows, level);
    if (!ok)
        out.clear();
    return ok;
}

} // namespace png
} // namespace Kerfa
