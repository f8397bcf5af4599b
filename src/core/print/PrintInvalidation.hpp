#pragma once
// Which print-level option keys make which steps stale: a fixed table of key
// groups, each with the print steps and the object steps it invalidates.
// Read-only after its first use; safe from any thread.

#include "core/print/PrintState.hpp"

#include <string_view>
#include <vector>

namespace Kerfa {

struct ConfigKeySteps
{
    std::vector<PrintStep>       print_steps;
    std::vector<PrintObjectStep> object_steps;
};

// The steps of a known key, or null for a key the table does not hold (which
// invalidates every print step).
const ConfigKeySteps *print_config_key_steps(std::string_view opt_key);
// Every key of the table, in group order.
std::vector<std::string_view> print_config_invalidation_keys();

} // namespace Kerfa
