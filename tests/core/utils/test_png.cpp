#include "core/utils/PNG.hpp"

#include "core/utils/FileSizeLimit.hpp"
#include "core/utils/TestTempDir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include "support/TestData.hpp"

using namespace Kerfa;
namespace fs = std::filesystem;

// Under AddressSanitizer a hook sees every allocation, so a test can check
// that a crafted file makes nobody allocate more than its limits allow.
#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t), void (*)(const volatile void *));
#define KERFA_ALLOCATION_HOOK 1
#endif

namespace {

std::atomic<bool> g_watch_allocations{false};
std::atomic<size_t> g_largest_allocation{0};

[[maybe_unused]] void on_malloc(const volatile void *, size_t size)
{
    if (!g_watch_allocations.load(std::memory_order_relaxed))
        return;
    size_t seen = g_largest_allocation.load(std::memory_order_relaxed);
    while (size > seen && !g_largest_allocation.compare_exchange_weak(seen, size, std::memory_order_relaxed))
        ;
}

[[maybe_unused]] void on_free(const volatile void *) {}

// The largest single allocation made while `fn` runs; 0 when it cannot be seen.
template<class Fn> size_t largest_allocation(Fn &&fn)
{
#ifdef KERFA_ALLOCATION_HOOK
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    g_largest_allocation = 0;
    g_watch_allocations = installed;
    fn();
    g_watch_allocations = false;
    return g_largest_allocation;
#else
    fn();
    return 0;
#endif
}

std::string file_bytes(const fs::path &p) { return KerfaTest::read_file(p); }

png::ReadBuf view(const std::string &s) { return png::ReadBuf{s.data(), s.size()}; }

} // namespace

TEST(Png, SignatureNeedsEightBytes)
{
    const std::string sig("\x89PNG\r\n\x1a\n", 8);
    EXPECT_TRUE(png::is_png(view(sig)));
    EXPECT_FALSE(png::is_png(view(sig.substr(0, 7))));
    EXPECT_FALSE(png::is_png(view("GIF89a..")));
    EXPECT_FALSE(png::is_png(png::ReadBuf{}));
}

TEST(Png, GreyscaleWriteAndDecodeTopRowFirst)
{
    KerfaTest::TempDir tmp;
    const std::vector<uint8_t> grey = {1, 2, 3, 4, 5, 6};   // 3 x 2
    ASSERT_TRUE(png::write_gray_to_file(tmp.str("g.png"), 3, 2, grey));
    const std::string data = file_bytes(tmp.path() / "g.png");
    EXPECT_TRUE(png::is_png(view(data)));
    png::ImageGreyscale img;
    ASSERT_TRUE(png::decode_png(view(data), img));
    EXPECT_EQ(img.cols, 3u);
    EXPECT_EQ(img.rows, 2u);
    EXPECT_EQ(img.buf, grey);
    // The colour decoder refuses greyscale.
    png::ImageColorscale col;
    EXPECT_FALSE(png::decode_colored_png(view(data), col));
}

TEST(Png, ColourDecodeStoresRowsBottomUp)
{
    KerfaTest::TempDir tmp;
    const std::vector<uint8_t> rgb = {10, 11, 12, 20, 21, 22,    // top row
                                      30, 31, 32, 40, 41, 42};   // bottom row
    ASSERT_TRUE(png::write_rgb_to_file(tmp.str("c.png"), 2, 2, rgb));
    const std::string data = file_bytes(tmp.path() / "c.png");
    png::ImageColorscale img;
    ASSERT_TRUE(png::decode_colored_png(view(data), img));
    EXPECT_EQ(img.bytes_per_pixel, 3);
    ASSERT_EQ(img.buf.size(), 12u);
    EXPECT_EQ(std::vector<uint8_t>(img.buf.begin(), img.buf.begin() + 6), std::vector<uint8_t>(rgb.begin() + 6, rgb.end()));
    EXPECT_EQ(std::vector<uint8_t>(img.buf.begin() + 6, img.buf.end()), std::vector<uint8_t>(rgb.begin(), rgb.begin() + 6));
    // The greyscale decoder refuses RGB.
    png::ImageGreyscale grey;
    EXPECT_FALSE(png::decode_png(view(data), grey));

    // RGBA encoded in memory, rows flipped on the way.
    const std::vector<uint8_t> rgba = {1, 2, 3, 255, 4, 5, 6, 128};   // 1 x 2
    std::string encoded;
    ASSERT_TRUE(png::encode_rgba_to_png(rgba.data(), 1, 2, encoded, true));
    ASSERT_TRUE(png::decode_colored_png(view(encoded), img));
    EXPECT_EQ(img.bytes_per_pixel, 4);
    // Flipped when written and stored bottom-up when read: back in the original order.
    EXPECT_EQ(img.buf, rgba);
}

