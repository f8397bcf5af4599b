// The one place the enum options of the print settings are instantiated (see
// PrintConfigEnums.hpp).

#include "core/config/Config.hpp"
#include "core/config/PrintConfigEnums.hpp"

namespace Kerfa {

#define KERFA_ENUM_OPTION_INSTANCE(E) template class ConfigOptionEnum<E>;
KERFA_PRINT_CONFIG_ENUMS(KERFA_ENUM_OPTION_INSTANCE)
#undef KERFA_ENUM_OPTION_INSTANCE

} // namespace Kerfa
