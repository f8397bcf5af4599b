#pragma once
// The enumerations of the print options and their name tables.
//
// Enumerated settings are stored as integers and exchanged as names in every
// configuration format (presets, project settings, the G-code configuration
// block, the command line). The integer values and the names are part of
// those formats: never renumber an enumerator or change a name.
//
// Each enumeration has two process-wide tables, built once on first use and
// read-only afterwards (any thread may read them without locks):
//   - the name map, name -> value, ordered by byte-wise name comparison;
//   - the names list, value -> name, with an empty string for a value that
//     has no name.

#include "core/config/Config.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Kerfa {

// Builds a names list from a name map: length = largest value + 1 (at least 1),
// every position empty until a name maps to it; the map is walked in name
// order, so of two names sharing a value the later one wins. Negative values
// have no position and are skipped.
t_config_enum_names enum_names_from_keys_map(const t_config_enum_values &enum_keys_map);

// Values 2 and 3 never appear in a configuration file: they mark option
// definitions that belong to no technology yet, or to both.
enum PrinterTechnology : std::uint8_t {
    ptFFF = 0, ptSLA = 1, ptUnknown = 2, ptAny = 3,
};

enum PrintHostType {
    htTarnoLink = 0, htTarnoConnect = 1, htOctoPrint = 2, htDuet = 3, htFlashAir = 4,
    htAstroBox = 5, htRepetier = 6, htMKS = 7, htESP3D = 8, htCrealityPrint = 9,
    htObico = 10, htFlashforge = 11, htSimplyPrint = 12, htElegooLink = 13,
};

enum AuthorizationType {
    atKeyPassword = 0, atUserPassword = 1,
};

enum GCodeFlavor {
    gcfMarlinLegacy = 0,   // "marlin"
    gcfKlipper = 1,
    gcfRepRapFirmware = 2,
    gcfMarlinFirmware = 3, // "marlin2"
    gcfRepRapSprinter = 4, // "reprap"
    gcfRepetier = 5,
    gcfTeacup = 6,
    gcfMakerWare = 7,
    gcfSailfish = 8,
    gcfMach3 = 9,
    gcfMachinekit = 10,
    gcfSmoothie = 11,
    gcfNoExtrusion = 12,
};

enum FuzzySkinType {
    fstNone = 0, fstExternal = 1, fstAll = 2, fstAllWalls = 3,
};

enum NoiseType {
    fntClassic = 0, fntPerlin = 1, fntBillow = 2, fntRidgedMulti = 3, fntVoronoi = 4,
};

enum InfillPattern {
    ipConcentric = 0,
    ipRectilinear = 1,        // "zig-zag"
    ipGrid = 2,
    ip2DLattice = 3,
    ipLine = 4,
    ipCubic = 5,
    ipTriangles = 6,
    ipStars = 7,              // "tri-hexagon"
    ipGyroid = 8,
    ipHoneycomb = 9,
    ipAdaptiveCubic = 10,
    ipMonotonic = 11,
    ipMonotonicLine = 12,
    ipAlignedRectilinear = 13,
    ip3DHoneycomb = 14,
    ipHilbertCurve = 15,
    ipArchimedeanChords = 16,
    ipOctagramSpiral = 17,
    ipSupportCubic = 18,
    // 19 and 20 are patterns of the fill code only. They have no name, so
    // they are never written to nor read from a configuration.
    ipSupportBase = 19,
    ipConcentricInternal = 20,
    ipLightning = 21,
    ipCrossHatch = 22,
    ipCrossZag = 23,
    ipQuarterCubic = 24,
};

enum IroningType {
    itNone = 0,         // "no ironing"
    itTopSurfaces = 1,  // "top"
    itTopmost = 2,
    itAllSolid = 3,     // "solid"
};

// Legacy per-region ordering: no option definition uses it any more, but the
// names are still read and written.
enum WallInfillOrder {
    wioInnerOuterInfill = 0,
    wioOuterInnerInfill = 1,
    wioInfillInnerOuter = 2,
    wioInfillOuterInner = 3,
    wioInnerOuterInnerInfill = 4,
};

enum WallSequence {
    wsInnerOuter = 0, wsOuterInner = 1, wsInnerOuterInner = 2,
};

enum WallDirection {
    wdAuto = 0, wdCounterClockwise = 1, wdClockwise = 2,
};

enum PrintSequence {
    psByLayer = 0, psByObject = 1,
};

