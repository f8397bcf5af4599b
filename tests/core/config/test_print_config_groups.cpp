#include "core/config/PrintConfig.hpp"
#include "core/config/PrintConfigDef.hpp"

#include "support/GoldenKeys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Kerfa;

namespace {

bool contains(const t_config_option_keys &keys, const std::string &key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// What every group promises about its key list against the option table.
struct GroupCase
{
    const char *name;
    std::unique_ptr<ConfigBase> (*make)();
    size_t registered;
    size_t keys;
    std::vector<std::string> first;
    std::vector<std::string> last;
    std::vector<std::string> without_definition;
};

template<class T> std::unique_ptr<ConfigBase> make_default() { return std::make_unique<T>(); }

const std::vector<GroupCase> &group_cases()
{
    static const std::vector<GroupCase> cases = {
        {"PrintObjectConfig", make_default<PrintObjectConfig>, 113, 113,
         {"bridge_acceleration", "bridge_no_support", "brim_ears_detection_length"},
         {"xy_contour_compensation", "xy_hole_compensation"}, {}},
        {"PrintRegionConfig", make_default<PrintRegionConfig>, 112, 110,
         {"alternate_extra_wall", "bottom_shell_layers", "bottom_shell_thickness"},
         {"wipe_before_external_loop", "wipe_on_loops", "wipe_speed"},
         {"ironing_direction", "wall_infill_order"}},
        {"MachineEnvelopeConfig", make_default<MachineEnvelopeConfig>, 18, 18,
         {"emit_machine_limits_to_gcode", "machine_max_acceleration_e", "machine_max_acceleration_extruding"},
         {"machine_max_speed_z", "machine_min_extruding_rate", "machine_min_travel_rate"}, {}},
        {"GCodeConfig", make_default<GCodeConfig>, 107, 105,
         {"accel_to_decel_enable", "accel_to_decel_factor", "adaptive_pressure_advance"},
         {"wipe_tower_no_sparse_layers", "z_hop", "z_hop_types"},
         {"thumbnail_size", "vdl_bed_temperature_gcode"}},
        {"PrintConfig", make_default<PrintConfig>, 271, 267,
         {"accel_to_decel_enable", "accel_to_decel_factor", "activate_air_filtration"},
         {"z_hop", "z_hop_types", "z_offset"},
         {"thumbnail_size", "vdl_bed_temperature_gcode", "wipe_tower_per_color_wipe", "filament_colour_new"}},
        {"FullPrintConfig", make_default<FullPrintConfig>, 496, 490,
         {"accel_to_decel_enable", "accel_to_decel_factor", "activate_air_filtration"},
         {"z_hop", "z_hop_types", "z_offset"},
         {"ironing_direction", "wall_infill_order", "thumbnail_size", "vdl_bed_temperature_gcode",
          "wipe_tower_per_color_wipe", "filament_colour_new"}},
        {"SLAPrinterConfig", make_default<SLAPrinterConfig>, 25, 25, {}, {}, {}},
        {"SLAPrintConfig", make_default<SLAPrintConfig>, 1, 1, {"filename_format"}, {"filename_format"}, {}},
        {"SLAPrintObjectConfig", make_default<SLAPrintObjectConfig>, 38, 38, {}, {}, {}},
        {"SLAMaterialConfig", make_default<SLAMaterialConfig>, 12, 12, {}, {}, {}},
        {"SLAFullPrintConfig", make_default<SLAFullPrintConfig>, 76, 76, {}, {}, {}},
    };
    return cases;
}

size_t registered_count(const std::string &name)
{
    if (name == "PrintObjectConfig") return PrintObjectConfig::s_cache_PrintObjectConfig.num_registered();
    if (name == "PrintRegionConfig") return PrintRegionConfig::s_cache_PrintRegionConfig.num_registered();
    if (name == "MachineEnvelopeConfig") return MachineEnvelopeConfig::s_cache_MachineEnvelopeConfig.num_registered();
    if (name == "GCodeConfig") return GCodeConfig::s_cache_GCodeConfig.num_registered();
    if (name == "PrintConfig") return PrintConfig::s_cache_PrintConfig.num_registered();
    if (name == "FullPrintConfig") return FullPrintConfig::s_cache_FullPrintConfig.num_registered();
    if (name == "SLAPrinterConfig") return SLAPrinterConfig::s_cache_SLAPrinterConfig.num_registered();
    if (name == "SLAPrintConfig") return SLAPrintConfig::s_cache_SLAPrintConfig.num_registered();
    if (name == "SLAPrintObjectConfig") return SLAPrintObjectConfig::s_cache_SLAPrintObjectConfig.num_registered();
    if (name == "SLAMaterialConfig") return SLAMaterialConfig::s_cache_SLAMaterialConfig.num_registered();
    if (name == "SLAFullPrintConfig") return SLAFullPrintConfig::s_cache_SLAFullPrintConfig.num_registered();
    return 0;
}

} // namespace

TEST(PrintConfigGroups, KeyListsAreSortedTableKeysWithoutUndefinedMembers)
{
    for (const GroupCase &c : group_cases()) {
        SCOPED_TRACE(c.name);
        auto cfg = c.make();
        const t_config_option_keys keys = cfg->keys();
        EXPECT_EQ(registered_count(c.name), c.registered);
        ASSERT_EQ(keys.size(), c.keys);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
        EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), keys.begin()));
        EXPECT_TRUE(std::equal(c.last.rbegin(), c.last.rend(), keys.rbegin()));
        for (const std::string &key : keys)
            EXPECT_NE(print_config_def.get(key), nullptr) << key;
        for (const std::string &key : c.without_definition) {
            EXPECT_FALSE(contains(keys, key)) << key;
            EXPECT_NE(cfg->optptr(key), nullptr) << key << " is still reachable by key";
        }
        // keys_ref is the cached list itself.
        auto *static_cfg = dynamic_cast<StaticPrintConfig *>(cfg.get());
        ASSERT_NE(static_cfg, nullptr);
        EXPECT_EQ(&static_cfg->keys_ref(), &static_cfg->keys_ref());
        EXPECT_EQ(static_cfg->keys_ref(), keys);
    }
}

