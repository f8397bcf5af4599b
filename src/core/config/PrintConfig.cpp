#include "core/config/PrintConfig.hpp"

#include "core/config/CLIConfigDef.hpp"
#include "core/config/PrintConfigDef.hpp"

#include <algorithm>
#include <boost/log/trivial.hpp>

namespace Kerfa {

// ---------------------------------------------------------------------------
// Static caches

void StaticPrintConfig::StaticCacheBase::opt_add(const std::string &opt_key, const char *base_ptr, const ConfigOption *opt)
{
    const std::ptrdiff_t offset = reinterpret_cast<const char *>(opt) - base_ptr;
    auto it = std::lower_bound(m_offsets.begin(), m_offsets.end(), opt_key,
                               [](const auto &entry, const std::string &key) { return entry.first < key; });
    if (it != m_offsets.end() && it->first == opt_key)
        it->second = offset;
    else
        m_offsets.emplace(it, opt_key, offset);
}

const std::pair<std::string, std::ptrdiff_t> *StaticPrintConfig::StaticCacheBase::find(const std::string &opt_key) const
{
    auto it = std::lower_bound(m_offsets.begin(), m_offsets.end(), opt_key,
                               [](const auto &entry, const std::string &key) { return entry.first < key; });
    return it != m_offsets.end() && it->first == opt_key ? &*it : nullptr;
}

const ConfigDef *StaticPrintConfig::def() const
{
    return &print_config_def_instance();
}

void StaticPrintConfig::handle_legacy(t_config_option_key &opt_key, std::string &value) const
{
    forward_legacy(opt_key, value);
}

void StaticPrintConfig::forward_legacy(t_config_option_key &opt_key, std::string &value)
{
    // The one place where the groups and the dynamic print configurations
    // reach the option table's rewriting of outdated keys and values.
    PrintConfigDef::handle_legacy(opt_key, value);
}

// Constant-initialised: they exist (empty) before any code of the program runs.
#define KERFA_DEFINE_STATIC_CACHE(CLASS)                                              \
    CLASS::CLASS(const CLASS &) = default;                                            \
    CLASS::CLASS(CLASS &&) = default;                                                 \
    CLASS &CLASS::operator=(const CLASS &) = default;                                 \
    CLASS &CLASS::operator=(CLASS &&) = default;                                      \
    CLASS::~CLASS() = default;                                                        \
    constinit StaticPrintConfig::StaticCache<CLASS> CLASS::s_cache_##CLASS;          \
    const CLASS &CLASS::defaults()                                                    \
    {                                                                                 \
        initialize_print_config_tables();                                             \
        return s_cache_##CLASS.defaults();                                            \
    }
KERFA_DEFINE_STATIC_CACHE(PrintObjectConfig)
KERFA_DEFINE_STATIC_CACHE(PrintRegionConfig)
KERFA_DEFINE_STATIC_CACHE(MachineEnvelopeConfig)
KERFA_DEFINE_STATIC_CACHE(GCodeConfig)
KERFA_DEFINE_STATIC_CACHE(PrintConfig)
KERFA_DEFINE_STATIC_CACHE(FullPrintConfig)
KERFA_DEFINE_STATIC_CACHE(SLAMaterialConfig)
KERFA_DEFINE_STATIC_CACHE(SLAPrintConfig)
KERFA_DEFINE_STATIC_CACHE(SLAPrintObjectConfig)
KERFA_DEFINE_STATIC_CACHE(SLAPrinterConfig)
KERFA_DEFINE_STATIC_CACHE(SLAFullPrintConfig)
#undef KERFA_DEFINE_STATIC_CACHE

// ---------------------------------------------------------------------------
// Registration, construction and cache filling per group

#define KERFA_REGISTER_OPTION_MEMBER(TYPE, KEY) cache.opt_add(#KEY, base_ptr, &this->KEY);

// Default constructor of a group without group bases, and its cache filling.
#define KERFA_DEFINE_SIMPLE_GROUP(CLASS, MEMBERS)                                     \
    CLASS::CLASS() : CLASS(0)                                                         \
    {                                                                                 \
        *this = CLASS::defaults();                                                    \
    }                                                                                 \
    void CLASS::initialize(StaticCacheBase &cache, const char *base_ptr)              \
    {                                                                                 \
        MEMBERS(KERFA_REGISTER_OPTION_MEMBER)                                         \
    }                                                                                 \
    void CLASS::initialize_cache()                                                    \
    {                                                                                 \
        if (s_cache_##CLASS.initialized())                                            \
            return;                                                                   \
        auto *inst = new CLASS(1);                                                    \
        inst->initialize(s_cache_##CLASS, reinterpret_cast<const char *>(inst));     \
        s_cache_##CLASS.finalize(inst, inst->def());                                  \
    }

// Tag constructors: members as their types construct them.
PrintObjectConfig::PrintObjectConfig(int) {}
PrintRegionConfig::PrintRegionConfig(int) {}
MachineEnvelopeConfig::MachineEnvelopeConfig(int) {}
SLAPrinterConfig::SLAPrinterConfig(int) {}
SLAPrintConfig::SLAPrintConfig(int) {}
SLAPrintObjectConfig::SLAPrintObjectConfig(int) {}
SLAMaterialConfig::SLAMaterialConfig(int) {}
FullPrintConfig::FullPrintConfig(int) : PrintObjectConfig(0), PrintRegionConfig(0), PrintConfig(0) {}
SLAFullPrintConfig::SLAFullPrintConfig(int)
    : SLAPrinterConfig(0), SLAPrintConfig(0), SLAPrintObjectConfig(0), SLAMaterialConfig(0)
{
}

KERFA_DEFINE_SIMPLE_GROUP(PrintObjectConfig, KERFA_PRINT_OBJECT_CONFIG_MEMBERS)
KERFA_DEFINE_SIMPLE_GROUP(PrintRegionConfig, KERFA_PRINT_REGION_CONFIG_MEMBERS)
KERFA_DEFINE_SIMPLE_GROUP(MachineEnvelopeConfig, KERFA_MACHINE_ENVELOPE_CONFIG_MEMBERS)
KERFA_DEFINE_SIMPLE_GROUP(GCodeConfig, KERFA_GCODE_CONFIG_MEMBERS)
KERFA_DEFINE_SIMPLE_GROUP(SLAPrinterConfig, KERFA_SLA_PRINTER_CONFIG_MEMBERS)
KERFA_DEFINE_SIMPLE_GROUP(SLAPrintConfig, KERFA_SLA_PRINT_CONFIG_MEMBERS)
KERFA_DEFINE_SIMPLE_GROUP(SLAPrintObjectConfig, KERFA_SLA_PRINT_OBJECT_CONFIG_MEMBERS)
KERFA_DEFINE_SIMPLE_GROUP(SLAMaterialConfig, KERFA_SLA_MATERIAL_CONFIG_MEMBERS)
#undef KERFA_DEFINE_SIMPLE_GROUP

// The enum lists carry the name map of their enumeration from the start, so
// that every instance (also one never given a default) writes names, not
// empty texts.
GCodeConfig::GCodeConfig(int)
{
    z_hop_types.names_map = &enum_name_map<ZHopType>();
    retract_lift_enforce.names_map = &enum_name_map<RetractLiftEnforceType>();
}

PrintConfig::PrintConfig(int) : MachineEnvelopeConfig(0), GCodeConfig(0)
{
    overhang_fan_threshold.names_map = &enum_name_map<OverhangFanThreshold>();
}

PrintConfig::PrintConfig() : PrintConfig(0)
{
    *this = PrintConfig::defaults();
}

void PrintConfig::initialize(StaticCacheBase &cache, const char *base_ptr)
{
    this->MachineEnvelopeConfig::initialize(cache, base_ptr);
    this->GCodeConfig::initialize(cache, base_ptr);
    KERFA_PRINT_CONFIG_MEMBERS(KERFA_REGISTER_OPTION_MEMBER)
}

void PrintConfig::initialize_cache()
{
    if (s_cache_PrintConfig.initialized())
        return;
    auto *inst = new PrintConfig(1);
    inst->initialize(s_cache_PrintConfig, reinterpret_cast<const char *>(inst));
    s_cache_PrintConfig.finalize(inst, inst->def());
}

FullPrintConfig::FullPrintConfig() : FullPrintConfig(0)
{
    *this = FullPrintConfig::defaults();
}

void FullPrintConfig::initialize_cache()
{
    if (s_cache_FullPrintConfig.initialized())
        return;
    auto *inst = new FullPrintConfig(1);
    const char *base = reinterpret_cast<const char *>(inst);
    inst->PrintObjectConfig::initialize(s_cache_FullPrintConfig, base);
    inst->PrintRegionConfig::initialize(s_cache_FullPrintConfig, base);
    inst->PrintConfig::initialize(s_cache_FullPrintConfig, base);
    s_cache_FullPrintConfig.finalize(inst, inst->def());
}

SLAFullPrintConfig::SLAFullPrintConfig() : SLAFullPrintConfig(0)
{
    *this = SLAFullPrintConfig::defaults();
}

void SLAFullPrintConfig::initialize(StaticCacheBase &cache, const char *base_ptr)
{
    this->SLAPrinterConfig::initialize(cache, base_ptr);
    this->SLAPrintConfig::initialize(cache, base_ptr);
    this->SLAPrintObjectConfig::initialize(cache, base_ptr);
    this->SLAMaterialConfig::initialize(cache, base_ptr);
}

void SLAFullPrintConfig::initialize_cache()
{
    if (s_cache_SLAFullPrintConfig.initialized())
        return;
    auto *inst = new SLAFullPrintConfig(1);
    inst->initialize(s_cache_SLAFullPrintConfig, reinterpret_cast<const char *>(inst));
    s_cache_SLAFullPrintConfig.finalize(inst, inst->def());
}

#undef KERFA_REGISTER_OPTION_MEMBER

bool print_config_static_initializer()
{
    BOOST_LOG_TRIVIAL(trace) << "Initializing StaticPrintConfigs";
    PrintObjectConfig::initialize_cache();
    PrintRegionConfig::initialize_cache();
    MachineEnvelopeConfig::initialize_cache();
    GCodeConfig::initialize_cache();
    PrintConfig::initialize_cache();
    FullPrintConfig::initialize_cache();
    SLAMaterialConfig::initialize_cache();
    SLAPrintConfig::initialize_cache();
    SLAPrintObjectConfig::initialize_cache();
    SLAPrinterConfig::initialize_cache();
    SLAFullPrintConfig::initialize_cache();
    return true;
}

// ---------------------------------------------------------------------------
// Start-up

namespace {

bool build_print_config_tables()
{
    initialize_print_config_enums();
    (void)print_config_def_instance();
    print_config_static_initializer();
    (void)cli_misc_config_def_instance(); // and the two tables before it
    return true;
}

} // namespace

void initialize_print_config_tables()
{
    // A function-local static: built exactly once, by whichever thread gets
    // here first, others wait; later calls cost one guard check.
    static const bool built = build_print_config_tables();
    (void)built;
}

namespace {
// Builds the tables while the program starts, before any thread exists. Safe
// in any order of the program's units: everything it touches is either built
// on first use or constant-initialised.
const bool s_print_config_tables_built = (initialize_print_config_tables(), true);
} // namespace

// ---------------------------------------------------------------------------
// Dynamic configurations

const ConfigDef *DynamicPrintConfig::def() const
{
    return &print_config_def_instance();
}

void DynamicPrintConfig::handle_legacy(t_config_option_key &opt_key, std::string &value) const
{
    StaticPrintConfig::forward_legacy(opt_key, value);
}

void DynamicPrintConfig::handle_legacy_composite()
{
    PrintConfigDef::handle_legacy_composite(*this);
}

void DynamicPrintAndCLIConfig::handle_legacy(t_config_option_key &opt_key, std::string &value) const
{
    // Command-line keys are current by definition; only print options have
    // outdated forms.
    if (cli_actions_config_def_instance().has(opt_key) || cli_transform_config_def_instance().has(opt_key) ||
        cli_misc_config_def_instance().has(opt_key))
        return;
    StaticPrintConfig::forward_legacy(opt_key, value);
}

DynamicPrintAndCLIConfig::PrintAndCLIConfigDef::PrintAndCLIConfigDef()
    : PrintAndCLIConfigDef(std::vector<const ConfigDef *>{&print_config_def_instance(), &cli_actions_config_def_instance(),
                                                         &cli_transform_config_def_instance(), &cli_misc_config_def_instance()})
{}

DynamicPrintAndCLIConfig::PrintAndCLIConfigDef::PrintAndCLIConfigDef(const std::vector<const ConfigDef *> &sources)
{
    for (const ConfigDef *source : sources)
        for (const auto &[key, def] : source->options)
            this->options.emplace_hint(this->options.end(), key, def); // an earlier table wins
    for (const auto &[key, def] : this->options)
        this->by_serialization_key_ordinal[def.serialization_key_ordinal] = &def;
}

// After the caches (same unit, defined later): the merged table is the next
// step of start-up.
const DynamicPrintAndCLIConfig::PrintAndCLIConfigDef DynamicPrintAndCLIConfig::s_def;

} // namespace Kerfa
