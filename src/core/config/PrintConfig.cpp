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

// ---------------------------------------------------------------------------
// Cache filling of every group (each group's own definitions are in
// PrintConfigGroup_*.cpp)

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
