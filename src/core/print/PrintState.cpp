#include "core/print/PrintState.hpp"

namespace Kerfa {

std::atomic<uint64_t> PrintStateBase::g_last_timestamp { 0 };

} // namespace Kerfa
