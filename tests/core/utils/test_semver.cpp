#include "core/utils/Semver.hpp"

#include "core/Exception.hpp"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>
#include "support/TestData.hpp"

using namespace Kerfa;

TEST(Semver, ParsesThreeAndFourComponents)
{
    struct Case { const char *text; int rc; int major, minor, patch; };
    const Case cases[] = {
        {"1.2.3", 0, 1, 2, 3},       {"1.26.3.0", 0, 1, 26, 300}, {"1.2", 0, 1, 2, 0},
        {"1..2", 0, 1, 0, 2},        {"1.2.", 0, 1, 2, 0},        {"1.2.3.4.5", -1, 0, 0, 0},
        {"1", -1, 0, 0, 0},          {"1.a.3", -1, 0, 0, 0},      {"1 .2.3", -1, 0, 0, 0},
        {"1_2.3", -1, 0, 0, 0},      {"99999999999.1", -1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        semver_version v;
        EXPECT_EQ(semver_parse(c.text, &v), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(v.major, c.major) << c.text;
            EXPECT_EQ(v.minor, c.minor) << c.text;
            EXPECT_EQ(v.patch, c.patch) << c.text;
        }
        semver_free(&v);
    }
    EXPECT_EQ(semver_is_valid(std::string(255, '1').c_str()), 1);
    EXPECT_EQ(semver_is_valid(std::string(256, '1').c_str()), 0);
}

TEST(Semver, PrereleaseAndMetadata)
{
    semver_version v;
    ASSERT_EQ(semver_parse("1.2.3-alpha.1+build.7", &v), 0);
    EXPECT_STREQ(v.prerelease, "alpha.1");
    EXPECT_STREQ(v.metadata, "build.7");
    semver_free(&v);
    ASSERT_EQ(semver_parse("1.2.3+build-5", &v), 0);
    EXPECT_EQ(v.prerelease, nullptr);
    EXPECT_STREQ(v.metadata, "build-5");
    semver_free(&v);
    ASSERT_EQ(semver_parse("1.0.0-rc-1", &v), 0);
    EXPECT_STREQ(v.prerelease, "rc-1");
    semver_free(&v);
}

TEST(Semver, PrecedenceChain)
{
    const std::vector<std::string> ordered = {"1.0.0-dev",    "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                              "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",
                                              "1.0.1",        "1.1.0",        "2.0.0"};
    for (size_t i = 0; i < ordered.size(); ++i)
        for (size_t j = 0; j < ordered.size(); ++j) {
            const Semver a(ordered[i]), b(ordered[j]);
            EXPECT_EQ(a < b, i < j) << ordered[i] << " vs " << ordered[j];
            EXPECT_EQ(a == b, i == j) << ordered[i] << " vs " << ordered[j];
        }
    EXPECT_EQ(Semver("1.0.0+a"), Semver("1.0.0+b"));
    // The fourth component ranks inside the patch.
    EXPECT_LT(Semver("1.26.3.0"), Semver("1.26.3.1"));
    EXPECT_LT(Semver("1.26.2.99"), Semver("1.26.3.0"));
}

TEST(Semver, RangeOperators)
{
    struct Case { const char *x, *y, *op; int expected; };
    const Case cases[] = {
        {"0.3.0", "0.2.0", "^", 1}, {"0.1.0", "0.2.0", "^", 0}, {"2.0.0", "1.9.0", "^", 0},
        {"1.0.0", "1.9.0", "^", 1}, {"1.2.9", "1.2.0", "~", 1}, {"1.3.0", "1.2.0", "~", 0},
        {"1.2.0", "1.2.0", "<=", 1}, {"1.2.0", "1.2.0", "<", 0}, {"1.2.1", "1.2.0", ">", 1},
        {"1.2.0", "1.2.0", ">=", 1}, {"1.2.0", "1.2.0", "=", 1}, {"1.2.0-rc", "1.2.0", "=", 0},
        {"1.2.0", "1.2.0", "!", 0},  {"1.2.0", "1.2.0", "", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(semver_satisfies(Semver(c.x).raw(), Semver(c.y).raw(), c.op), c.expected)
            << c.x << " " << c.op << " " << c.y;
}

TEST(Semver, ClassBehaviour)
{
    Semver empty("");
    EXPECT_EQ(empty, Semver(0, 0, 0));
    EXPECT_FALSE(empty.valid());
    EXPECT_FALSE(Semver::inf().valid());
    EXPECT_FALSE(Semver::invalid().valid());
    EXPECT_TRUE(Semver("1.2.3").valid());
    try {
        Semver bad("x.y");
        FAIL() << "no exception";
    } catch (const RuntimeError &e) {
        EXPECT_STREQ(e.what(), "Could not parse version string: x.y");
    }
    EXPECT_FALSE(Semver::parse("1").has_value());
    EXPECT_EQ(Semver("1.2.3").to_string(), "1.2.0.3");
    EXPECT_EQ(Semver("1.26.3.0").to_string(), "1.26.3.0");
    EXPECT_EQ(Semver("1.2.3-rc.1+b7").to_string(), "1.2.0.3-rc.1+b7");
    EXPECT_EQ(SEMVER.maj(), 1);
    EXPECT_EQ(SEMVER.min(), 26);
    EXPECT_EQ(SEMVER.patch(), 300);

    // Copies own their strings.
    Semver a("1.0.0-alpha");
    Semver b = a;
    a = Semver("2.0.0");
    EXPECT_STREQ(b.prerelease(), "alpha");
    Semver c(std::move(b));
    EXPECT_STREQ(c.prerelease(), "alpha");
}

TEST(Semver, RenderNumericAndClean)
{
    semver_version v;
    ASSERT_EQ(semver_parse("1.0.3", &v), 0);
    char buf[256] = "";
    semver_render(&v, buf);
    EXPECT_STREQ(buf, "1.3");
    EXPECT_EQ(semver_numeric(&v), 13);
    semver_bump_minor(&v);
    EXPECT_EQ(v.minor, 1);
    semver_free(&v);

    // Long pre-release texts are cut instead of overrunning the scratch buffer.
    const std::string longpre = "1.2.3-" + std::string(120, 'a');
    ASSERT_EQ(semver_parse(longpre.c_str(), &v), 0);
    char big[512] = "";
    semver_render(&v, big);
    EXPECT_EQ(std::strlen(big), std::strlen("1.2.3") + 49);
    semver_free(&v);

    char dirty[] = "v1.2 .3_x";
    EXPECT_EQ(semver_clean(dirty), 0);
    EXPECT_STREQ(dirty, "v1.2.3x");
    std::string too_long(256, '1');
    EXPECT_EQ(semver_clean(too_long.data()), -1);
}

TEST(Semver, OutOfRangePartsAreRefused)
{
    struct Case { const char *text; int rc; int patch; };
    const Case cases[] = {
        // patch * 100 + fourth must fit an int.
        {"1.2.21474836.47", 0, 2147483647},
        {"1.2.21474836.48", -1, 0},
        {"1.2.21474837.0", -1, 0},
        {"1.2.2147483647.1", -1, 0},
        // A fourth number over 99 would read as another version (1.2.4.0).
        {"1.2.3.99", 0, 399},
        {"1.2.3.100", -1, 0},
        {"2147483647.0.0", 0, 0},
        {"2147483648.0.0", -1, 0},
        {"0.2147483648", -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        semver_version v;
        EXPECT_EQ(semver_parse(c.text, &v), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(v.patch, c.patch);
        }
        semver_free(&v);
        EXPECT_EQ(Semver::parse(c.text).has_value(), c.rc == 0);
    }
    // Signs and blanks are no digits, even when the text skips the character check.
    for (const char *text : {"-1.2", "1.+2", "1. 2", "1.2.-3"}) {
        semver_version v;
        EXPECT_EQ(semver_parse_version(text, &v), -1) << text;
    }

    // The corpus files hold texts once read from files and servers.
    const std::string dir = KerfaTest::test_data_dir() + "/fuzz/semver/";
    for (const char *file : {"patch_times_100_overflows.txt", "fourth_part_over_99.txt", "major_over_int.txt"}) {
        std::ifstream in(dir + file);
        std::string text;
        ASSERT_TRUE(std::getline(in, text)) << file;
        EXPECT_FALSE(Semver::parse(text).has_value()) << file;
    }
}

// Versions are printed with four numbers; one that reads but whose printed
// form would be too long to read again is refused, so every held version
// survives a write and a read.
TEST(Semver, EveryAcceptedVersionReadsBackFromItsPrintedForm)
{
    const std::string pre(242, 'a');
    for (const std::string &text : { "1.0.0-" + pre, "1.0.0-" + pre + "bc", "1.0-" + pre, "1.0.0.0-" + pre + "bc" }) {
        SCOPED_TRACE(text.size());
        const std::optional<Semver> v = Semver::parse(text);
        if (v) {
            const std::optional<Semver> again = Semver::parse(v->to_string());
            ASSERT_TRUE(again.has_value()) << v->to_string().size();
            EXPECT_EQ(*again, *v);
            EXPECT_NO_THROW(Semver{ text });
        } else
            EXPECT_THROW(Semver{ text }, RuntimeError);
    }
    EXPECT_TRUE(Semver::parse("1.0.0-" + pre).has_value()) << "248 characters print as 250";
    EXPECT_FALSE(Semver::parse("1.0.0-" + pre + "abcdef").has_value()) << "254 characters print as 256";
}

TEST(Semver, LargeNumbersCompareAndSummariseWithoutOverflow)
{
    const std::string dir = KerfaTest::test_data_dir() + "/fuzz/semver/";
    auto read = [&](const char *file) {
        std::ifstream in(dir + file);
        std::string text;
        std::getline(in, text);
        return text;
    };
    // Numeric pre-release identifiers beyond an int still order by value.
    const Semver big(read("prerelease_number_over_int.txt"));
    EXPECT_LT(Semver("1.0.0-rc.2"), big);
    EXPECT_GT(big, Semver("1.0.0-rc.4294967296"));

    // The summary number refuses what an int cannot hold.
    struct Case { std::string text; int expected; };
    const Case cases[] = {
        {"1.2.3-a", 123 + 'a'},
        {"0.0.2147483000-" + std::string(5, 'z'), 2147483000 + 5 * 'z'},
        {"0.0.2147483600-" + std::string(4, 'z'), -1},
        {read("numeric_summary_overflows.txt"), -1},
    };
    for (const Case &c : cases) {
        semver_version v;
        ASSERT_EQ(semver_parse(c.text.c_str(), &v), 0) << c.text;
        EXPECT_EQ(semver_numeric(&v), c.expected) << c.text;
        semver_free(&v);
    }
}