TEST(PrintConfigGroups, EveryMemberMatchesItsDefinitionTypeAndDefault)
{
    for (const GroupCase &c : group_cases()) {
        SCOPED_TRACE(c.name);
        auto cfg = c.make();
        for (const std::string &key : cfg->keys()) {
            const ConfigOptionDef *def = print_config_def.get(key);
            ASSERT_NE(def, nullptr) << key;
            const ConfigOption *opt = cfg->optptr(key);
            ASSERT_NE(opt, nullptr) << key;
            EXPECT_EQ(opt->type(), def->type) << key;
            EXPECT_FALSE(opt->nullable()) << key;
            if (def->default_value.get() != nullptr) {
                EXPECT_TRUE(*opt == *def->default_value.get()) << key << ": " << opt->serialize() << " vs "
                                                               << def->default_value.get()->serialize();
            }
        }
    }
}

namespace {

// Key and address of one member of a group instance, for the tables below:
// the member lists expand into data, and one loop checks them.
struct MemberAt
{
    const char *key;
    const ConfigOption *member;
};

#define KERFA_MEMBER_AT(TYPE, KEY) MemberAt{#KEY, &cfg.KEY},

std::vector<MemberAt> fff_members(const FullPrintConfig &cfg)
{
    return {KERFA_PRINT_OBJECT_CONFIG_MEMBERS(KERFA_MEMBER_AT) KERFA_PRINT_REGION_CONFIG_MEMBERS(KERFA_MEMBER_AT)
                KERFA_MACHINE_ENVELOPE_CONFIG_MEMBERS(KERFA_MEMBER_AT) KERFA_GCODE_CONFIG_MEMBERS(KERFA_MEMBER_AT)
                    KERFA_PRINT_CONFIG_MEMBERS(KERFA_MEMBER_AT)};
}

std::vector<MemberAt> sla_members(const SLAFullPrintConfig &cfg)
{
    return {KERFA_SLA_PRINTER_CONFIG_MEMBERS(KERFA_MEMBER_AT) KERFA_SLA_PRINT_CONFIG_MEMBERS(KERFA_MEMBER_AT)
                KERFA_SLA_PRINT_OBJECT_CONFIG_MEMBERS(KERFA_MEMBER_AT) KERFA_SLA_MATERIAL_CONFIG_MEMBERS(KERFA_MEMBER_AT)};
}

// Declaration order of the print group (machine limits, G-code, print).
std::vector<MemberAt> print_members_in_order(const PrintConfig &cfg)
{
    return {KERFA_MACHINE_ENVELOPE_CONFIG_MEMBERS(KERFA_MEMBER_AT) KERFA_GCODE_CONFIG_MEMBERS(KERFA_MEMBER_AT)
                KERFA_PRINT_CONFIG_MEMBERS(KERFA_MEMBER_AT)};
}

#undef KERFA_MEMBER_AT

} // namespace

