#include "core/utils/I18N.hpp"

namespace Kerfa::I18N {

constinit std::atomic<translate_fn_type> translate_fn{nullptr};

} // namespace Kerfa::I18N
