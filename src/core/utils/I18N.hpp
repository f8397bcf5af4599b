#pragma once
// The core's translation hook. The language set-up of the application installs
// translate_fn once at start-up; until then (and in programs without it) texts
// pass through unchanged.

#include <string>

namespace Kerfa {
namespace I18N {

using TranslateFn = std::string (*)(const char *);
extern TranslateFn translate_fn;

std::string translate(const char *text);

} // namespace I18N
} // namespace Kerfa
