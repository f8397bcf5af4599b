#include "core/utils/I18N.hpp"

namespace Kerfa {
namespace I18N {

TranslateFn translate_fn = nullptr;

std::string translate(const char *text)
{
    if (text == nullptr)
        return {};
    return translate_fn != nullptr ? translate_fn(text) : std::string(text);
}

} // namespace I18N
} // namespace Kerfa