// Each member reached by key is the member of that name: checks the
// registration of every member of every group, through every base.
TEST(PrintConfigGroups, LookupByKeyReachesTheNamedMember)
{
    FullPrintConfig full;
    PrintObjectConfig &obj = full;
    PrintRegionConfig &reg = full;
    PrintConfig &print = full;
    GCodeConfig &gcode = full;
    MachineEnvelopeConfig &machine = full;
    ConfigBase *bases[] = {&full, &obj, &reg, &print, &gcode, &machine};
    const std::vector<MemberAt> members = fff_members(full);
    EXPECT_EQ(members.size(), FullPrintConfig::s_cache_FullPrintConfig.num_registered());
    for (const MemberAt &m : members)
        for (ConfigBase *base : bases)
            EXPECT_EQ(base->optptr(m.key), m.member) << m.key;

    SLAFullPrintConfig sla;
    SLAPrinterConfig &printer = sla;
    SLAMaterialConfig &material = sla;
    ConfigBase *sla_bases[] = {&sla, &printer, &material};
    const std::vector<MemberAt> sla_list = sla_members(sla);
    EXPECT_EQ(sla_list.size(), SLAFullPrintConfig::s_cache_SLAFullPrintConfig.num_registered());
    for (const MemberAt &m : sla_list)
        for (ConfigBase *base : sla_bases)
            EXPECT_EQ(base->optptr(m.key), m.member) << m.key;

    // A group on its own answers from its own cache.
    PrintConfig alone;
    GCodeConfig &alone_gcode = alone;
    EXPECT_EQ(alone_gcode.optptr("machine_max_speed_x"), &alone.machine_max_speed_x);
    EXPECT_EQ(alone.optptr("wall_loops"), nullptr);
    GCodeConfig gcode_only;
    EXPECT_EQ(gcode_only.optptr("machine_max_speed_x"), nullptr);
    PrintObjectConfig object_only;
    EXPECT_EQ(object_only.optptr("layer_height"), &object_only.layer_height);
    EXPECT_EQ(object_only.optptr("wall_loops"), nullptr);
    PrintRegionConfig region_only;
    EXPECT_EQ(region_only.optptr("layer_height"), nullptr);
    EXPECT_EQ(region_only.optptr("sparse_infill_pattern")->type(), coEnum);
    for (const char *fff_key : {"sparse_infill_pattern", "wall_loops", "gcode_flavor"}) {
        EXPECT_EQ(sla.optptr(fff_key), nullptr) << fff_key;
        EXPECT_EQ(SLAPrintObjectConfig().optptr(fff_key), nullptr) << fff_key;
    }
}

TEST(PrintConfigGroups, UnknownKeyGivesNullEvenWithCreate)
{
    PrintObjectConfig cfg;
    const PrintObjectConfig before = cfg;
    EXPECT_EQ(cfg.optptr("no_such_option", true), nullptr);
    EXPECT_EQ(cfg.optptr("", true), nullptr);
    EXPECT_EQ(static_cast<const ConfigBase &>(cfg).optptr("wall_loops"), nullptr);
    EXPECT_TRUE(cfg.layer_height == before.layer_height);
    EXPECT_TRUE(KerfaTest::MatchesGoldenKeys(cfg.keys(), "config/object_option_keys.txt"));
}

