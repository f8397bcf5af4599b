#include "core/utils/StringEscape.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;

TEST(StringEscape, SingleStringRoundTrips)
{
    EXPECT_EQ(escape_string_cstyle("a\tb"), "a\tb");
    EXPECT_EQ(escape_string_cstyle("a\nb\r\"\\"), "a\\nb\\r\\\"\\\\");
    for (const std::string s : { "", "plain", "tab\there", "line\nfeed\r\n", "quote\"back\\slash", "\xc3\xa9t\xc3\xa9" }) {
        std::string out = "sentinel";
        ASSERT_TRUE(unescape_string_cstyle(escape_string_cstyle(s), out)) << s;
        EXPECT_EQ(out, s);
    }
    std::string out = "kept";
    EXPECT_FALSE(unescape_string_cstyle("abc\\", out));
    EXPECT_EQ(out, "kept");
    ASSERT_TRUE(unescape_string_cstyle("a\\qb\\\"", out));
    EXPECT_EQ(out, "aqb\"");
}

TEST(StringEscape, JoiningLists)
{
    struct Case { std::vector<std::string> items; std::string text; };
    const Case cases[] = {
        { {}, "" },
        { { "" }, "\"\"" },
        { { "", "" }, ";" },
        { { "a b", "c" }, "\"a b\";c" },
        { { "PLA", "Generic PLA" }, "PLA;\"Generic PLA\"" },
        { { "a;b", "c" }, "\"a;b\";c" },
        { { "x\ny", "q\"" }, "\"x\\ny\";\"q\\\"\"" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(escape_strings_cstyle(c.items), c.text);
}

TEST(StringEscape, SplittingLists)
{
    struct Case { std::string text; bool ok; std::vector<std::string> items; };
    const Case cases[] = {
        { "\"\"", true, { "" } },
        { ";", true, { "", "" } },
        { "a;", true, { "a", "" } },
        { "a; ", true, { "a" } },
        { "   ", true, {} },
        { "", true, {} },
        { "a ;b", true, { "a ", "b" } },
        { "\"x y\"  ;  z", true, { "x y", "z" } },
        { "q;\"a\"b", false, { "q", "a" } },
        { "\"open", false, {} },
        { "\"ends in\\", false, {} },
        { "back\\slash;\"quo\\\"te\"", true, { "back\\slash", "quo\"te" } },
    };
    for (const Case &c : cases) {
        std::vector<std::string> out;
        EXPECT_EQ(unescape_strings_cstyle(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.items) << c.text;
    }
    std::vector<std::string> out{ "old" };
    ASSERT_TRUE(unescape_strings_cstyle("new", out));
    EXPECT_EQ(out, (std::vector<std::string>{ "old", "new" }));
}

TEST(StringEscape, ListsRoundTripIncludingSemicolons)
{
    const std::vector<std::vector<std::string>> lists = {
        {}, { "" }, { "", "" }, { "a", "", "b" }, { "semi;colon", "two;;" }, { " lead", "trail ", "\ttab" },
        { "q\"uote", "back\\", "nl\n", "cr\r" }, { "\xe6\x97\xa5\xe6\x9c\xac", "x" },
    };
    for (const auto &l : lists) {
        std::vector<std::string> out;
        ASSERT_TRUE(unescape_strings_cstyle(escape_strings_cstyle(l), out));
        EXPECT_EQ(out, l);
    }
}

TEST(StringEscape, Ampersand) { EXPECT_EQ(escape_ampersand("a&b&&"), "a&&b&&&&"); }
