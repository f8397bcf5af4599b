#include "core/utils/NumberParse.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

using namespace Kerfa;

namespace {

constexpr NumberSyntax strict{};
constexpr NumberSyntax lenient{ true, true };

} // namespace

TEST(NumberParse, ReadsALeadingNumber)
{
    struct Case
    {
        const char *text;
        NumberSyntax syntax;
        size_t length; // 0: no number
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case &c : { Case{ "0.25", strict, 4, 0.25 },
                           { "1.5mm", strict, 3, 1.5 },
                           { "-7", strict, 2, -7. },
                           { ".5", strict, 2, 0.5 },
                           { "5.", strict, 2, 5. },
                           { "2e-3,", strict, 4, 0.002 },
                           { "1e", strict, 1, 1. },
                           { "1,5", strict, 1, 1. },
                           { "", strict, 0, 0. },
                           { "abc", strict, 0, 0. },
                           { "0x10", strict, 1, 0. },
                           { " 1", strict, 0, 0. },
                           { "+1", strict, 0, 0. },
                           { " \t+1.25 ", lenient, 7, 1.25 },
                           { "+", lenient, 0, 0. },
                           { "+-1", lenient, 0, 0. },
                           { "++1", lenient, 0, 0. },
                           { "--1", lenient, 0, 0. },
                           { "   ", lenient, 0, 0. },
                           // Too large for a double: an infinity, as strtod gives.
                           { "1e999", strict, 5, inf },
                           { "-1e999", strict, 6, -inf },
                           { "1e-999", strict, 6, 0. },
                           { "inf", strict, 3, inf },
                           { "-Infinity", strict, 9, -inf } }) {
        SCOPED_TRACE(c.text);
        double v = 42.;
        EXPECT_EQ(parse_number(c.text, v, c.syntax), c.length);
        EXPECT_EQ(v, c.length == 0 ? 42. : c.value) << "left untouched when no number stands there";
    }
    double v = 0.;
    EXPECT_EQ(parse_number("NaN", v), 3u);
    EXPECT_TRUE(std::isnan(v));
}

TEST(NumberParse, FloatsRoundOnceFromText)
{
    // Through a double this text would round twice and land one step off.
    float f = 0.f;
    EXPECT_EQ(parse_number("1.00000005960464477550", f), 22u);
    EXPECT_EQ(f, 1.0000001f);
    EXPECT_EQ(parse_number("-3.5e2", f), 6u);
    EXPECT_EQ(f, -350.f);
    EXPECT_EQ(parse_number("1e40", f), 4u);
    EXPECT_TRUE(std::isinf(f));
}

TEST(NumberParse, IgnoresTheLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 locale missing";
    double v = 0.;
    const size_t n = parse_number("3,75", v);
    double w = 0.;
    const size_t m = parse_number("3.75", w);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(v, 3.);
    EXPECT_EQ(m, 4u);
    EXPECT_EQ(w, 3.75);
}
