#pragma once
// Translation of user-visible texts of the core. The interface installs its
// catalogue lookup once, before slicing starts; without it texts pass through.

#include <string>

namespace Kerfa::I18N {

using translate_fn_type = std::string (*)(const char *);
extern translate_fn_type translate_fn;

inline std::string translate(const char *text) { return translate_fn != nullptr ? translate_fn(text) : std::string(text); }
inline std::string translate(const std::string &text) { return translate(text.c_str()); }

} // namespace Kerfa::I18N
