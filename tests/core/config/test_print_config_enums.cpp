#include "core/config/PrintConfigEnums.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Kerfa;

namespace {

struct ExpectedEnum
{
    const char *type;
    const t_config_enum_values *map;
    const t_config_enum_names *names;
    std::vector<std::pair<std::string, int>> values; // by value
};

// Every name with its value, listed by value. Written out independently of the
// tables in the library: a name or value that drifts breaks files in the field.
const std::vector<ExpectedEnum> &expected_enums()
{
    static const std::vector<ExpectedEnum> expected = {
    {"PrinterTechnology", &enum_name_map<PrinterTechnology>(), &enum_names_list<PrinterTechnology>(),
     {{"FFF", 0}, {"SLA", 1}}},
    {"PrintHostType", &enum_name_map<PrintHostType>(), &enum_names_list<PrintHostType>(),
     {{"tarnolink", 0}, {"tarnoconnect", 1}, {"octoprint", 2}, {"duet", 3}, {"flashair", 4}, {"astrobox", 5}, {"repetier", 6}, {"mks", 7}, {"esp3d", 8}, {"crealityprint", 9}, {"obico", 10}, {"flashforge", 11}, {"simplyprint", 12}, {"elegoolink", 13}}},
    {"AuthorizationType", &enum_name_map<AuthorizationType>(), &enum_names_list<AuthorizationType>(),
     {{"key", 0}, {"user", 1}}},
    {"GCodeFlavor", &enum_name_map<GCodeFlavor>(), &enum_names_list<GCodeFlavor>(),
     {{"marlin", 0}, {"klipper", 1}, {"reprapfirmware", 2}, {"marlin2", 3}, {"reprap", 4}, {"repetier", 5}, {"teacup", 6}, {"makerware", 7}, {"sailfish", 8}, {"mach3", 9}, {"machinekit", 10}, {"smoothie", 11}, {"no-extrusion", 12}}},
    {"FuzzySkinType", &enum_name_map<FuzzySkinType>(), &enum_names_list<FuzzySkinType>(),
     {{"none", 0}, {"external", 1}, {"all", 2}, {"allwalls", 3}}},
    {"NoiseType", &enum_name_map<NoiseType>(), &enum_names_list<NoiseType>(),
     {{"classic", 0}, {"perlin", 1}, {"billow", 2}, {"ridgedmulti", 3}, {"voronoi", 4}}},
    {"InfillPattern", &enum_name_map<InfillPattern>(), &enum_names_list<InfillPattern>(),
     {{"concentric", 0}, {"zig-zag", 1}, {"grid", 2}, {"2dlattice", 3}, {"line", 4}, {"cubic", 5}, {"triangles", 6}, {"tri-hexagon", 7}, {"gyroid", 8}, {"honeycomb", 9}, {"adaptivecubic", 10}, {"monotonic", 11}, {"monotonicline", 12}, {"alignedrectilinear", 13}, {"3dhoneycomb", 14}, {"hilbertcurve", 15}, {"archimedeanchords", 16}, {"octagramspiral", 17}, {"supportcubic", 18}, {"lightning", 21}, {"crosshatch", 22}, {"crosszag", 23}, {"quartercubic", 24}}},
    {"IroningType", &enum_name_map<IroningType>(), &enum_names_list<IroningType>(),
     {{"no ironing", 0}, {"top", 1}, {"topmost", 2}, {"solid", 3}}},
    {"WallInfillOrder", &enum_name_map<WallInfillOrder>(), &enum_names_list<WallInfillOrder>(),
     {{"inner wall/outer wall/infill", 0}, {"outer wall/inner wall/infill", 1}, {"infill/inner wall/outer wall", 2}, {"infill/outer wall/inner wall", 3}, {"inner-outer-inner wall/infill", 4}}},
    {"WallSequence", &enum_name_map<WallSequence>(), &enum_names_list<WallSequence>(),
     {{"inner wall/outer wall", 0}, {"outer wall/inner wall", 1}, {"inner-outer-inner wall", 2}}},
    {"WallDirection", &enum_name_map<WallDirection>(), &enum_names_list<WallDirection>(),
     {{"auto", 0}, {"ccw", 1}, {"cw", 2}}},
    {"PrintSequence", &enum_name_map<PrintSequence>(), &enum_names_list<PrintSequence>(),
     {{"by layer", 0}, {"by object", 1}}},
    {"PrintOrder", &enum_name_map<PrintOrder>(), &enum_names_list<PrintOrder>(),
     {{"default", 0}, {"as_obj_list", 1}}},
    {"SlicingMode", &enum_name_map<SlicingMode>(), &enum_names_list<SlicingMode>(),
     {{"regular", 0}, {"even_odd", 1}, {"close_holes", 2}}},
    {"SupportMaterialPattern", &enum_name_map<SupportMaterialPattern>(), &enum_names_list<SupportMaterialPattern>(),
     {{"default", 0}, {"rectilinear", 1}, {"rectilinear-grid", 2}, {"honeycomb", 3}, {"lightning", 4}, {"hollow", 5}}},
    {"SupportMaterialStyle", &enum_name_map<SupportMaterialStyle>(), &enum_names_list<SupportMaterialStyle>(),
     {{"default", 0}, {"grid", 1}, {"snug", 2}, {"tree_slim", 3}, {"tree_strong", 4}, {"tree_hybrid", 5}, {"organic", 6}}},
    {"SupportMaterialInterfacePattern", &enum_name_map<SupportMaterialInterfacePattern>(), &enum_names_list<SupportMaterialInterfacePattern>(),
     {{"auto", 0}, {"rectilinear", 1}, {"concentric", 2}, {"rectilinear_interlaced", 3}, {"grid", 4}}},
    {"SupportType", &enum_name_map<SupportType>(), &enum_names_list<SupportType>(),
     {{"normal(auto)", 0}, {"tree(auto)", 1}, {"normal(manual)", 2}, {"tree(manual)", 3}}},
    {"SeamPosition", &enum_name_map<SeamPosition>(), &enum_names_list<SeamPosition>(),
     {{"nearest", 0}, {"aligned", 1}, {"back", 2}, {"random", 3}}},
    {"SeamScarfType", &enum_name_map<SeamScarfType>(), &enum_names_list<SeamScarfType>(),
     {{"none", 0}, {"external", 1}, {"all", 2}}},
    {"EnsureVerticalShellThickness", &enum_name_map<EnsureVerticalShellThickness>(), &enum_names_list<EnsureVerticalShellThickness>(),
     {{"none", 0}, {"ensure_critical_only", 1}, {"ensure_moderate", 2}, {"ensure_all", 3}}},
    {"InternalBridgeFilter", &enum_name_map<InternalBridgeFilter>(), &enum_names_list<InternalBridgeFilter>(),
     {{"disabled", 0}, {"limited", 1}, {"nofilter", 2}}},
    {"EnableExtraBridgeLayer", &enum_name_map<EnableExtraBridgeLayer>(), &enum_names_list<EnableExtraBridgeLayer>(),
     {{"disabled", 0}, {"external_bridge_only", 1}, {"internal_bridge_only", 2}, {"apply_to_all", 3}}},
    {"GapFillTarget", &enum_name_map<GapFillTarget>(), &enum_names_list<GapFillTarget>(),
     {{"everywhere", 0}, {"topbottom", 1}, {"nowhere", 2}}},
    {"SLADisplayOrientation", &enum_name_map<SLADisplayOrientation>(), &enum_names_list<SLADisplayOrientation>(),
     {{"landscape", 0}, {"portrait", 1}}},
    {"SLAPillarConnectionMode", &enum_name_map<SLAPillarConnectionMode>(), &enum_names_list<SLAPillarConnectionMode>(),
     {{"zigzag", 0}, {"cross", 1}, {"dynamic", 2}}},
    {"SLAMaterialSpeed", &enum_name_map<SLAMaterialSpeed>(), &enum_names_list<SLAMaterialSpeed>(),
     {{"slow", 0}, {"fast", 1}}},
    {"BrimType", &enum_name_map<BrimType>(), &enum_names_list<BrimType>(),
     {{"auto_brim", 0}, {"brim_ears", 1}, {"painted", 2}, {"outer_only", 3}, {"inner_only", 4}, {"outer_and_inner", 5}, {"no_brim", 6}}},
    {"TimelapseType", &enum_name_map<TimelapseType>(), &enum_names_list<TimelapseType>(),
     {{"0", 0}, {"1", 1}}},
    {"SkirtType", &enum_name_map<SkirtType>(), &enum_names_list<SkirtType>(),
     {{"combined", 0}, {"perobject", 1}}},
    {"IdexMode", &enum_name_map<IdexMode>(), &enum_names_list<IdexMode>(),
     {{"Pack", 0}, {"Copy", 1}, {"Mirror", 2}}},
    {"BedDivide", &enum_name_map<BedDivide>(), &enum_names_list<BedDivide>(),
     {{"One_Area", 0}, {"Four_Areas", 1}}},
    {"DraftShield", &enum_name_map<DraftShield>(), &enum_names_list<DraftShield>(),
     {{"disabled", 0}, {"enabled", 1}}},
    {"ForwardCompatibilitySubstitutionRule", &enum_name_map<ForwardCompatibilitySubstitutionRule>(), &enum_names_list<ForwardCompatibilitySubstitutionRule>(),
     {{"disable", 0}, {"enable", 1}, {"enable_silent", 2}}},
    {"OverhangFanThreshold", &enum_name_map<OverhangFanThreshold>(), &enum_names_list<OverhangFanThreshold>(),
     {{"0%", 0}, {"10%", 1}, {"25%", 2}, {"50%", 3}, {"75%", 4}, {"95%", 5}}},
    {"BedType", &enum_name_map<BedType>(), &enum_names_list<BedType>(),
     {{"Default Plate", 0}, {"Reda Rudav", 1}, {"Engineering Plate", 2}, {"High Temp Plate", 3}, {"Textured PEI Plate", 4}, {"Textured Reda Rudav", 5}, {"Deviveviv Plate", 6}}},
    {"LayerSeq", &enum_name_map<LayerSeq>(), &enum_names_list<LayerSeq>(),
     {{"Auto", 0}, {"Customize", 1}}},
    {"NozzleType", &enum_name_map<NozzleType>(), &enum_names_list<NozzleType>(),
     {{"undefine", 0}, {"hardened_steel", 1}, {"stainless_steel", 2}, {"brass", 3}}},
    {"PrinterStructure", &enum_name_map<PrinterStructure>(), &enum_names_list<PrinterStructure>(),
     {{"undefine", 0}, {"corexy", 1}, {"i3", 2}, {"hbot", 3}, {"delta", 4}}},
    {"PerimeterGeneratorType", &enum_name_map<PerimeterGeneratorType>(), &enum_names_list<PerimeterGeneratorType>(),
     {{"classic", 0}, {"arachne", 1}}},
    {"ZHopType", &enum_name_map<ZHopType>(), &enum_names_list<ZHopType>(),
     {{"Auto Lift", 0}, {"Normal Lift", 1}, {"Slope Lift", 2}, {"Spiral Lift", 3}}},
    {"RetractLiftEnforceType", &enum_name_map<RetractLiftEnforceType>(), &enum_names_list<RetractLiftEnforceType>(),
     {{"All Surfaces", 0}, {"Top Only", 1}, {"Bottom Only", 2}, {"Top and Bottom", 3}}},
    {"GCodeThumbnailsFormat", &enum_name_map<GCodeThumbnailsFormat>(), &enum_names_list<GCodeThumbnailsFormat>(),
     {{"PNG", 0}, {"JPG", 1}, {"QOI", 2}, {"BTT_TFT", 3}, {"COLPIC", 4}}},
    {"CounterboreHoleBridgingOption", &enum_name_map<CounterboreHoleBridgingOption>(), &enum_names_list<CounterboreHoleBridgingOption>(),
     {{"none", 0}, {"partiallybridge", 1}, {"sacrificiallayer", 2}}},
    {"WipeTowerWallType", &enum_name_map<WipeTowerWallType>(), &enum_names_list<WipeTowerWallType>(),
     {{"rectangle", 0}, {"cone", 1}, {"rib", 2}}},
    };
    return expected;
}

} // namespace

