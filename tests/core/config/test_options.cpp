#include "ConfigTestDef.hpp"

#include "core/config/Config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Kerfa;
using Kerfa::test::error_of;

TEST(ConfigScalar, FloatTextFormsUseSixDigitsAndDotSeparator)
{
    struct Case { double v; const char *text; };
    for (const Case &c : { Case{ 0.1, "0.1" }, Case{ 100, "100" }, Case{ -0.5, "-0.5" }, Case{ 1234567, "1.23457e+06" },
                           Case{ 1e-7, "1e-07" }, Case{ 0.1 + 0.2, "0.3" } }) {
        ConfigOptionFloat f(c.v);
        EXPECT_EQ(f.serialize(), c.text);
    }
    ConfigOptionFloat f;
    ASSERT_TRUE(f.deserialize("1.23457e+06"));
    EXPECT_DOUBLE_EQ(f.value, 1234570.);
}

TEST(ConfigScalar, NumberReadingKeepsOrZeroesValue)
{
    ConfigOptionInt i(7);
    EXPECT_TRUE(i.deserialize("2.7"));
    EXPECT_EQ(i.value, 2);
    EXPECT_FALSE(i.deserialize("x"));
    EXPECT_EQ(i.value, 0);
    i.value = 5;
    EXPECT_FALSE(i.deserialize(""));
    EXPECT_FALSE(i.deserialize("   "));
    EXPECT_EQ(i.value, 5);

    ConfigOptionFloat f(3);
    EXPECT_TRUE(f.deserialize("  -4.25"));
    EXPECT_EQ(f.value, -4.25);
    EXPECT_TRUE(f.deserialize("+2"));
    EXPECT_EQ(f.value, 2);
}

TEST(ConfigScalar, NonFiniteNumbersAreRefused)
{
    // Every option kind that holds floating-point numbers, with texts that
    // read as nan, an infinity or a number too large for a double.
    struct Case
    {
        std::unique_ptr<ConfigOption> opt;
        const char *text;
    };
    std::vector<Case> cases;
    auto add = [&cases](ConfigOption *opt, std::initializer_list<const char *> texts) {
        for (const char *t : texts)
            cases.push_back({ std::unique_ptr<ConfigOption>(opt->clone()), t });
        delete opt;
    };
    add(new ConfigOptionFloat(1), { "nan", "NaN", "-nan", "inf", " +inf", "-Infinity", "1e999", "-1e309" });
    add(new ConfigOptionPercent(1), { "nan%", "inf%" });
    add(new ConfigOptionFloatOrPercent(1, false), { "nan", "1e999%" });
    add(new ConfigOptionFloats{ 1 }, { "nan", "0.4,inf", "1e999,1" });
    add(new ConfigOptionFloatsNullable{ 1 }, { "nil,nan", "inf" });
    add(new ConfigOptionPercents{ 1 }, { "5%,nan%" });
    add(new ConfigOptionFloatsOrPercents{ FloatOrPercent{ 1, false } }, { "1,-inf%", "nan" });
    add(new ConfigOptionPoint(ConfigPoint2(1, 2)), { "nan,1", "1xinf" });
    add(new ConfigOptionPoint3(ConfigPoint3(1, 2, 3)), { "1,2,1e999" });
    add(new ConfigOptionPoints{ ConfigPoint2(0, 0) }, { "0x0,nanx1", "0x0,1x1e999" });
    for (Case &c : cases) {
        SCOPED_TRACE(std::string(c.opt->serialize()) + " <- " + c.text);
        EXPECT_FALSE(c.opt->deserialize(c.text));
        // Whatever is left can still be written.
        EXPECT_NO_THROW(c.opt->serialize());
    }
    // Tiny magnitudes are finite: they read as zero.
    ConfigOptionFloat tiny(1);
    EXPECT_TRUE(tiny.deserialize("1e-999"));
    EXPECT_EQ(tiny.value, 0.);
    ConfigOptionFloatsNullable nils;
    EXPECT_TRUE(nils.deserialize("nil,2"));
    EXPECT_EQ(nils.serialize(), "nil,2");
}

TEST(ConfigScalar, PercentAndFloatOrPercent)
{
    ConfigOptionPercent p(50);
    EXPECT_EQ(p.serialize(), "50%");
    EXPECT_TRUE(p.deserialize("50"));
    EXPECT_EQ(p.getFloat(), 50);
    EXPECT_TRUE(p.deserialize("25%"));
    EXPECT_EQ(p.value, 25);

    ConfigOptionFloatOrPercent a, b;
    ASSERT_TRUE(a.deserialize("50%"));
    EXPECT_TRUE(a.percent);
    EXPECT_EQ(a.serialize(), "50%");
    ASSERT_TRUE(b.deserialize("0.4"));
    EXPECT_FALSE(b.percent);
    EXPECT_EQ(b.serialize(), "0.4");
    ConfigOptionFloatOrPercent abs50(50, false);
    EXPECT_FALSE(a == abs50);
    EXPECT_NE(a.hash(), abs50.hash());
    EXPECT_FALSE(a.deserialize("abc%"));
    EXPECT_TRUE(a.percent);
    EXPECT_EQ(a.value, 0);
}

