#include "core/config/PrintConfigGroup.hpp"

namespace Kerfa {

KERFA_DEFINE_STATIC_CACHE(PrintObjectConfig)

// Tag constructor: members as their types construct them.
PrintObjectConfig::PrintObjectConfig(int) {}

KERFA_DEFINE_SIMPLE_GROUP(PrintObjectConfig, KERFA_PRINT_OBJECT_CONFIG_MEMBERS)

} // namespace Kerfa