TEST(PrintConfigEnums, EveryMapHoldsExactlyItsNamesAndValues)
{
    ASSERT_EQ(expected_enums().size(), 45u);
    for (const ExpectedEnum &e : expected_enums()) {
        SCOPED_TRACE(e.type);
        t_config_enum_values want(e.values.begin(), e.values.end());
        EXPECT_EQ(*e.map, want);
    }
}

TEST(PrintConfigEnums, NamesListIsIndexedByValueWithGapsEmpty)
{
    for (const ExpectedEnum &e : expected_enums()) {
        SCOPED_TRACE(e.type);
        int max_value = 0;
        for (const auto &[name, value] : e.values)
            max_value = std::max(max_value, value);
        ASSERT_EQ(e.names->size(), size_t(max_value) + 1);
        std::set<int> named;
        for (const auto &[name, value] : e.values) {
            EXPECT_EQ((*e.names)[size_t(value)], name);
            named.insert(value);
        }
        for (int v = 0; v <= max_value; ++v)
            if (!named.count(v)) {
                EXPECT_EQ((*e.names)[size_t(v)], "") << "value " << v;
            }
    }
}

TEST(PrintConfigEnums, EveryNameRoundTripsThroughValue)
{
    for (const ExpectedEnum &e : expected_enums()) {
        SCOPED_TRACE(e.type);
        for (const auto &[name, value] : *e.map) {
            auto it = e.map->find((*e.names)[size_t(value)]);
            ASSERT_NE(it, e.map->end()) << name;
            EXPECT_EQ(it->first, name);
            EXPECT_EQ(it->second, value);
        }
        // No enumeration may have an empty name: an unnamed value must never
        // read back as a named one.
        EXPECT_EQ(e.map->count(""), 0u);
    }
}

