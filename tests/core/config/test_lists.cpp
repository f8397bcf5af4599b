#include "ConfigTestDef.hpp"

#include "core/config/Config.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kerfa;
using Kerfa::test::error_of;

namespace {

const double nil = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(ConfigList, StringListSetFromOptionsAndSetAt)
{
    ConfigOptionStrings a{ "a", "b" };
    ConfigOptionString c("c");
    ConfigOptionStrings target;
    target.set(std::vector<const ConfigOption *>{ &a, &c });
    EXPECT_EQ(target.values, (std::vector<std::string>{ "a", "c" }));

    ConfigOptionPoints pts{ ConfigPoint2(1, 2) };
    ConfigOptionStrings bad;
    EXPECT_EQ(error_of([&] { bad.set(std::vector<const ConfigOption *>{ &a, &pts }); }), "ConfigOptionVector::set():: Assigning an incompatible type");
    EXPECT_EQ(bad.values, (std::vector<std::string>{ "a" }));
    ConfigOptionStrings empty;
    EXPECT_EQ(error_of([&] { bad.set(std::vector<const ConfigOption *>{ &empty }); }), "ConfigOptionVector::set(): Assigning from an empty vector");

    ConfigOptionStrings two{ "x", "y" };
    ConfigOptionStrings six{ "0", "1", "2", "3", "4", "5" };
    two.set_at(&six, 3, 5);
    EXPECT_EQ(two.values, (std::vector<std::string>{ "x", "y", "x", "5" }));
    ConfigOptionStrings three{ "x", "y", "z" };
    three.set_at(&a, 1, 5); // past the end of the source: its element 0
    EXPECT_EQ(three.values[1], "a");
    EXPECT_EQ(error_of([&] { three.set_at(&pts, 0, 0); }), "ConfigOptionVector::set_at(): Assigning an incompatible type");
    EXPECT_EQ(error_of([&] { three.set_at(&empty, 0, 0); }), "ConfigOptionVector::set_at(): Assigning from an empty vector");
}

TEST(ConfigList, SetAtOnEmptyListFillsWithAssignedValue)
{
    ConfigOptionFloats empty;
    ConfigOptionFloat v(2.5);
    empty.set_at(&v, 3, 0);
    EXPECT_EQ(empty.values, (std::vector<double>{ 2.5, 2.5, 2.5, 2.5 }));
    ConfigOptionFloats still_empty;
    ConfigOptionString wrong("x");
    EXPECT_THROW(still_empty.set_at(&wrong, 2, 0), ConfigurationError);
    EXPECT_TRUE(still_empty.empty());
}

TEST(ConfigList, Resize)
{
    ConfigOptionStrings s{ "a" };
    s.resize(5);
    EXPECT_EQ(s.values, std::vector<std::string>(5, "a"));
    s.resize(0);
    EXPECT_TRUE(s.empty());
    ConfigOptionStrings fill_list{ "x", "y" };
    ConfigOptionString fill_one("z");
    ConfigOptionPoint wrong;
    s.resize(2, &fill_list);
    EXPECT_EQ(s.values, (std::vector<std::string>{ "x", "x" }));
    s.clear();
    s.resize(2, &fill_one);
    EXPECT_EQ(s.values, (std::vector<std::string>{ "z", "z" }));
    s.clear();
    EXPECT_EQ(error_of([&] { s.resize(2); }), "ConfigOptionVector::resize(): No default value provided.");
    EXPECT_EQ(error_of([&] { s.resize(2, &wrong); }), "ConfigOptionVector::resize(): Extending with an incompatible type.");
    ConfigOptionStrings empty_fill;
    EXPECT_THROW(s.resize(2, &empty_fill), ConfigurationError);
    ConfigOptionFloats f{ 1, 2, 3 };
    EXPECT_EQ(f.get_at(7), 1);
    EXPECT_THROW(ConfigOptionFloats().get_at(0), OutOfRange);
}

TEST(ConfigList, PointListText)
{
    struct Case { const char *text; std::vector<ConfigPoint2> pts; };
    const Case cases[] = {
        { "0x0,200x0,200x200", { { 0, 0 }, { 200, 0 }, { 200, 200 } } },
        { "", {} },
        { "1x2,", { { 1, 2 } } },
        { "1x2,,3x4", { { 1, 2 }, { 0, 0 }, { 3, 4 } } },
        { "5", { { 5, 0 } } },
        { "10 x 20", { { 10, 20 } } },
        { "1x2x3", { { 1, 2 } } },
    };
    for (const Case &c : cases) {
        ConfigOptionPoints p;
        ASSERT_TRUE(p.deserialize(c.text)) << c.text;
        EXPECT_EQ(p.values, c.pts) << c.text;
    }
    ConfigOptionPoints p;
    ASSERT_TRUE(p.deserialize("0x0,200x0,200x200"));
    EXPECT_EQ(p.serialize(), "0x0,200x0,200x200");
    EXPECT_EQ(ConfigOptionPoints{ ConfigPoint2(0.5, 1) }.vserialize(), std::vector<std::string>{ "0.5x1" });
    // Text without any number is an error, not a silent (0, 0).
    EXPECT_FALSE(p.deserialize("abc"));
}

TEST(ConfigList, StringListTextAppendAndOverride)
{
    ConfigOptionStrings s{ "PLA", "Generic PLA" };
    EXPECT_EQ(s.serialize(), "PLA;\"Generic PLA\"");
    EXPECT_EQ(s.vserialize(), (std::vector<std::string>{ "PLA", "Generic PLA" }));
    ConfigOptionStrings back;
    ASSERT_TRUE(back.deserialize(s.serialize()));
    EXPECT_EQ(back, s);
    ASSERT_TRUE(back.deserialize("x", true));
    EXPECT_EQ(back.values.size(), 3u);
    ConfigOptionStrings semis{ "a;b", "c" };
    ASSERT_TRUE(back.deserialize(semis.serialize()));
    EXPECT_EQ(back.values, semis.values);

    ConfigOptionStrings eq{ "a;b", "c" }, other{ "a" };
    EXPECT_FALSE(semis.overriden_by(&eq));
    EXPECT_FALSE(semis.apply_override(&eq));
    EXPECT_TRUE(semis.overriden_by(&other));
    EXPECT_TRUE(semis.apply_override(&other));
    EXPECT_EQ(semis.values, other.values);

    ConfigOptionPoints pts;
    EXPECT_EQ(error_of([&] { (void)(static_cast<const ConfigOption &>(s) == pts); }), "ConfigOptionVector: Comparing incompatible types");
    EXPECT_EQ(error_of([&] { s.set(&pts); }), "ConfigOptionVector: Assigning an incompatible type");
}

TEST(ConfigNumericList, ReadingAndWriting)
{
    ConfigOptionFloats f;
    ASSERT_TRUE(f.deserialize(""));
    EXPECT_TRUE(f.empty());
    EXPECT_EQ(f.serialize(), "");
    ASSERT_TRUE(f.deserialize(" 1 , 2 ,"));
    EXPECT_EQ(f.values, (std::vector<double>{ 1, 2 }));
    ASSERT_TRUE(f.deserialize("1234567,0.1"));
    EXPECT_EQ(f.serialize(), "1.23457e+06,0.1");

    ConfigOptionFloatsNullable fn;
    ASSERT_TRUE(fn.deserialize("1,nil,3"));
    ASSERT_EQ(fn.size(), 3u);
    EXPECT_TRUE(fn.is_nil(1));
    EXPECT_EQ(fn.serialize(), "1,nil,3");
    EXPECT_EQ(error_of([&] { f.deserialize("1,nil,3"); }), "Deserializing nil into a non-nullable object");
    EXPECT_EQ(f.values, std::vector<double>{ 1 });

    // Items without a number are errors (upper-case NIL is not nil).
    EXPECT_FALSE(fn.deserialize("NIL"));
    EXPECT_FALSE(f.deserialize("1,abc"));

    ConfigOptionPercentsNullable pn{ 50, nil };
    EXPECT_EQ(pn.serialize(), "50%,nil");
    ConfigOptionPercents p;
    ASSERT_TRUE(p.deserialize("50%"));
    EXPECT_EQ(p.values, std::vector<double>{ 50 });
    ASSERT_TRUE(p.deserialize("50"));
    EXPECT_EQ(p.values, std::vector<double>{ 50 });

    ConfigOptionFloatsOrPercents fp;
    ASSERT_TRUE(fp.deserialize("50%,0.4"));
    EXPECT_EQ(fp.values, (std::vector<FloatOrPercent>{ { 50, true }, { 0.4, false } }));
    EXPECT_EQ(fp.serialize(), "50%,0.4");
    ConfigOptionFloatsOrPercentsNullable fpn{ FloatOrPercent{ nil, true } };
    EXPECT_EQ(fpn.serialize(), "nil");

    ConfigOptionInts ints{ std::numeric_limits<int>::max() };
    EXPECT_EQ(error_of([&] { ints.serialize(); }), "Serializing NaN");
    EXPECT_EQ(ConfigOptionIntsNullable{ std::numeric_limits<int>::max() }.serialize(), "nil");
    ASSERT_TRUE(ints.deserialize("2.7,3"));
    EXPECT_EQ(ints.values, (std::vector<int>{ 2, 3 }));

    EXPECT_EQ(error_of([&] { ConfigOptionFloats{ nil }.serialize(); }), "Serializing NaN");
    EXPECT_EQ(error_of([&] { ConfigOptionFloatsNullable{ INFINITY }.vserialize(); }), "Serializing invalid number");
}

TEST(ConfigNumericList, ComparisonFollowsLeftOperand)
{
    ConfigOptionFloatsNullable a{ nil, 1 }, b{ nil, 1 };
    EXPECT_TRUE(a == b);
    ConfigOptionFloats c{ nil }, d{ nil };
    EXPECT_FALSE(c == d);
    EXPECT_EQ(a.hash(), b.hash());
    ConfigOptionFloats pz{ 0. }, nz{ -0. };
    EXPECT_EQ(pz.hash(), nz.hash());
    ConfigOptionPercents pc;
    EXPECT_EQ(error_of([&] { (void)(static_cast<const ConfigOption &>(c) == pc); }), "ConfigOptionFloatsTempl: Comparing incompatible types");
    ConfigOptionFloatsOrPercentsNullable x{ FloatOrPercent{ nil, true } }, y{ FloatOrPercent{ nil, false } };
    EXPECT_TRUE(x == y);
}

TEST(ConfigNumericList, NullableOverrides)
{
    struct Case { std::vector<double> base, over; std::vector<double> result; bool applied; };
    const Case cases[] = {
        { { 1, 2, 3 }, { nil, 5 }, { 1, 5 }, true },
        { { 4, 5 }, { nil, nil }, { 4, 4 }, false },
        { { 1, 2, 3 }, { nil, nil, nil, 7 }, { 1, 1, 1, 7 }, true },
        { {}, { 1 }, {}, false },
    };
    for (const Case &c : cases) {
        ConfigOptionFloats base(c.base);
        ConfigOptionFloatsNullable over(c.over);
        EXPECT_EQ(base.apply_override(&over), c.applied);
        EXPECT_EQ(base.values, c.result);
    }
    ConfigOptionFloatsNullable over{ nil, 5 };
    EXPECT_FALSE(ConfigOptionFloats({ 1, 5, 9 }).overriden_by(&over));
    EXPECT_TRUE(ConfigOptionFloats({ 1, 4 }).overriden_by(&over));
    ConfigOptionFloatsNullable longer{ nil, nil, 2 };
    EXPECT_TRUE(ConfigOptionFloats({ 1 }).overriden_by(&longer));
    ConfigOptionFloatsNullable same{ nil, 5 };
    EXPECT_EQ(error_of([&] { same.apply_override(&over); }), "Cannot override a nullable ConfigOption.");
    EXPECT_EQ(error_of([&] { (void)same.overriden_by(&over); }), "Cannot override a nullable ConfigOption.");
    ConfigOptionInts ints{ 1 };
    EXPECT_EQ(error_of([&] { ints.apply_override(&over); }), "ConfigOptionVector.apply_override() applied to different types.");
    EXPECT_EQ(error_of([&] { (void)ints.overriden_by(&over); }), "ConfigOptionVector.overriden_by() applied to different types.");
}

TEST(ConfigBoolList, SubstitutionModes)
{
    using namespace ConfigHelpers;
    using S = DeserializationSubstitution;
    using R = DeserializationResult;
    struct Case { const char *text; S mode; R result; std::vector<unsigned char> values; };
    const Case cases[] = {
        { "1, 0 ,1", S::NoSubstitution, R::Accepted, { 1, 0, 1 } },
        { "", S::NoSubstitution, R::Accepted, {} },
        { "true", S::NoSubstitution, R::Rejected, {} },
        { "true", S::SubstituteFalse, R::Substituted, { 0 } },
        { "true", S::SubstituteTrue, R::Substituted, { 1 } },
        { " Enabled ,ON", S::SubstituteFalse, R::Substituted, { 1, 1 } },
        { "disabled", S::SubstituteFalse, R::Substituted, { 0 } },
        { "disabled", S::SubstituteTrue, R::Substituted, { 1 } },
        { "1,true,x9", S::SubstituteFalse, R::Substituted, { 1, 0, 0 } },
        { "1,2,0", S::SubstituteTrue, R::Rejected, { 1 } },
    };
    for (const Case &c : cases) {
        ConfigOptionBools b;
        EXPECT_EQ(b.deserialize_with_substitutions(c.text, false, c.mode), c.result) << c.text;
        EXPECT_EQ(b.values, c.values) << c.text;
    }
    const std::string w64(64, 'a'), w65(65, 'a');
    for (const std::string &bad : { std::string("2"), std::string("1.0"), std::string("-1"), std::string("_x"), std::string("a b"),
                                    std::string("a.b"), w65 })
        for (S mode : { S::NoSubstitution, S::SubstituteFalse, S::SubstituteTrue }) {
            ConfigOptionBools b;
            EXPECT_EQ(b.deserialize_with_substitutions(bad, false, mode), R::Rejected) << bad;
        }
    ConfigOptionBools b;
    EXPECT_EQ(b.deserialize_with_substitutions(w64, false, S::SubstituteFalse), R::Substituted);
    EXPECT_EQ(b.deserialize_with_substitutions("1,,0", false, S::SubstituteTrue), R::Rejected);
}

TEST(ConfigBoolList, NilAndText)
{
    ConfigOptionBoolsNullable n;
    ASSERT_TRUE(n.deserialize("nil,1"));
    EXPECT_EQ(n.values, (std::vector<unsigned char>{ 255, 1 }));
    EXPECT_EQ(n.serialize(), "nil,1");
    ConfigOptionBools b;
    EXPECT_EQ(error_of([&] { b.deserialize("nil,1"); }), "Deserializing nil into a non-nullable object");
    EXPECT_TRUE(b.empty());
    b.values = { 7 };
    EXPECT_EQ(b.serialize(), "1");
    EXPECT_FALSE(b == ConfigOptionBools{ true });
}

TEST(ConfigEnumList, NamesAndNil)
{
    const t_config_enum_values map{ { "a", 0 }, { "b", 1 } };
    ConfigOptionEnumsGeneric e(&map);
    ASSERT_TRUE(e.deserialize("a, b"));
    EXPECT_EQ(e.values, (std::vector<int>{ 0, 1 }));
    EXPECT_EQ(e.serialize(), "a,b");
    EXPECT_FALSE(e.deserialize("c"));
    EXPECT_FALSE(e.deserialize("a,c"));
    EXPECT_EQ(e.values, std::vector<int>{ 0 });
    // A value without a name would read back as a shorter list: refused.
    e.values = { 0, 5 };
    EXPECT_THROW(e.serialize(), ConfigurationError);

    const t_config_enum_values shared{ { "x", 3 }, { "y", 3 } };
    EXPECT_EQ(ConfigOptionEnumsGeneric(&shared, 1, 3).serialize(), "x");

    ConfigOptionEnumsGenericNullable n(&map);
    ASSERT_TRUE(n.deserialize("nil,b"));
    ConfigOptionEnumsGenericNullable other(&shared);
    other.set(&n);
    EXPECT_EQ(other.values, (std::vector<int>{ std::numeric_limits<int>::max(), 1 }));
    EXPECT_EQ(other.names_map, &shared);
    ConfigOptionEnumsGeneric plain(&shared);
    plain.values = { std::numeric_limits<int>::max() };
    EXPECT_EQ(error_of([&] { plain.serialize(); }), "Serializing NaN");
    ConfigOptionInts ints;
    EXPECT_EQ(error_of([&] { plain.set(&ints); }), "ConfigOptionEnumGeneric: Assigning an incompatible type");
}
