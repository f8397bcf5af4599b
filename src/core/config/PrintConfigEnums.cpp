#include "core/config/PrintConfigEnums.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace Kerfa {

t_config_enum_names enum_names_from_keys_map(const t_config_enum_values &enum_keys_map)
{
    int max_value = 0;
    for (const auto &[name, value] : enum_keys_map)
        max_value = std::max(max_value, value);
    t_config_enum_names names(size_t(max_value) + 1);
    for (const auto &[name, value] : enum_keys_map)
        if (value >= 0)
            names[size_t(value)] = name;
    return names;
}

namespace {

enum EnumTableId : size_t {
#define KERFA_ENUM_TABLE_ID(E) etid_##E,
    KERFA_PRINT_CONFIG_ENUMS(KERFA_ENUM_TABLE_ID)
#undef KERFA_ENUM_TABLE_ID
    etid_count
};

using NameValues = std::initializer_list<std::pair<const char *, int>>;

// The names of every enumeration, in the order they are entered. The order is
// kept as written (not sorted by value): a name listed twice keeps its first
// value.
const NameValues s_enum_sources[etid_count] = {
    /* PrinterTechnology */ {{"FFF", ptFFF}, {"SLA", ptSLA}},
    /* PrintHostType */
    {{"tarnolink", htTarnoLink}, {"tarnoconnect", htTarnoConnect}, {"octoprint", htOctoPrint},
     {"crealityprint", htCrealityPrint}, {"duet", htDuet}, {"flashair", htFlashAir},
     {"astrobox", htAstroBox}, {"repetier", htRepetier}, {"mks", htMKS}, {"esp3d", htESP3D},
     {"obico", htObico}, {"flashforge", htFlashforge}, {"simplyprint", htSimplyPrint},
     {"elegoolink", htElegooLink}},
    /* AuthorizationType */ {{"key", atKeyPassword}, {"user", atUserPassword}},
    /* GCodeFlavor */
    {{"marlin", gcfMarlinLegacy}, {"reprap", gcfRepRapSprinter}, {"reprapfirmware", gcfRepRapFirmware},
     {"repetier", gcfRepetier}, {"teacup", gcfTeacup}, {"makerware", gcfMakerWare},
     {"marlin2", gcfMarlinFirmware}, {"sailfish", gcfSailfish}, {"klipper", gcfKlipper},
     {"smoothie", gcfSmoothie}, {"mach3", gcfMach3}, {"machinekit", gcfMachinekit},
     {"no-extrusion", gcfNoExtrusion}},
    /* FuzzySkinType */
    {{"none", fstNone}, {"external", fstExternal}, {"all", fstAll}, {"allwalls", fstAllWalls}},
    /* NoiseType */
    {{"classic", fntClassic}, {"perlin", fntPerlin}, {"billow", fntBillow},
     {"ridgedmulti", fntRidgedMulti}, {"voronoi", fntVoronoi}},
    /* InfillPattern */
    {{"concentric", ipConcentric}, {"zig-zag", ipRectilinear}, {"grid", ipGrid},
     {"2dlattice", ip2DLattice}, {"line", ipLine}, {"cubic", ipCubic}, {"triangles", ipTriangles},
     {"tri-hexagon", ipStars}, {"gyroid", ipGyroid}, {"honeycomb", ipHoneycomb},
     {"adaptivecubic", ipAdaptiveCubic}, {"monotonic", ipMonotonic},
     {"monotonicline", ipMonotonicLine}, {"alignedrectilinear", ipAlignedRectilinear},
     {"3dhoneycomb", ip3DHoneycomb}, {"hilbertcurve", ipHilbertCurve},
     {"archimedeanchords", ipArchimedeanChords}, {"octagramspiral", ipOctagramSpiral},
     {"supportcubic", ipSupportCubic}, {"lightning", ipLightning}, {"crosshatch", ipCrossHatch},
     {"crosszag", ipCrossZag}, {"quartercubic", ipQuarterCubic}},
    /* IroningType */
    {{"no ironing", itNone}, {"top", itTopSurfaces}, {"topmost", itTopmost}, {"solid", itAllSolid}},
    /* WallInfillOrder */
    {{"inner wall/outer wall/infill", wioInnerOuterInfill},
     {"outer wall/inner wall/infill", wioOuterInnerInfill},
     {"inner-outer-inner wall/infill", wioInnerOuterInnerInfill},
     {"infill/inner wall/outer wall", wioInfillInnerOuter},
     {"infill/outer wall/inner wall", wioInfillOuterInner}},
    /* WallSequence */
    {{"inner wall/outer wall", wsInnerOuter}, {"outer wall/inner wall", wsOuterInner},
     {"inner-outer-inner wall", wsInnerOuterInner}},
    /* WallDirection */ {{"auto", wdAuto}, {"ccw", wdCounterClockwise}, {"cw", wdClockwise}},
    /* PrintSequence */ {{"by layer", psByLayer}, {"by object", psByObject}},
    /* PrintOrder */ {{"default", poDefault}, {"as_obj_list", poAsObjectList}},
    /* SlicingMode */ {{"regular", smRegular}, {"even_odd", smEvenOdd}, {"close_holes", smCloseHoles}},
    /* SupportMaterialPattern */
    {{"rectilinear", smpRectilinear}, {"rectilinear-grid", smpRectilinearGrid},
     {"honeycomb", smpHoneycomb}, {"lightning", smpLightning}, {"default", smpDefault},
     {"hollow", smpHollow}},
    /* SupportMaterialStyle */
    {{"default", smsDefault}, {"grid", smsGrid}, {"snug", smsSnug}, {"tree_slim", smsTreeSlim},
     {"tree_strong", smsTreeStrong}, {"tree_hybrid", smsTreeHybrid}, {"organic", smsTreeOrganic}},
    /* SupportMaterialInterfacePattern */
    {{"auto", smipAuto}, {"rectilinear", smipRectilinear}, {"concentric", smipConcentric},
     {"rectilinear_interlaced", smipRectilinearInterlaced}, {"grid", smipGrid}},
    /* SupportType */
    {{"normal(auto)", stNormalAuto}, {"tree(auto)", stTreeAuto}, {"normal(manual)", stNormal},
     {"tree(manual)", stTree}},
    /* SeamPosition */
    {{"nearest", spNearest}, {"aligned", spAligned}, {"back", spRear}, {"random", spRandom}},
    /* SeamScarfType */ {{"none", sstNone}, {"external", sstExternal}, {"all", sstAll}},
    /* EnsureVerticalShellThickness */
    {{"none", evstNone}, {"ensure_critical_only", evstCriticalOnly},
     {"ensure_moderate", evstModerate}, {"ensure_all", evstAll}},
    /* InternalBridgeFilter */
    {{"disabled", ibfDisabled}, {"limited", ibfLimited}, {"nofilter", ibfNoFilter}},
    /* EnableExtraBridgeLayer */
    {{"disabled", eblDisabled}, {"external_bridge_only", eblExternalBridgeOnly},
     {"internal_bridge_only", eblInternalBridgeOnly}, {"apply_to_all", eblApplyToAll}},
    /* GapFillTarget */
    {{"everywhere", gftEverywhere}, {"topbottom", gftTopBottom}, {"nowhere", gftNowhere}},
    /* SLADisplayOrientation */ {{"landscape", sladoLandscape}, {"portrait", sladoPortrait}},
    /* SLAPillarConnectionMode */
    {{"zigzag", slapcmZigZag}, {"cross", slapcmCross}, {"dynamic", slapcmDynamic}},
    /* SLAMaterialSpeed */ {{"slow", slamsSlow}, {"fast", slamsFast}},
    /* BrimType */
    {{"no_brim", btNoBrim}, {"outer_only", btOuterOnly}, {"inner_only", btInnerOnly},
     {"outer_and_inner", btOuterAndInner}, {"auto_brim", btAutoBrim}, {"brim_ears", btBrimEars},
     {"painted", btPainted}},
    /* TimelapseType */ {{"0", tlTraditional}, {"1", tlSmooth}},
    /* SkirtType */ {{"combined", sktCombined}, {"perobject", sktPerObject}},
    /* IdexMode */ {{"Pack", imPack}, {"Copy", imCopy}, {"Mirror", imMirror}},
    /* BedDivide */ {{"One_Area", bdOneArea}, {"Four_Areas", bdFourAreas}},
    /* DraftShield */ {{"disabled", dsDisabled}, {"enabled", dsEnabled}},
    /* ForwardCompatibilitySubstitutionRule */
    {{"disable", Disable}, {"enable", Enable}, {"enable_silent", EnableSilent}},
    /* OverhangFanThreshold */
    {{"0%", oft0}, {"10%", oft10}, {"25%", oft25}, {"50%", oft50}, {"75%", oft75}, {"95%", oft95}},
    /* BedType */
    {{"Default Plate", bedDefaultPlate}, {"Deviveviv Plate", bedDevivevivPlate},
     {"Reda Rudav", bedRedaRudav}, {"Engineering Plate", bedEngineeringPlate},
     {"High Temp Plate", bedHighTempPlate}, {"Textured PEI Plate", bedTexturedPEIPlate},
     {"Textured Reda Rudav", bedTexturedRedaRudav}},
    /* LayerSeq */ {{"Auto", flsAuto}, {"Customize", flsCustomize}},
    /* NozzleType */
    {{"undefine", nztUndefine}, {"hardened_steel", nztHardenedSteel},
     {"stainless_steel", nztStainlessSteel}, {"brass", nztBrass}},
    /* PrinterStructure */
    {{"undefine", pstUndefine}, {"corexy", pstCoreXY}, {"i3", pstI3}, {"hbot", pstHbot},
     {"delta", pstDelta}},
    /* PerimeterGeneratorType */ {{"classic", pgtClassic}, {"arachne", pgtArachne}},
    /* ZHopType */
    {{"Auto Lift", zhtAuto}, {"Normal Lift", zhtNormal}, {"Slope Lift", zhtSlope},
     {"Spiral Lift", zhtSpiral}},
    /* RetractLiftEnforceType */
    {{"All Surfaces", rletAllSurfaces}, {"Top Only", rletTopOnly}, {"Bottom Only", rletBottomOnly},
     {"Top and Bottom", rletTopAndBottom}},
    /* GCodeThumbnailsFormat */
    {{"PNG", gtfPNG}, {"JPG", gtfJPG}, {"QOI", gtfQOI}, {"BTT_TFT", gtfBTT_TFT}, {"COLPIC", gtfColPic}},
    /* CounterboreHoleBridgingOption */
    {{"none", chbNone}, {"partiallybridge", chbPartiallyBridge},
     {"sacrificiallayer", chbSacrificialLayer}},
    /* WipeTowerWallType */ {{"rectangle", wtwRectangle}, {"cone", wtwCone}, {"rib", wtwRib}},
};

struct EnumTable
{
    t_config_enum_values map;
    t_config_enum_names  names;
};

struct EnumTables
{
    // Built in table order; as members of one object they are destroyed in
    // reverse order at exit.
    EnumTable tables[etid_count];

