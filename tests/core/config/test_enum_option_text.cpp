#include "core/config/Config.hpp"
#include "core/config/PrintConfigEnums.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Kerfa;

namespace {

constexpr int nil_int = std::numeric_limits<int>::max();

// One enumeration's tables and typed option, reached through the generic
// option interface: the enumerations expand into this table, and one loop
// checks them.
struct EnumCase
{
    const char *type_name;
    const t_config_enum_values *map;
    const t_config_enum_names *names;
    const t_config_enum_values *option_map;
    const t_config_enum_names *option_names;
    std::unique_ptr<ConfigOption> (*make)(int value);
};

template<class E> std::unique_ptr<ConfigOption> make_enum_option(int value)
{
    return std::make_unique<ConfigOptionEnum<E>>(static_cast<E>(value));
}

#define KERFA_ENUM_CASE(E)                                                                                  \
    EnumCase{#E, &enum_name_map<E>(), &enum_names_list<E>(), &ConfigOptionEnum<E>::get_enum_values(),     \
             &ConfigOptionEnum<E>::get_enum_names(), &make_enum_option<E>},

std::vector<EnumCase> enum_cases()
{
    return {KERFA_PRINT_CONFIG_ENUMS(KERFA_ENUM_CASE)};
}

#undef KERFA_ENUM_CASE

// value -> text -> value and text -> value -> text for every name of one enumeration.
void check_round_trips(const EnumCase &c)
{
    SCOPED_TRACE(c.type_name);
    const t_config_enum_values &map = *c.option_map;
    const t_config_enum_names &names = *c.option_names;
    EXPECT_EQ(&map, c.map);
    EXPECT_EQ(&names, c.names);
    ASSERT_FALSE(map.empty());
    for (const auto &[name, value] : map) {
        const std::unique_ptr<ConfigOption> opt = c.make(value);
        EXPECT_EQ(opt->serialize(), name);
        const std::unique_ptr<ConfigOption> back = c.make(0);
        ASSERT_TRUE(back->deserialize(opt->serialize())) << name;
        EXPECT_EQ(back->getInt(), value);
        EXPECT_TRUE(*back == *opt);
    }
    // Every value of the names list that has a name reads back to itself; an
    // unnamed value writes a text that is refused on reading.
    for (size_t v = 0; v < names.size(); ++v) {
        const std::unique_ptr<ConfigOption> opt = c.make(int(v));
        const std::unique_ptr<ConfigOption> back = c.make(0);
        const bool ok = back->deserialize(opt->serialize());
        if (names[v].empty())
            EXPECT_FALSE(ok) << "unnamed value " << v << " must not read back";
        else
            EXPECT_TRUE(ok && back->getInt() == int(v)) << v;
    }
    // The list form over the same map round-trips all values at once.
    ConfigOptionEnumsGeneric list(&map);
    for (const auto &entry : map)
        list.values.push_back(entry.second);
    ConfigOptionEnumsGeneric list_back(&map);
    ASSERT_TRUE(list_back.deserialize(list.serialize())) << list.serialize();
    EXPECT_EQ(list_back.values, list.values);
}

} // namespace

TEST(EnumOptionText, EveryEnumRoundTripsAsValueAndAsList)
{
    const std::vector<EnumCase> cases = enum_cases();
    EXPECT_EQ(cases.size(), 45u);
    for (const EnumCase &c : cases)
        check_round_trips(c);
}

TEST(EnumOptionText, SingleValueReadingIsExact)
{
    ConfigOptionEnum<InfillPattern> ip(ipGrid);
    EXPECT_FALSE(ip.deserialize("Gyroid"));
    EXPECT_FALSE(ip.deserialize(" gyroid"));
    EXPECT_FALSE(ip.deserialize("gyroid "));
    EXPECT_FALSE(ip.deserialize("8"));
    EXPECT_FALSE(ip.deserialize(""));
    EXPECT_EQ(ip.value, ipGrid) << "a refused text leaves the value";
    EXPECT_TRUE(ip.deserialize("gyroid", true));
    EXPECT_EQ(ip.value, ipGyroid);

    ConfigOptionEnum<InfillPattern> unnamed(ipSupportBase);
    EXPECT_EQ(unnamed.serialize(), "");
    ConfigOptionEnum<InfillPattern> out_of_range(static_cast<InfillPattern>(31));
    EXPECT_EQ(out_of_range.serialize(), "");

    ConfigOptionEnum<GCodeFlavor> flavor(gcfKlipper);
    EXPECT_EQ(flavor.serialize(), "klipper");
    EXPECT_EQ(ConfigOptionEnum<BrimType>(btNoBrim).serialize(), "no_brim");
}

TEST(EnumOptionText, AssignAndCompareAcrossEnumTypes)
{
    ConfigOptionEnum<SeamPosition> seam(spNearest);
    const ConfigOptionEnum<BrimType> brim(btOuterOnly);
    seam.set(&brim);
    EXPECT_EQ(seam.getInt(), 3);
    EXPECT_TRUE(seam == static_cast<const ConfigOption &>(brim));

    const ConfigOptionInt integer(2);
    try {
        seam.set(&integer);
        FAIL() << "assigning an int must throw";
    } catch (const ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "ConfigOptionEnum<T>: Assigning an incompatible type");
    }
    try {
        (void)(seam == static_cast<const ConfigOption &>(integer));
        FAIL() << "comparing with an int must throw";
    } catch (const ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "ConfigOptionEnum<T>: Comparing incompatible types");
    }
    EXPECT_EQ(seam.getInt(), 3);
    EXPECT_EQ(seam.type(), coEnum);
    EXPECT_FALSE(seam.nullable());
    EXPECT_FALSE(seam.is_nil());
    EXPECT_THROW(seam.getFloat(), BadOptionTypeException);
}