TEST(Png, ScaledWritesRepeatPixels)
{
    KerfaTest::TempDir tmp;
    const std::vector<uint8_t> grey = {7, 200};   // 2 x 1
    ASSERT_TRUE(png::write_gray_to_file_scaled(tmp.str("s.png"), 2, 1, grey, 3));
    png::ImageGreyscale img;
    ASSERT_TRUE(png::decode_png(view(file_bytes(tmp.path() / "s.png")), img));
    EXPECT_EQ(img.cols, 6u);
    EXPECT_EQ(img.rows, 3u);
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 6; ++c)
            EXPECT_EQ(img.get(r, c), c < 3 ? 7 : 200) << r << "," << c;

    for (unsigned scale : {0u, 1u}) {
        ASSERT_TRUE(png::write_gray_to_file_scaled(tmp.str("u.png"), 2, 1, grey, scale));
        ASSERT_TRUE(png::decode_png(view(file_bytes(tmp.path() / "u.png")), img));
        EXPECT_EQ(img.cols, 2u);
        EXPECT_EQ(img.rows, 1u);
    }
    const std::vector<uint8_t> rgb = {1, 2, 3};
    ASSERT_TRUE(png::write_rgb_to_file_scaled(tmp.str("r.png"), 1, 1, rgb, 2));
    png::ImageColorscale col;
    ASSERT_TRUE(png::decode_colored_png(view(file_bytes(tmp.path() / "r.png")), col));
    EXPECT_EQ(col.cols, 2u);
    EXPECT_EQ(col.rows, 2u);
}

TEST(Png, BadInputFailsCleanly)
{
    KerfaTest::TempDir tmp;
    const std::vector<uint8_t> grey(64 * 64, 9);
    EXPECT_FALSE(png::write_gray_to_file(tmp.str("no/dir/x.png"), 64, 64, grey));
    EXPECT_FALSE(png::write_gray_to_file(tmp.str("short.png"), 64, 65, grey));   // buffer too small
    EXPECT_FALSE(png::write_gray_to_file(tmp.str("zero.png"), 0, 0, grey.data()));

    ASSERT_TRUE(png::write_gray_to_file(tmp.str("g.png"), 64, 64, grey));
    const std::string data = file_bytes(tmp.path() / "g.png");
    png::ImageGreyscale img;
    // Truncated at every length: never a crash, never success.
    for (size_t len = 0; len + 12 < data.size(); len += 7)
        EXPECT_FALSE(png::decode_png(view(data.substr(0, len)), img)) << len;
    std::string corrupt = data;
    corrupt[40] ^= 0x55;   // inside the header chunk: CRC mismatch
    EXPECT_FALSE(png::decode_png(view(corrupt), img));
    png::ImageColorscale col;
    EXPECT_FALSE(png::decode_colored_png(view("not a png at all"), col));
}

TEST(Png, CraftedFilesAreRefusedBeforeAllocating)
{
    const std::string dir = KerfaTest::test_data_dir() + "/fuzz/png/";
    for (const char *file : {
             "text_chunk_huge_length.png",    // a text chunk claiming 1.7 GB
             "declares_32000x32000.png",      // 1 GB of grey pixels
             "over_pixel_cap_8192x8193.png",  // sides within limits, area not
             "wider_than_16384.png",
         }) {
        SCOPED_TRACE(file);
        const std::string data = file_bytes(dir + file);
        ASSERT_FALSE(data.empty());
        ASSERT_TRUE(png::is_png(view(data)));
        png::ImageGreyscale grey;
        png::ImageColorscale col;
        const size_t largest = largest_allocation([&] {
            EXPECT_FALSE(png::decode_png(view(data), grey));
            EXPECT_FALSE(png::decode_colored_png(view(data), col));
        });
        EXPECT_EQ(grey.buf.capacity(), 0u);
        EXPECT_EQ(col.buf.capacity(), 0u);
        EXPECT_LT(largest, size_t(1) << 20);
    }
}

TEST(Png, ImagesUpToTheSideLimitDecode)
{
    // One row as wide as allowed, and one as tall: both decode whole.
    for (const auto &[w, h] : {std::pair<size_t, size_t>{png::MaxDecodeSide, 1}, {1, png::MaxDecodeSide}}) {
        std::vector<uint8_t> rgba(w * h * 4);
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = uint8_t(i * 7);
        std::string encoded;
        ASSERT_TRUE(png::encode_rgba_to_png(rgba.data(), w, h, encoded));
        png::ImageColorscale img;
        ASSERT_TRUE(png::decode_colored_png(view(encoded), img)) << w << " x " << h;
        EXPECT_EQ(img.cols, w);
        EXPECT_EQ(img.rows, h);
        EXPECT_EQ(img.buf.size(), rgba.size());
    }
}

TEST(Png, FailedWritesKeepTheOldImage)
{
    KerfaTest::TempDir tmp;
    const fs::path path = tmp.path() / "thumb.png";
    KerfaTest::write_file(path, "old image");
    // Noise compresses badly, so the file outgrows the limit.
    std::vector<uint8_t> rgb(128 * 128 * 3);
    uint32_t x = 12345;
    for (uint8_t &b : rgb)
        b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    const int rc = KerfaTest::run_with_file_size_limit(4096, [&] {
        return png::write_rgb_to_file(path.string(), 128, 128, rgb) ? 1 : 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(KerfaTest::read_file(path), "old image");
    // Bad input never touches the old file either.
    EXPECT_FALSE(png::write_rgb_to_file(path.string(), 0, 0, rgb.data()));
    EXPECT_EQ(KerfaTest::read_file(path), "old image");
    size_t files = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(tmp.path()))
        ++files;
    EXPECT_EQ(files, 1u);
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(png::write_rgb_to_file("/dev/full", 128, 128, rgb));
    }
    EXPECT_TRUE(png::write_rgb_to_file(path.string(), 128, 128, rgb));
    EXPECT_NE(KerfaTest::read_file(path), "old image");
}
