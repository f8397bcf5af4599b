#pragma once
// Which options hold secrets, for every writer that must leave them out.

#include "core/config/Config.hpp"

namespace Kerfa {

// Host keys and passwords, or a definition marked secret: such values never
// reach logs, child processes or shared files.
bool is_secret_option(const ConfigDef *def, const t_config_option_key &key);

} // namespace Kerfa