    EnumTables()
    {
        for (size_t i = 0; i < etid_count; ++i) {
            for (const auto &[name, value] : s_enum_sources[i])
                tables[i].map.emplace(name, value); // first value of a name wins
            tables[i].names = enum_names_from_keys_map(tables[i].map);
        }
    }
};

// Built on first use: whoever asks first (normally the option definitions,
// built right after) finds all 45 tables complete, whatever the order in which
// the program's units start.
const EnumTables &enum_tables()
{
    static const EnumTables tables;
    return tables;
}

} // namespace

#define KERFA_DEFINE_ENUM_TABLES(E)                                                            \
    template<> const t_config_enum_values &enum_name_map<E>() { return enum_tables().tables[etid_##E].map; } \
    template<> const t_config_enum_names &enum_names_list<E>() { return enum_tables().tables[etid_##E].names; }
KERFA_PRINT_CONFIG_ENUMS(KERFA_DEFINE_ENUM_TABLES)
#undef KERFA_DEFINE_ENUM_TABLES

// The option values of each enumeration read and write through the same tables.
#define KERFA_DEFINE_OPTION_ENUM_TABLES(E)                                                              \
    template<> const t_config_enum_values &ConfigOptionEnum<E>::get_enum_values() { return enum_name_map<E>(); } \
    template<> const t_config_enum_names &ConfigOptionEnum<E>::get_enum_names() { return enum_names_list<E>(); }
KERFA_PRINT_CONFIG_ENUMS(KERFA_DEFINE_OPTION_ENUM_TABLES)
#undef KERFA_DEFINE_OPTION_ENUM_TABLES

void initialize_print_config_enums()
{
    (void)enum_tables();
}

const std::map<NozzleType, std::string> &nozzle_type_names()
{
    static const std::map<NozzleType, std::string> names{
        {nztUndefine, "undefine"},
        {nztHardenedSteel, "hardened_steel"},
        {nztStainlessSteel, "stainless_steel"},
        {nztBrass, "brass"},
    };
    return names;
}

} // namespace Kerfa