TEST(PrintConfigEnums, NamesListSizesAndUnnamedInfillValues)
{
    EXPECT_EQ(enum_names_list<PrinterTechnology>().size(), 2u);
    EXPECT_EQ(enum_names_list<PrintHostType>().size(), 14u);
    EXPECT_EQ(enum_names_list<GCodeFlavor>().size(), 13u);
    EXPECT_EQ(enum_names_list<InfillPattern>().size(), 25u);
    EXPECT_EQ(enum_names_list<BrimType>().size(), 7u);
    EXPECT_EQ(enum_names_list<BedType>().size(), 7u);
    EXPECT_EQ(enum_names_list<WallInfillOrder>().size(), 5u);

    EXPECT_EQ(enum_to_name(ipSupportBase), "");
    EXPECT_EQ(enum_to_name(ipConcentricInternal), "");
    EXPECT_EQ(enum_to_name(ipLightning), "lightning");
    // Past the end: no read outside the list.
    EXPECT_EQ(enum_to_name(static_cast<InfillPattern>(25)), "");
    EXPECT_EQ(enum_to_name(static_cast<InfillPattern>(31)), "");
}

TEST(PrintConfigEnums, LookupIsExactAndPerType)
{
    InfillPattern ip = ipGrid;
    EXPECT_TRUE(enum_from_name("zig-zag", ip));
    EXPECT_EQ(ip, ipRectilinear);
    EXPECT_FALSE(enum_from_name("Gyroid", ip));
    EXPECT_FALSE(enum_from_name(" gyroid", ip));
    EXPECT_FALSE(enum_from_name("", ip));
    EXPECT_EQ(ip, ipRectilinear) << "a miss leaves the value unchanged";

    LayerSeq ls = flsCustomize;
    EXPECT_FALSE(enum_from_name("auto", ls));
    EXPECT_TRUE(enum_from_name("Auto", ls));
    EXPECT_EQ(ls, flsAuto);
    WallDirection wd = wdClockwise;
    EXPECT_TRUE(enum_from_name("auto", wd));
    EXPECT_EQ(wd, wdAuto);

    // Shared names mean different things per type.
    FuzzySkinType fst = fstNone;
    SeamScarfType sst = sstNone;
    ASSERT_TRUE(enum_from_name("all", fst));
    ASSERT_TRUE(enum_from_name("all", sst));
    EXPECT_EQ(fst, fstAll);
    EXPECT_EQ(sst, sstAll);
    EXPECT_FALSE(enum_from_name("allwalls", sst));
}

