#include "core/config/PrintConfigGroup.hpp"

namespace Kerfa {

KERFA_DEFINE_STATIC_CACHE(SLAMaterialConfig)
KERFA_DEFINE_STATIC_CACHE(SLAPrintConfig)
KERFA_DEFINE_STATIC_CACHE(SLAPrintObjectConfig)
KERFA_DEFINE_STATIC_CACHE(SLAPrinterConfig)
KERFA_DEFINE_STATIC_CACHE(SLAFullPrintConfig)

// Tag constructors: members as their types construct them.
SLAPrinterConfig::SLAPrinterConfig(int) {}
SLAPrintConfig::SLAPrintConfig(int) {}
SLAPrintObjectConfig::SLAPrintObjectConfig(int) {}
SLAMaterialConfig::SLAMaterialConfig(int) {}
SLAFullPrintConfig::SLAFullPrintConfig(int)
    : SLAPrinterConfig(0), SLAPrintConfig(0), SLAPrintObjectConfig(0), SLAMaterialConfig(0)
{
}

KERFA_DEFINE_SIMPLE_GROUP(SLAPrinterConfig, KERFA_SLA_PRINTER_CONFIG_MEMBERS)
KERFA_DEFINE_SIMPLE_GROUP(SLAPrintConfig, KERFA_SLA_PRINT_CONFIG_MEMBERS)
KERFA_DEFINE_SIMPLE_GROUP(SLAPrintObjectConfig, KERFA_SLA_PRINT_OBJECT_CONFIG_MEMBERS)
KERFA_DEFINE_SIMPLE_GROUP(SLAMaterialConfig, KERFA_SLA_MATERIAL_CONFIG_MEMBERS)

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

} // namespace Kerfa