enum PrintOrder {
    poDefault = 0, poAsObjectList = 1,
};

enum SlicingMode {
    smRegular = 0,    // holes by the positive fill rule
    smEvenOdd = 1,    // even-odd fill rule, for crossing shells
    smCloseHoles = 2, // outer contours only
};

enum SupportMaterialPattern {
    smpDefault = 0, smpRectilinear = 1, smpRectilinearGrid = 2, smpHoneycomb = 3,
    smpLightning = 4,
    smpHollow = 5,
};

enum SupportMaterialStyle {
    smsDefault = 0, smsGrid = 1, smsSnug = 2, smsTreeSlim = 3, smsTreeStrong = 4,
    smsTreeHybrid = 5, smsTreeOrganic = 6,
};

enum SupportMaterialInterfacePattern {
    smipAuto = 0, smipRectilinear = 1, smipConcentric = 2, smipRectilinearInterlaced = 3,
    smipGrid = 4,
};

enum SupportType {
    stNormalAuto = 0, stTreeAuto = 1, stNormal = 2, stTree = 3,
};

enum SeamPosition {
    spNearest = 0, spAligned = 1, spRear = 2, spRandom = 3,
};

enum SeamScarfType {
    sstNone = 0, sstExternal = 1, sstAll = 2,
};

enum EnsureVerticalShellThickness {
    evstNone = 0, evstCriticalOnly = 1, evstModerate = 2, evstAll = 3,
};

enum InternalBridgeFilter {
    ibfDisabled = 0, ibfLimited = 1, ibfNoFilter = 2,
};

enum EnableExtraBridgeLayer {
    eblDisabled = 0, eblExternalBridgeOnly = 1, eblInternalBridgeOnly = 2, eblApplyToAll = 3,
};

enum GapFillTarget {
    gftEverywhere = 0, gftTopBottom = 1, gftNowhere = 2,
};

enum SLADisplayOrientation {
    sladoLandscape = 0, sladoPortrait = 1,
};

enum SLAPillarConnectionMode {
    slapcmZigZag = 0, slapcmCross = 1, slapcmDynamic = 2,
};

enum SLAMaterialSpeed {
    slamsSlow = 0, slamsFast = 1,
};

enum BrimType {
    btAutoBrim = 0, btBrimEars = 1, btPainted = 2, btOuterOnly = 3, btInnerOnly = 4,
    btOuterAndInner = 5, btNoBrim = 6,
};

enum TimelapseType {
    tlTraditional = 0, // "0"
    tlSmooth = 1,      // "1"
};

enum SkirtType {
    sktCombined = 0, sktPerObject = 1,
};

enum IdexMode {
    imPack = 0, imCopy = 1, imMirror = 2,
};

enum BedDivide {
    bdOneArea = 0, bdFourAreas = 1,
};

enum DraftShield {
    dsDisabled = 0, dsEnabled = 1,
};

// ForwardCompatibilitySubstitutionRule, the rule type of the configuration
// loaders, is declared with them (Config.hpp); its names live here.

enum OverhangFanThreshold {
    oft0 = 0,  // "0%"
    oft10 = 1, // "10%"
    oft25 = 2, // "25%"
    oft50 = 3, // "50%"
    oft75 = 4, // "75%"
    oft95 = 5, // "95%"
};

enum BedType {
    bedDefaultPlate = 0,
    bedRedaRudav = 1,
    bedEngineeringPlate = 2,
    bedHighTempPlate = 3,
    bedTexturedPEIPlate = 4,
    bedTexturedRedaRudav = 5,
    bedDevivevivPlate = 6,
};

enum LayerSeq {
    flsAuto = 0, flsCustomize = 1,
};

enum NozzleType {
    nztUndefine = 0, nztHardenedSteel = 1, nztStainlessSteel = 2, nztBrass = 3,
};

enum PrinterStructure {
    pstUndefine = 0, pstCoreXY = 1, pstI3 = 2, pstHbot = 3, pstDelta = 4,
};

enum PerimeterGeneratorType {
    pgtClassic = 0, pgtArachne = 1,
};

enum ZHopType {
    zhtAuto = 0, zhtNormal = 1, zhtSlope = 2, zhtSpiral = 3,
};

enum RetractLiftEnforceType {
    rletAllSurfaces = 0, rletTopOnly = 1, rletBottomOnly = 2, rletTopAndBottom = 3,
};

enum GCodeThumbnailsFormat {
    gtfPNG = 0, gtfJPG = 1, gtfQOI = 2, gtfBTT_TFT = 3, gtfColPic = 4,
};