TEST(PrintConfigEnums, NamesWithSpacesAndSymbolsSurviveUnchanged)
{
    struct Case { std::string name; int value; const t_config_enum_values *map; const t_config_enum_names *names; };
    const std::vector<Case> cases = {
        {"no ironing", itNone, &enum_name_map<IroningType>(), &enum_names_list<IroningType>()},
        {"inner-outer-inner wall/infill", wioInnerOuterInnerInfill, &enum_name_map<WallInfillOrder>(), &enum_names_list<WallInfillOrder>()},
        {"normal(auto)", stNormalAuto, &enum_name_map<SupportType>(), &enum_names_list<SupportType>()},
        {"95%", oft95, &enum_name_map<OverhangFanThreshold>(), &enum_names_list<OverhangFanThreshold>()},
        {"Textured PEI Plate", bedTexturedPEIPlate, &enum_name_map<BedType>(), &enum_names_list<BedType>()},
        {"no_brim", btNoBrim, &enum_name_map<BrimType>(), &enum_names_list<BrimType>()},
        {"default", smpDefault, &enum_name_map<SupportMaterialPattern>(), &enum_names_list<SupportMaterialPattern>()},
        {"Deviveviv Plate", bedDevivevivPlate, &enum_name_map<BedType>(), &enum_names_list<BedType>()},
        {"1", tlSmooth, &enum_name_map<TimelapseType>(), &enum_names_list<TimelapseType>()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.map->at(c.name), c.value);
        EXPECT_EQ((*c.names)[size_t(c.value)], c.name);
    }
    EXPECT_EQ(btNoBrim, 6);
    EXPECT_EQ(smpDefault, 0);
    EXPECT_EQ(bedDevivevivPlate, 6);
}

