#pragma once
// Translation of user-visible texts of the core. The interface installs its
// catalogue lookup, normally once before slicing starts; without it texts pass
// through. The hook is atomic, so worker threads may translate while it is set.

#include <atomic>
#include <string>

namespace Kerfa::I18N {

using translate_fn_type = std::string (*)(const char *);
extern std::atomic<translate_fn_type> translate_fn;

inline std::string translate(const char *text)
{
    // One load: the hook may be swapped between a test and a call.
    const translate_fn_type fn = translate_fn.load(std::memory_order_acquire);
    return fn != nullptr ? fn(text) : std::string(text);
}
inline std::string translate(const std::string &text) { return translate(text.c_str()); }

} // namespace Kerfa::I18N