TEST(ConfigScalar, BoolAcceptsOnlyOneAndZero)
{
    ConfigOptionBool b(true);
    for (const char *bad : { "true", " 1", "", "yes", "10" }) {
        EXPECT_FALSE(b.deserialize(bad)) << bad;
        EXPECT_TRUE(b.value);
    }
    EXPECT_TRUE(b.deserialize("0"));
    EXPECT_FALSE(b.value);
    EXPECT_EQ(b.serialize(), "0");
}

TEST(ConfigScalar, PointsReadBothSeparators)
{
    for (const char *text : { "1,2", "1x2", " 1 , 2 ", "1 x 2", "1,2  " }) {
        ConfigOptionPoint p;
        EXPECT_TRUE(p.deserialize(text)) << text;
        EXPECT_EQ(p.value, ConfigPoint2(1, 2)) << text;
    }
    ConfigOptionPoint p;
    EXPECT_FALSE(p.deserialize("1;2"));
    EXPECT_FALSE(p.deserialize("1,2,3"));
    EXPECT_EQ(p.value, ConfigPoint2(1, 2));
    EXPECT_FALSE(p.deserialize("5"));
    EXPECT_EQ(p.value.x(), 5);
    EXPECT_EQ(ConfigOptionPoint(ConfigPoint2(0.5, 200)).serialize(), "0.5,200");

    ConfigOptionPoint3 p3;
    EXPECT_TRUE(p3.deserialize("1x2x3"));
    EXPECT_EQ(p3.serialize(), "1,2,3");
    EXPECT_FALSE(p3.deserialize("1,2x3"));
}

TEST(ConfigScalar, StringIsEscaped)
{
    ConfigOptionString s("a\nb\"c\\");
    EXPECT_EQ(s.serialize(), "a\\nb\\\"c\\\\");
    ConfigOptionString t;
    ASSERT_TRUE(t.deserialize(s.serialize()));
    EXPECT_EQ(t.value, s.value);
    EXPECT_FALSE(t.deserialize("oops\\"));
    EXPECT_EQ(t.value, s.value);
}

TEST(ConfigScalar, TypeErrorsHaveExactMessages)
{
    ConfigOptionFloat f(1);
    ConfigOptionPercent p(1);
    ConfigOptionInt i(1);
    ConfigOptionBool b(true);
    ConfigOptionFloatOrPercent fp;
    EXPECT_EQ(error_of([&] { f.set(&p); }), "ConfigOptionSingle: Assigning an incompatible type");
    EXPECT_EQ(error_of([&] { (void)(static_cast<const ConfigOption &>(f) == static_cast<const ConfigOption &>(p)); }), "ConfigOptionSingle: Comparing incompatible types");
    EXPECT_EQ(error_of([&] { fp.set(&f); }), "ConfigOptionFloatOrPercent: Assigning an incompatible type");
    EXPECT_EQ(error_of([&] { (void)(static_cast<const ConfigOption &>(fp) == static_cast<const ConfigOption &>(f)); }), "ConfigOptionFloatOrPercent: Comparing incompatible types");
    EXPECT_EQ(error_of([&] { (void)i.getFloat(); }), "Calling ConfigOption::getFloat on a non-float ConfigOption");
    EXPECT_EQ(error_of([&] { (void)b.getInt(); }), "Calling ConfigOption::getInt on a non-int ConfigOption");
    EXPECT_EQ(error_of([&] { (void)f.getBool(); }), "Calling ConfigOption::getBool on a non-boolean ConfigOption");
    EXPECT_EQ(error_of([&] { f.setInt(3); }), "Calling ConfigOption::setInt on a non-int ConfigOption");
    EXPECT_EQ(f.value, 1);
    EXPECT_THROW(f.set(&p), ConfigurationError);
    EXPECT_STREQ(UnknownOptionException("layer_height").what(), "Unknown option exception: layer_height");
}

TEST(ConfigScalar, ZerosAndNaNCompareLikeDoubles)
{
    ConfigOptionFloat pz(0.), nz(-0.), nan(std::nan(""));
    EXPECT_TRUE(pz == nz);
    EXPECT_EQ(pz.hash(), nz.hash());
    EXPECT_FALSE(nan == nan);
}

TEST(ConfigScalar, EnumGenericWritesFirstNameAndReadsExactNames)
{
    const t_config_enum_values map{ { "x", 3 }, { "y", 3 }, { "z", 4 } };
    ConfigOptionEnumGeneric e(&map, 3);
    EXPECT_EQ(e.serialize(), "x");
    e.value = 9;
    EXPECT_EQ(e.serialize(), "");
    EXPECT_TRUE(e.deserialize("z"));
    EXPECT_EQ(e.value, 4);
    EXPECT_FALSE(e.deserialize("Z"));
    EXPECT_EQ(e.value, 4);
    std::unique_ptr<ConfigOption> clone(e.clone());
    EXPECT_EQ(static_cast<ConfigOptionEnumGeneric *>(clone.get())->names_map, &map);
}

TEST(ConfigScalar, ScalarOverrideCopiesDifferentValue)
{
    ConfigOptionFloat a(1), b(2);
    EXPECT_TRUE(a.overriden_by(&b));
    EXPECT_TRUE(a.apply_override(&b));
    EXPECT_EQ(a.value, 2);
    EXPECT_FALSE(a.apply_override(&b));
}
