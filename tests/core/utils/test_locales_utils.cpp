#include <gtest/gtest.h>

#include <clocale>
#include <thread>

#include "core/geometry/primitives/Point.hpp"
#include "core/utils/LocalesUtils.hpp"

using namespace Kerfa;

namespace {
// Installs a comma-decimal locale on the calling thread for a scope.
class CommaLocaleOnThread
{
public:
    CommaLocaleOnThread()
    {
        m_locale = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
        if (m_locale)
            m_saved = uselocale(m_locale);
    }
    ~CommaLocaleOnThread()
    {
        if (m_locale) {
            uselocale(m_saved);
            freelocale(m_locale);
        }
    }
    bool ok() const { return m_locale != nullptr; }

private:
    locale_t m_locale = nullptr;
    locale_t m_saved = nullptr;
};
} // namespace

TEST(LocalesUtils, GuardSwitchesOnlyTheCallingThread)
{
    CommaLocaleOnThread comma;
    ASSERT_TRUE(comma.ok()) << "de_DE.UTF-8 locale missing";
    EXPECT_FALSE(is_decimal_separator_point());
    {
        CNumericLocalesSetter guard;
        EXPECT_TRUE(is_decimal_separator_point());
        {
            CNumericLocalesSetter nested;
            EXPECT_TRUE(is_decimal_separator_point());
        }
        EXPECT_TRUE(is_decimal_separator_point());
        // Another thread keeps its own (process-wide "C") locale.
        bool other = false;
        std::thread([&other] { other = is_decimal_separator_point(); }).join();
        EXPECT_TRUE(other);
    }
    EXPECT_FALSE(is_decimal_separator_point());
    EXPECT_EQ(float_to_string_decimal_point(1.5, 3), "1.500");
    EXPECT_EQ(string_to_double_decimal_point("0.25"), 0.25);
}

TEST(LocalesUtils, WorksUnderCommaProcessLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 locale missing";
    std::thread([] {
        EXPECT_FALSE(is_decimal_separator_point());
        {
            CNumericLocalesSetter guard;
            EXPECT_TRUE(is_decimal_separator_point());
        }
        EXPECT_FALSE(is_decimal_separator_point());
        EXPECT_EQ(float_to_string_decimal_point(0.1), "0.1");
        EXPECT_EQ(to_string(Vec2f64(1.5, -2.25)), "[1.5, -2.25]");
        size_t pos = 0;
        EXPECT_EQ(string_to_double_decimal_point("3.75", &pos), 3.75);
        EXPECT_EQ(pos, 4u);
    }).join();
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(LocalesUtils, ParseAndFormat)
{
    struct ParseCase { const char *text; double value; size_t pos; };
    for (const ParseCase c : { ParseCase{ "1.5mm", 1.5, 3 }, { "2e-3", 0.002, 4 }, { "-7", -7., 2 }, { "abc", 0., 0 }, { "", 0., 0 } }) {
        size_t pos = 99;
        EXPECT_EQ(string_to_double_decimal_point(c.text, &pos), c.value) << c.text;
        EXPECT_EQ(pos, c.pos) << c.text;
    }
    EXPECT_EQ(string_to_double_decimal_point("1,5"), 1.);

    struct FormatCase { double value; int precision; const char *text; };
    for (const FormatCase c : { FormatCase{ 0.1, -1, "0.1" }, { 1234567.0, -1, "1.23457e+06" }, { 1.5, 3, "1.500" },
                                { 100.0, -1, "100" }, { 2.0, 0, "2" } })
        EXPECT_EQ(float_to_string_decimal_point(c.value, c.precision), c.text);
    EXPECT_EQ(to_string(Vec2f64(0.5, 3)), "[0.5, 3]");
}