enum CounterboreHoleBridgingOption {
    chbNone = 0,
    chbPartiallyBridge = 1,
    chbSacrificialLayer = 2,
};

enum WipeTowerWallType {
    wtwRectangle = 0, wtwCone = 1, wtwRib = 2,
};

// The 45 enumerations with name tables, in the order the tables are built.
#define KERFA_PRINT_CONFIG_ENUMS(X)      \
    X(PrinterTechnology)                 \
    X(PrintHostType)                     \
    X(AuthorizationType)                 \
    X(GCodeFlavor)                       \
    X(FuzzySkinType)                     \
    X(NoiseType)                         \
    X(InfillPattern)                     \
    X(IroningType)                       \
    X(WallInfillOrder)                   \
    X(WallSequence)                      \
    X(WallDirection)                     \
    X(PrintSequence)                     \
    X(PrintOrder)                        \
    X(SlicingMode)                       \
    X(SupportMaterialPattern)            \
    X(SupportMaterialStyle)              \
    X(SupportMaterialInterfacePattern)   \
    X(SupportType)                       \
    X(SeamPosition)                      \
    X(SeamScarfType)                     \
    X(EnsureVerticalShellThickness)      \
    X(InternalBridgeFilter)              \
    X(EnableExtraBridgeLayer)            \
    X(GapFillTarget)                     \
    X(SLADisplayOrientation)             \
    X(SLAPillarConnectionMode)           \
    X(SLAMaterialSpeed)                  \
    X(BrimType)                          \
    X(TimelapseType)                     \
    X(SkirtType)                         \
    X(IdexMode)                          \
    X(BedDivide)                         \
    X(DraftShield)                       \
    X(ForwardCompatibilitySubstitutionRule) \
    X(OverhangFanThreshold)              \
    X(BedType)                           \
    X(LayerSeq)                          \
    X(NozzleType)                        \
    X(PrinterStructure)                  \
    X(PerimeterGeneratorType)            \
    X(ZHopType)                          \
    X(RetractLiftEnforceType)            \
    X(GCodeThumbnailsFormat)             \
    X(CounterboreHoleBridgingOption)     \
    X(WipeTowerWallType)

// Name map and names list of one enumeration; always the same objects.
// Defined for the 45 enumerations above only.
template<typename E> const t_config_enum_values &enum_name_map();
template<typename E> const t_config_enum_names  &enum_names_list();

#define KERFA_DECLARE_ENUM_TABLES(E)                                        \
    template<> const t_config_enum_values &enum_name_map<E>();              \
    template<> const t_config_enum_names  &enum_names_list<E>();            \
    template<> const t_config_enum_values &ConfigOptionEnum<E>::get_enum_values(); \
    template<> const t_config_enum_names  &ConfigOptionEnum<E>::get_enum_names();
KERFA_PRINT_CONFIG_ENUMS(KERFA_DECLARE_ENUM_TABLES)
#undef KERFA_DECLARE_ENUM_TABLES

// Compiled once, in ConfigOptionInstances.cpp.
#define KERFA_EXTERN_ENUM_OPTION(E) extern template class ConfigOptionEnum<E>;
KERFA_PRINT_CONFIG_ENUMS(KERFA_EXTERN_ENUM_OPTION)
#undef KERFA_EXTERN_ENUM_OPTION

// Builds all 45 tables now, in their fixed order. Start-up calls it before the
// option definitions; calling it again does nothing.
void initialize_print_config_enums();

// Name of a value; the empty string for a value without a name (the names
// list is never read outside its bounds).
template<typename E> const std::string &enum_to_name(E value)
{
    static const std::string empty;
    const t_config_enum_names &names = enum_names_list<E>();
    const auto idx = static_cast<long long>(value);
    return idx >= 0 && idx < static_cast<long long>(names.size()) ? names[size_t(idx)] : empty;
}

// Exact, case-sensitive lookup of a whole name. On a miss returns false and
// leaves `value` unchanged.
template<typename E> bool enum_from_name(std::string_view name, E &value)
{
    const t_config_enum_values &map = enum_name_map<E>();
    auto it = map.find(std::string(name));
    if (it == map.end())
        return false;
    value = static_cast<E>(it->second);
    return true;
}

// Reverse table of the nozzle types; always agrees with the NozzleType names.
const std::map<NozzleType, std::string> &nozzle_type_names();

} // namespace Kerfa
