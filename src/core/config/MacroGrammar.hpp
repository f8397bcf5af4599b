#pragma once
// The grammar of the macro language: a recursive-descent parser that
// evaluates while it parses. Internal to the macro language.

#include "core/config/MacroContext.hpp"

#include <string>

namespace Kerfa::client {

// Runs the start rule over the whole template: the expanded text in template
// mode, "true" or "false" in condition mode ("" for a condition that does not
// begin like an expression). On failure the report is appended to
// ctx.error_message and the result is empty.
std::string run_macro(const std::string &templ, MyContext &ctx);

// The reserved words, none of which is an identifier.
bool is_reserved_word(std::string_view word);

} // namespace Kerfa::client
