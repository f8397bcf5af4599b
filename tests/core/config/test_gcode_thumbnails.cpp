#include "core/config/PrintConfig.hpp"
#include "core/config/GCodeThumbnails.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kerfa;
using namespace Kerfa::GCodeThumbnails;

namespace {

struct Entry
{
    GCodeThumbnailsFormat format;
    double width;
    double height;
};

struct ParseCase
{
    std::string text;
    std::string default_ext;
    std::vector<Entry> entries;
    uint32_t errors;
};

} // namespace

TEST(Thumbnails, ParsesEntriesAndCollectsErrors)
{
    constexpr uint32_t fmt = 1, range = 2, ext = 4;
    const std::vector<ParseCase> cases = {
        {"", "", {}, 0},
        {"300x300/PNG, 96x96/COLPIC", "", {{gtfPNG, 300, 300}, {gtfColPic, 96, 96}}, 0},
        {"48x48/PNG,300x300/PNG", "", {{gtfPNG, 48, 48}, {gtfPNG, 300, 300}}, 0},
        {"300x300", "JPG", {{gtfJPG, 300, 300}}, 0},
        {"300x300", "", {{gtfPNG, 300, 300}}, 0},
        {"300x300/png, 96x96/btt_tft", "", {{gtfPNG, 300, 300}, {gtfBTT_TFT, 96, 96}}, 0},
        {"12.5x1e2/QOI", "", {{gtfQOI, 12.5, 100}}, 0},
        {"999.5x10", "", {{gtfPNG, 999.5, 10}}, 0},
        {"300/PNG", "", {}, fmt},
        {"300x", "", {}, fmt},
        {"x300", "", {}, fmt},
        {"1000x300", "", {}, range},
        {"0x300", "", {}, range},
        {"abcx300", "", {}, range},
        {"-5x300", "", {}, range},
        {"nanx300", "", {}, range},
        {"300x300/BMP", "", {{gtfPNG, 300, 300}}, ext},
        {"300x300/ PNG", "", {{gtfPNG, 300, 300}}, ext},
        {"300x300/PNG,", "", {{gtfPNG, 300, 300}}, 0},
        {",300x300/JPG", "", {{gtfJPG, 300, 300}}, fmt},
        {"10x10,,20x20", "", {{gtfPNG, 10, 10}, {gtfPNG, 20, 20}}, fmt},
        {"300/PNG,5x5/GIF,2000x1", "", {{gtfPNG, 5, 5}}, fmt | range | ext},
        {" 48x 48/jpg/extra", "", {{gtfJPG, 48, 48}}, 0},
        {"48x48/", "QOI", {{gtfQOI, 48, 48}}, 0},
        {"48x ", "", {}, range},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        const auto [list, errors] = make_and_check_thumbnail_list(c.text, c.default_ext);
        EXPECT_EQ(errors.bits(), c.errors);
        ASSERT_EQ(list.size(), c.entries.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].first, c.entries[i].format);
            EXPECT_DOUBLE_EQ(list[i].second.x(), c.entries[i].width);
            EXPECT_DOUBLE_EQ(list[i].second.y(), c.entries[i].height);
        }
    }
}

TEST(Thumbnails, ErrorTextPerBit)
{
    EXPECT_EQ(get_error_string(ThumbnailErrors()), "");
    EXPECT_EQ(get_error_string(ThumbnailError::OutOfRange), "\n - Input value is out of range");
    EXPECT_EQ(get_error_string(ThumbnailErrors(ThumbnailError::InvalidFormat) | ThumbnailError::InvalidExtension),
              "\n - Invalid input format. Expected vector of dimensions in the following format: \"XxY/EXT, XxY/EXT, ...\""
              "\n - Some extension in the input is invalid");
}

TEST(Thumbnails, ReadsTheOptionOfAConfiguration)
{
    DynamicPrintConfig config;
    EXPECT_TRUE(make_and_check_thumbnail_list(config).first.empty());
    config.set_key_value("thumbnails", new ConfigOptionString("96x96"));
    const auto [list, errors] = make_and_check_thumbnail_list(config);
    EXPECT_TRUE(errors.none());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, gtfPNG);
}
