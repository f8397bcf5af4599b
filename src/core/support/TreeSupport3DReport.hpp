#pragma once
// The one report of an internal inconsistency of the organic tree supports.
// It never stops the computation.

#include <string_view>

namespace Kerfa::TreeSupport3D {

// Logs "Error: <message>, critical: <0|1>": critical reports as errors, the
// others as warnings. A trailing line break of the message is dropped.
void tree_support_error_report(std::string_view message, bool critical);

} // namespace Kerfa::TreeSupport3D