TEST(EnumOptionText, ListReading)
{
    const t_config_enum_values *zhop = &enum_name_map<ZHopType>();
    struct Case
    {
        std::string text;
        bool ok;
        std::vector<int> values;
    };
    const std::vector<Case> cases = {
        {"", true, {}},
        {"Auto Lift", true, {zhtAuto}},
        {"Normal Lift,Spiral Lift", true, {zhtNormal, zhtSpiral}},
        {" Normal Lift , Spiral Lift\t", true, {zhtNormal, zhtSpiral}},
        {"Normal Lift,", true, {zhtNormal}},
        {"Normal Lift,,Spiral Lift", false, {zhtNormal}},
        {"Normal Lift,normal lift", false, {zhtNormal}},
        {"Slope", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ConfigOptionEnumsGeneric list(zhop);
        list.values = {zhtSlope};
        EXPECT_EQ(list.deserialize(c.text), c.ok);
        EXPECT_EQ(list.values, c.values);
    }
    ConfigOptionEnumsGeneric appended(zhop);
    appended.values = {zhtSlope};
    EXPECT_TRUE(appended.deserialize("Auto Lift", true));
    EXPECT_EQ(appended.values, (std::vector<int>{zhtSlope, zhtAuto}));

    ConfigOptionEnumsGeneric plain(zhop);
    EXPECT_THROW(plain.deserialize("nil"), ConfigurationError);
}

TEST(EnumOptionText, NullableListCarriesNil)
{
    const t_config_enum_values *zhop = &enum_name_map<ZHopType>();
    ConfigOptionEnumsGenericNullable list(zhop);
    list.values = {nil_int, zhtSlope};
    EXPECT_EQ(list.serialize(), "nil,Slope Lift");
    EXPECT_EQ(list.vserialize(), (std::vector<std::string>{"nil", "Slope Lift"}));
    ConfigOptionEnumsGenericNullable back(zhop);
    ASSERT_TRUE(back.deserialize(list.serialize()));
    EXPECT_EQ(back.values, list.values);
    EXPECT_TRUE(back.nullable());
    EXPECT_FALSE(back.is_nil());
    EXPECT_TRUE(back.is_nil(0));
    EXPECT_FALSE(back.is_nil(1));

    ConfigOptionEnumsGenericNullable all_nil(zhop);
    ASSERT_TRUE(all_nil.deserialize("nil, nil"));
    EXPECT_TRUE(all_nil.is_nil());
    ConfigOptionEnumsGenericNullable empty(zhop);
    EXPECT_EQ(empty.serialize(), "");
    EXPECT_TRUE(empty.is_nil());

    ConfigOptionEnumsGeneric plain(zhop);
    plain.values = {nil_int};
    try {
        (void)plain.serialize();
        FAIL() << "nil in a non-nullable list must not be written";
    } catch (const ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "Serializing NaN");
    }
    EXPECT_EQ(plain.type(), coEnums);
    EXPECT_EQ(static_cast<int>(plain.type()), 0x4009);
}

TEST(EnumOptionText, ListAssignmentKeepsOwnMapAndRefusesOtherTypes)
{
    ConfigOptionEnumsGeneric target(&enum_name_map<ZHopType>());
    ConfigOptionEnumsGeneric source(&enum_name_map<RetractLiftEnforceType>());
    source.values = {rletTopOnly};
    target.set(&source);
    EXPECT_EQ(target.values, source.values);
    EXPECT_EQ(target.names_map, &enum_name_map<ZHopType>());

    const ConfigOptionInts ints{1, 2};
    try {
        target.set(&ints);
        FAIL() << "assigning an int list must throw";
    } catch (const ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "ConfigOptionEnumGeneric: Assigning an incompatible type");
    }
    EXPECT_EQ(target.values, source.values);

    ConfigOptionEnumsGenericNullable nullable(&enum_name_map<ZHopType>());
    nullable.values = {nil_int};
    EXPECT_THROW(target.set(&nullable), ConfigurationError);
    EXPECT_EQ(target.values, source.values);
    EXPECT_THROW(nullable.overriden_by(&target), ConfigurationError);
    EXPECT_THROW(nullable.apply_override(&target), ConfigurationError);

    std::unique_ptr<ConfigOption> clone(source.clone());
    auto *typed = dynamic_cast<ConfigOptionEnumsGeneric *>(clone.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->values, source.values);
    EXPECT_EQ(typed->names_map, source.names_map);
}

// A value without a name has no text: writing it must not produce a text that
// reads back as a different list.
TEST(EnumOptionText, UnnamedValuesNeverReadBackAsOtherValues)
{
    const t_config_enum_values *patterns = &enum_name_map<InfillPattern>();
    const std::vector<std::vector<int>> cases = {
        {ipSupportBase},
        {ipConcentric, ipSupportBase},
        {ipSupportBase, ipGyroid},
        {ipConcentric, ipConcentricInternal, ipGyroid},
    };
    for (const std::vector<int> &values : cases) {
        ConfigOptionEnumsGeneric list(patterns);
        list.values = values;
        EXPECT_THROW((void)list.serialize(), ConfigurationError);
        EXPECT_THROW((void)list.vserialize(), ConfigurationError);
    }
}