TEST(PrintConfigEnums, TablesAreProcessWideSingletons)
{
    EXPECT_EQ(&enum_name_map<GCodeFlavor>(), &enum_name_map<GCodeFlavor>());
    EXPECT_EQ(&enum_names_list<GCodeFlavor>(), &enum_names_list<GCodeFlavor>());
    EXPECT_NE(static_cast<const void *>(&enum_name_map<NozzleType>()),
              static_cast<const void *>(&enum_name_map<PrinterStructure>()));
    initialize_print_config_enums(); // idempotent
    EXPECT_EQ(enum_name_map<GCodeFlavor>().size(), 13u);
}

TEST(PrintConfigEnums, NozzleTypeReverseTableAgreesWithNameMap)
{
    const auto &rev = nozzle_type_names();
    ASSERT_EQ(rev.size(), enum_name_map<NozzleType>().size());
    for (const auto &[name, value] : enum_name_map<NozzleType>())
        EXPECT_EQ(rev.at(static_cast<NozzleType>(value)), name);
}

TEST(PrintConfigEnums, NamesFromKeysMapRules)
{
    struct Case { t_config_enum_values map; t_config_enum_names want; };
    const std::vector<Case> cases = {
        {{}, {""}},
        {{{"a", 0}}, {"a"}},
        {{{"zero", 0}, {"other", 0}}, {"zero"}},          // later name in byte order wins
        {{{"b", 2}}, {"", "", "b"}},
        {{{"x", 1}, {"neg", -3}}, {"", "x"}},              // negative values have no slot
    };
    for (const Case &c : cases)
        EXPECT_EQ(enum_names_from_keys_map(c.map), c.want);
}