TEST(PrintConfigGroups, TagConstructorHoldsZeroValues)
{
    const PrintObjectConfig obj(0);
    EXPECT_EQ(obj.layer_height.value, 0.);
    EXPECT_EQ(obj.elefant_foot_compensation_layers.value, 0);
    EXPECT_FALSE(obj.enable_support.value);
    EXPECT_EQ(int(obj.brim_type.value), 0);
    EXPECT_EQ(obj.line_width.value, 0.);
    EXPECT_FALSE(obj.line_width.percent);

    const PrintRegionConfig reg(0);
    EXPECT_EQ(reg.wall_loops.value, 0);
    EXPECT_EQ(reg.sparse_infill_pattern.value, ipConcentric);

    const GCodeConfig gcode(0);
    EXPECT_TRUE(gcode.machine_start_gcode.value.empty());
    EXPECT_TRUE(gcode.filament_type.values.empty());
    EXPECT_TRUE(gcode.thumbnail_size.values.empty());
    EXPECT_TRUE(gcode.z_hop_types.values.empty());

    const PrintConfig print(0);
    EXPECT_TRUE(print.printable_area.values.empty());
    EXPECT_TRUE(print.bed_exclude_area.values.empty());
    EXPECT_TRUE(print.extruder_offset.values.empty());
    EXPECT_TRUE(print.start_end_points.values.empty());
    EXPECT_EQ(print.best_object_pos.value, ConfigPoint2(0, 0));
    EXPECT_TRUE(print.filename_format.value.empty());
    EXPECT_TRUE(print.notes.value.empty());
    EXPECT_TRUE(print.printer_notes.value.empty());
}

TEST(PrintConfigGroups, DefaultConstructionCopiesTheDefaultsInstance)
{
    PrintObjectConfig obj;
    EXPECT_DOUBLE_EQ(obj.layer_height.value, 0.2);
    EXPECT_EQ(obj.elefant_foot_compensation_layers.value, 1);
    const PrintObjectConfig &defaults = PrintObjectConfig::defaults();
    for (const std::string &key : obj.keys())
        EXPECT_TRUE(*obj.optptr(key) == *defaults.optptr(key)) << key;
    obj.layer_height.value = 0.3;
    EXPECT_DOUBLE_EQ(PrintObjectConfig::defaults().layer_height.value, 0.2);
    EXPECT_DOUBLE_EQ(PrintObjectConfig().layer_height.value, 0.2);

    // Members without a definition keep the tag values.
    PrintRegionConfig reg;
    EXPECT_EQ(reg.ironing_direction.value, 0.);
    ASSERT_NE(reg.optptr("wall_infill_order"), nullptr);
    EXPECT_EQ(reg.optptr("wall_infill_order")->type(), coEnum);
    EXPECT_EQ(reg.optptr("wall_infill_order")->getInt(), 0);
    GCodeConfig gcode;
    EXPECT_TRUE(gcode.thumbnail_size.values.empty());
    ASSERT_NE(gcode.optptr("vdl_bed_temperature_gcode"), nullptr);
    EXPECT_FALSE(gcode.optptr("vdl_bed_temperature_gcode")->getBool());
    PrintConfig print;
    EXPECT_EQ(print.wipe_tower_per_color_wipe.value, 0.);
    EXPECT_TRUE(print.filament_colour_new.values.empty());
}

// The object, region and print parts of a full configuration equal the
// separately built groups, value by value.
TEST(PrintConfigGroups, FullConfigPartsEqualTheSeparateGroups)
{
    const FullPrintConfig full;
    const PrintObjectConfig obj;
    const PrintRegionConfig reg;
    const PrintConfig print;
    const ConfigBase *parts[] = {&obj, &reg, &print};
    size_t compared = 0;
    for (const ConfigBase *part : parts)
        for (const std::string &key : part->keys()) {
            ASSERT_NE(full.optptr(key), nullptr) << key;
            EXPECT_TRUE(*full.optptr(key) == *part->optptr(key)) << key;
            ++compared;
        }
    EXPECT_EQ(compared, full.keys().size());

    const SLAFullPrintConfig sla;
    EXPECT_TRUE(KerfaTest::MatchesGoldenKeys(sla.keys(), "config/sla_option_keys.txt"));
    const SLAPrinterConfig printer;
    EXPECT_TRUE(sla.printer_technology == printer.printer_technology);
    EXPECT_TRUE(printer.printer_technology == *print_config_def.get("printer_technology")->default_value.get());
}

