#include "core/config/PrintConfigGroup.hpp"

namespace Kerfa {

KERFA_DEFINE_STATIC_CACHE(PrintConfig)
KERFA_DEFINE_STATIC_CACHE(FullPrintConfig)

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

FullPrintConfig::FullPrintConfig(int) : PrintObjectConfig(0), PrintRegionConfig(0), PrintConfig(0) {}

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

} // namespace Kerfa
