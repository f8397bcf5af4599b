#include "core/config/PrintConfigGroup.hpp"

namespace Kerfa {

KERFA_DEFINE_STATIC_CACHE(PrintRegionConfig)

// Tag constructor: members as their types construct them.
PrintRegionConfig::PrintRegionConfig(int) {}

KERFA_DEFINE_SIMPLE_GROUP(PrintRegionConfig, KERFA_PRINT_REGION_CONFIG_MEMBERS)

} // namespace Kerfa