TEST(PrintConfigGroups, CopyIsByValue)
{
    PrintConfig a;
    a.nozzle_diameter.values = {0.4, 0.6};
    a.machine_max_speed_x.values = {500.};
    a.filename_format.value = "x.gcode";
    PrintConfig b(a);
    EXPECT_EQ(b.nozzle_diameter.values, a.nozzle_diameter.values);
    EXPECT_EQ(b.machine_max_speed_x.values, a.machine_max_speed_x.values);
    a.nozzle_diameter.values.push_back(0.8);
    EXPECT_EQ(b.nozzle_diameter.values.size(), 2u);
    PrintConfig c;
    c = b;
    EXPECT_EQ(c.filename_format.value, "x.gcode");
    EXPECT_EQ(c.optptr("filename_format"), &c.filename_format) << "lookups resolve into the copy";
}

TEST(PrintConfigGroups, EnumListMembersWriteAndReadNames)
{
    PrintConfig cfg;
    for (ConfigOptionEnumsGeneric *list : {&cfg.z_hop_types, &cfg.retract_lift_enforce, &cfg.overhang_fan_threshold}) {
        ASSERT_NE(list->names_map, nullptr);
        ASSERT_FALSE(list->values.empty());
        const std::string text = list->serialize();
        EXPECT_FALSE(text.empty());
        ConfigOptionEnumsGeneric copy(list->names_map);
        ASSERT_TRUE(copy.deserialize(text)) << text;
        EXPECT_EQ(copy.values, list->values);
    }
    cfg.z_hop_types.values = {zhtSlope, zhtSpiral};
    EXPECT_EQ(cfg.z_hop_types.serialize(), "Slope Lift,Spiral Lift");
    EXPECT_TRUE(GCodeConfig(0).z_hop_types.names_map == &enum_name_map<ZHopType>());
}

TEST(PrintConfigGroups, CacheFillingIsOneTime)
{
    const PrintObjectConfig *defaults = &PrintObjectConfig::defaults();
    PrintObjectConfig::initialize_cache();
    print_config_static_initializer();
    initialize_print_config_tables();
    EXPECT_EQ(&PrintObjectConfig::defaults(), defaults);
    EXPECT_EQ(PrintObjectConfig::s_cache_PrintObjectConfig.num_registered(), 113u);
    EXPECT_EQ(PrintObjectConfig::s_cache_PrintObjectConfig.keys().size(), 113u);
}

TEST(PrintConfigGroups, RegistrationKeepsOneEntryPerKeyWithTheLaterOffset)
{
    struct Probe
    {
        ConfigOptionFloat a, b;
    } probe;
    StaticPrintConfig::StaticCacheBase cache;
    const char *base = reinterpret_cast<const char *>(&probe);
    cache.opt_add("k", base, &probe.a);
    cache.opt_add("j", base, &probe.b);
    cache.opt_add("k", base, &probe.b);
    EXPECT_EQ(cache.num_registered(), 2u);
    EXPECT_EQ(cache.optptr("k", base), &probe.b);
    EXPECT_EQ(cache.optptr("j", base), &probe.b);
    EXPECT_EQ(cache.optptr("a", base), nullptr);
}

// Members are registered in declaration order, so offsets grow with it.
TEST(PrintConfigGroups, OffsetsFollowDeclarationOrder)
{
    const PrintConfig cfg(0);
    const char *prev = nullptr;
    for (const MemberAt &m : print_members_in_order(cfg)) {
        const char *at = reinterpret_cast<const char *>(cfg.optptr(m.key));
        EXPECT_EQ(at, reinterpret_cast<const char *>(m.member)) << m.key;
        if (prev != nullptr && at < prev)
            ADD_FAILURE() << m.key << " lies before its predecessor";
        prev = at;
    }
}
