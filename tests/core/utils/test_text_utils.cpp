#include "core/utils/TextUtils.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;

TEST(TextUtils, XmlEscapeBothModes)
{
    const std::string in = "a\"b'c&d<e>f";
    EXPECT_EQ(xml_escape(in), "a&quot;b&apos;c&amp;d&lt;e&gt;f");
    EXPECT_EQ(xml_escape(in, true), "a&quot;b&apos;c&amp;d<e>f");
    // An existing entity is escaped again, and inserted ampersands are not.
    EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
    EXPECT_EQ(xml_escape_double_quotes_attribute_value("\t\n\r\"&<>'"), "&#x9;&#xA;&#xD;&quot;&amp;&lt;>'");
}

TEST(TextUtils, XmlUnescapeDecodesOnlyThreeEntities)
{
    EXPECT_EQ(xml_unescape("a&lt;b&gt;c&amp;d"), "a<b>c&d");
    EXPECT_EQ(xml_unescape("&quot;&apos;&"), "&quot;&apos;&");
    // A decoded ampersand is not decoded again.
    EXPECT_EQ(xml_unescape("&amp;lt;"), "&lt;");
}

TEST(TextUtils, Utf8SequenceLengths)
{
    struct Case { std::string text; size_t pos; size_t expected; };
    const Case cases[] = {
        {"a", 0, 1},
        {"\xC3\xA9", 0, 2},
        {"\xE2\x82\xAC", 0, 3},
        {"\xE2\x82", 0, 2},              // three-byte lead with only two bytes left
        {"\xF0\x9F\x98\x80", 0, 4},
        {"\xFF", 0, 1},
        {"\x80\x81\x82x", 0, 3},         // stray continuations are taken together
        {"ab\xC3\xA9", 2, 2},
        {"\xFC\x80\x80\x80\x80\x80", 0, 6},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(get_utf8_sequence_length(c.text, c.pos), c.expected) << c.text;
        EXPECT_EQ(get_utf8_seq_length(c.text.data() + c.pos, c.text.size() - c.pos), c.expected) << c.text;
    }
}

TEST(TextUtils, StringPrintfAroundTheBufferSize)
{
    for (size_t n : {0u, 199u, 200u, 201u, 5000u}) {
        const std::string text(n, 'x');
        EXPECT_EQ(string_printf("%s", text.c_str()), text);
    }
    EXPECT_EQ(string_printf("%d-%s", 42, "a"), "42-a");
}

TEST(TextUtils, IdentityAndProcess)
{
    EXPECT_EQ(header_kerfa_generated(), "Corvane1.26.3.0");
    const std::string name = get_process_name(0);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.front(), '/');
    EXPECT_EQ(name.find('/', 1), std::string::npos);
    EXPECT_EQ(get_process_name(get_current_pid()), name);
    EXPECT_EQ(get_process_name(-5), "");
    const std::string stamp = get_curr_timestmp();
    EXPECT_EQ(stamp.size(), 14u);
    EXPECT_TRUE(str_is_all_digit(stamp));
}

TEST(TextUtils, ComparisonsAndDigest)
{
    EXPECT_FALSE(str_is_all_digit("12a"));
    EXPECT_TRUE(str_is_all_digit(""));
    EXPECT_FALSE(str_is_all_digit("\xB2"));
    EXPECT_TRUE(caseInsensitiveCompare("abc", "ABD"));
    EXPECT_FALSE(caseInsensitiveCompare("B", "a"));
    EXPECT_TRUE(caseInsensitiveCompare("ab", "ABC"));
    EXPECT_FALSE(caseInsensitiveCompare("ABC", "abc"));
    EXPECT_EQ(calculate_md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(calculate_md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(TextUtils, PathsAndNormalisation)
{
    EXPECT_EQ(PerlUtils::path_to_filename("/a/b/c.stl"), "c.stl");
    EXPECT_EQ(PerlUtils::path_to_stem("/a/b/c.stl"), "c");
    EXPECT_EQ(PerlUtils::path_to_extension("/a/b/c.stl"), ".stl");
    EXPECT_EQ(PerlUtils::path_to_parent_path("/a/b/c.stl"), "/a/b");
    EXPECT_EQ(encode_path("/a/\xC3\xA9"), "/a/\xC3\xA9");
    // "e" + combining acute accent composes to U+00E9.
    EXPECT_EQ(normalize_utf8_nfc("e\xCC\x81"), "\xC3\xA9");
}
