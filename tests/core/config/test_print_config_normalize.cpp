#include "core/config/PrintConfig.hpp"
#include "core/config/PrintConfigDef.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Kerfa;

namespace {

DynamicPrintConfig make(std::initializer_list<ConfigBase::SetDeserializeItem> items)
{
    DynamicPrintConfig c;
    c.set_deserialize_strict(items);
    return c;
}

std::optional<int> int_of(const DynamicPrintConfig &c, const std::string &key)
{
    const ConfigOption *opt = c.option(key);
    return opt ? std::optional<int>(opt->getInt()) : std::nullopt;
}

} // namespace

TEST(PrintConfigNormalize, LegacyExtruderAndSolidInfillFilament)
{
    struct Case
    {
        std::vector<ConfigBase::SetDeserializeItem> items;
        std::optional<int> sparse, wall, solid;
    };
    const std::vector<Case> cases = {
        {{{"extruder", 0}}, std::nullopt, std::nullopt, std::nullopt},
        {{{"extruder", 3}, {"wall_filament", 2}}, 3, 2, 3},
        {{{"extruder", 2}, {"sparse_infill_filament", 4}}, 4, 2, 4},
        {{{"sparse_infill_filament", 5}, {"solid_infill_filament", 1}}, 5, std::nullopt, 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        DynamicPrintConfig c;
        ConfigSubstitutionContext ctx(ForwardCompatibilitySubstitutionRule::Disable);
        c.set_deserialize(cases[i].items, ctx);
        c.normalize_fdm(0);
        EXPECT_FALSE(c.has("extruder"));
        EXPECT_EQ(int_of(c, "sparse_infill_filament"), cases[i].sparse);
        EXPECT_EQ(int_of(c, "wall_filament"), cases[i].wall);
        EXPECT_EQ(int_of(c, "solid_infill_filament"), cases[i].solid);
    }
}

TEST(PrintConfigNormalize, SpiralVaseForcesItsSettings)
{
    DynamicPrintConfig c = make({{"spiral_mode", true},
                                 {"retract_when_changing_layer", "1,1,0"},
                                 {"filament_retract_when_changing_layer", "1,nil"},
                                 {"wall_loops", 3},
                                 {"alternate_extra_wall", true},
                                 {"sparse_infill_density", "15%"}});
    c.normalize_fdm_1();
    EXPECT_EQ(c.opt_serialize("retract_when_changing_layer"), "0,0,0");
    EXPECT_EQ(c.opt_serialize("filament_retract_when_changing_layer"), "0,0");
    EXPECT_EQ(c.opt_int("wall_loops"), 1);
    EXPECT_FALSE(c.opt_bool("alternate_extra_wall"));
    ASSERT_TRUE(c.has("top_shell_layers")); // created
    EXPECT_EQ(c.opt_int("top_shell_layers"), 0);
    EXPECT_EQ(c.option("sparse_infill_density")->getFloat(), 0.);

    DynamicPrintConfig empty_list = make({{"spiral_mode", true}});
    empty_list.set_key_value("retract_when_changing_layer", new ConfigOptionBools());
    empty_list.normalize_fdm_1();
    EXPECT_TRUE(empty_list.option<ConfigOptionBools>("retract_when_changing_layer")->values.empty());

    DynamicPrintConfig off = make({{"spiral_mode", false}, {"wall_loops", 3}});
    off.normalize_fdm_1();
    EXPECT_EQ(off.opt_int("wall_loops"), 3);
    EXPECT_FALSE(off.has("top_shell_layers"));
}

TEST(PrintConfigNormalize, ResolutionFloor)
{
    for (const auto &[in, out] : std::vector<std::pair<double, double>>{{0.0005, 0.001}, {0.01, 0.01}, {-1., 0.001}}) {
        DynamicPrintConfig c = make({{"resolution", in}});
        c.normalize_fdm_1();
        EXPECT_DOUBLE_EQ(c.opt_float("resolution"), out) << in;
    }
}

TEST(PrintConfigNormalize, PrimeTowerRules)
{
    struct Case
    {
        int objects, filaments;
        const char *sequence; // null: absent
        const char *timelapse; // null: absent
        bool independent;
        bool tower_after_1, tower_after_2;
        std::vector<std::string> changed_2;
    };
    const std::vector<Case> cases = {
        // by object, one object: only the second form keeps the tower
        {1, 2, "by object", "0", false, false, true, {}},
        {3, 2, "by object", "0", false, false, false, {"enable_prime_tower"}},
        {3, 2, "by layer", "0", true, true, true, {"independent_support_layer_height"}},
        {3, 1, "by layer", nullptr, false, false, false, {"enable_prime_tower"}},
        // a smooth timelapse needs the tower whatever else
        {3, 1, "by object", "1", true, true, true, {"independent_support_layer_height"}},
        // without a print sequence the print counts as by layer
        {3, 2, nullptr, "0", false, true, true, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case &k = cases[i];
        DynamicPrintConfig c = make({{"enable_prime_tower", true}, {"independent_support_layer_height", k.independent}});
        if (k.sequence)
            c.set_deserialize_strict("print_sequence", k.sequence);
        if (k.timelapse)
            c.set_deserialize_strict("timelapse_type", k.timelapse);
        DynamicPrintConfig c2 = c;

        c.normalize_fdm(k.filaments);
        EXPECT_EQ(c.opt_bool("enable_prime_tower"), k.tower_after_1);
        if (k.tower_after_1) {
            EXPECT_FALSE(c.opt_bool("independent_support_layer_height"));
        }

        EXPECT_EQ(c2.normalize_fdm_2(k.objects, k.filaments), k.changed_2);
        EXPECT_EQ(c2.opt_bool("enable_prime_tower"), k.tower_after_2);
    }

    // No filaments used, or no prime-tower option: nothing happens.
    DynamicPrintConfig none = make({{"enable_prime_tower", true}});
    none.normalize_fdm(0);
    EXPECT_TRUE(none.opt_bool("enable_prime_tower"));
    EXPECT_TRUE(none.normalize_fdm_2(3, 0).empty());
    EXPECT_FALSE(none.has("independent_support_layer_height"));
    DynamicPrintConfig no_tower;
    EXPECT_TRUE(no_tower.normalize_fdm_2(3, 1).empty());
    EXPECT_TRUE(no_tower.empty());
}

TEST(PrintConfigNormalize, ResizesPerExtruderListsToTheExtruderCount)
{
    DynamicPrintConfig c = make({{"nozzle_diameter", "0.4,0.6"},
                                 {"retraction_length", "0.8,1,1.2"},
                                 {"default_filament_profile", "a;b"},
                                 {"layer_height", 0.2}});
    c.set_key_value("z_hop", new ConfigOptionFloats());
    c.set_num_extruders(3);
    EXPECT_EQ(c.opt_serialize("nozzle_diameter"), "0.4,0.6,0.4");
    EXPECT_EQ(c.opt_serialize("retraction_length"), "0.8,1,1.2");
    EXPECT_EQ(c.option<ConfigOptionStrings>("default_filament_profile")->values.size(), 2u);
    // An empty list is filled from the default of the full configuration.
    const auto &default_z_hop = FullPrintConfig::defaults().z_hop.values;
    EXPECT_EQ(c.option<ConfigOptionFloats>("z_hop")->values, std::vector<double>(3, default_z_hop.front()));
    // Keys not held stay absent, scalars untouched.
    EXPECT_FALSE(c.has("wipe"));
    EXPECT_DOUBLE_EQ(c.opt_float("layer_height"), 0.2);

    c.set_num_extruders(1);
    EXPECT_EQ(c.opt_serialize("nozzle_diameter"), "0.4");
    EXPECT_EQ(c.opt_serialize("retraction_length"), "0.8");
    c.set_num_extruders(0);
    EXPECT_TRUE(c.option<ConfigOptionFloats>("nozzle_diameter")->values.empty());

    // The per-filament list is empty in the built table: nothing changes.
    DynamicPrintConfig f = make({{"filament_diameter", "1.75,2.85"}});
    f.set_num_filaments(5);
    EXPECT_EQ(f.opt_serialize("filament_diameter"), "1.75,2.85");
}

TEST(PrintConfigNormalize, FilamentType)
{
    struct Case
    {
        const char *types, *support, *ids;
        int id;
        std::string result, displayed;
    };
    const std::vector<Case> cases = {
        {"PLA;PETG", "0,0", nullptr, 1, "PETG", "PETG"},
        {"PLA;PETG", "0,0", nullptr, 5, "PLA", "PLA"}, // past the end: element 0
        {"PETG", "1", "GFS00", 0, "PLA-S", "Sup.PLA"},
        {"PLA", "1", "GFS01", 0, "PA-S", "Sup.PA"},
        {"PA", "1", "GFL99", 0, "PA-S", "Sup.PA"},
        {"PLA", "1", nullptr, 0, "PLA-S", "Sup.PLA"},
        {"PETG", "1", nullptr, 0, "PETG", "PETG"},
        {"PLA", "0", "GFS00", 0, "PLA", "PLA"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.types) + " " + k.support);
        DynamicPrintConfig c = make({{"filament_type", k.types}, {"filament_is_support", k.support}});
        if (k.ids)
            c.set_key_value("filament_id", new ConfigOptionStrings({k.ids}));
        std::string displayed = "unchanged";
        EXPECT_EQ(c.get_filament_type(displayed, k.id), k.result);
        EXPECT_EQ(displayed, k.displayed);
    }

    DynamicPrintConfig none;
    std::string displayed = "unchanged";
    EXPECT_EQ(none.get_filament_type(displayed, 0), "");
    EXPECT_EQ(displayed, "unchanged");
    // Empty lists are read as absent, never past their end.
    none.set_key_value("filament_type", new ConfigOptionStrings());
    EXPECT_EQ(none.get_filament_type(displayed, 0), "");
    DynamicPrintConfig no_flags = make({{"filament_type", "PLA"}});
    no_flags.set_key_value("filament_is_support", new ConfigOptionBools());
    EXPECT_EQ(no_flags.get_filament_type(displayed, 0), "PLA");
}

TEST(PrintConfigNormalize, CustomMarkerAndObjectDistance)
{
    DynamicPrintConfig c;
    EXPECT_FALSE(c.is_custom_defined());
    c.set_key_value("is_custom_defined", new ConfigOptionStrings({"1", "0"}));
    EXPECT_TRUE(c.is_custom_defined());
    c.set_key_value("is_custom_defined", new ConfigOptionStrings({"0"}));
    EXPECT_FALSE(c.is_custom_defined());
    c.set_key_value("is_custom_defined", new ConfigOptionString("1"));
    EXPECT_FALSE(c.is_custom_defined());

    struct Case
    {
        const char *technology, *sequence;
        const char *radius;
        double expected;
    };
    const std::vector<Case> cases = {
        {nullptr, "by layer", "40", 6}, {nullptr, "by object", "40", 40}, {nullptr, "by object", "5", 6},
        {nullptr, nullptr, "40", 0},    {nullptr, "by object", nullptr, 0}, {"SLA", nullptr, nullptr, 6},
        {"FFF", "by object", "40", 40},
    };
    for (const Case &k : cases) {
        DynamicPrintConfig d;
        if (k.technology)
            d.set_deserialize_strict("printer_technology", k.technology);
        if (k.sequence)
            d.set_deserialize_strict("print_sequence", k.sequence);
        if (k.radius)
            d.set_deserialize_strict("extruder_clearance_radius", k.radius);
        EXPECT_DOUBLE_EQ(min_object_distance(d), k.expected);
    }
    // Lookups are typed: a radius stored as an int counts as absent.
    DynamicPrintConfig wrong = make({{"print_sequence", "by object"}});
    wrong.set_key_value("extruder_clearance_radius", new ConfigOptionInt(40));
    EXPECT_DOUBLE_EQ(min_object_distance(wrong), 0.);
    // A full static configuration answers too.
    EXPECT_DOUBLE_EQ(min_object_distance(FullPrintConfig::defaults()), 6.);
}

TEST(PrintConfigNormalize, ConfigurationsFromDefaults)
{
    const DynamicPrintConfig full = DynamicPrintConfig::full_print_config();
    EXPECT_EQ(full.keys(), FullPrintConfig::defaults().keys());
    EXPECT_DOUBLE_EQ(full.opt_float("layer_height"), FullPrintConfig::defaults().layer_height.value);

    std::unique_ptr<DynamicPrintConfig> some(
        DynamicPrintConfig::new_from_defaults_keys({"layer_height", "nozzle_diameter", "printer_technology"}));
    EXPECT_EQ(some->keys(), (t_config_option_keys{"layer_height", "nozzle_diameter", "printer_technology"}));
    EXPECT_EQ(some->opt_serialize("nozzle_diameter"), FullPrintConfig::defaults().nozzle_diameter.serialize());

    EXPECT_THROW(DynamicPrintConfig::new_from_defaults_keys({"layer_height", "no_such_key"}), UnknownOptionException);
}
