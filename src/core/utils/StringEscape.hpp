#pragma once
// One-line text forms of strings and string lists (C-style backslash escapes),
// as stored in preset files, INI text and G-code settings blocks. Byte based:
// UTF-8 sequences pass through untouched.

#include <string>
#include <vector>

namespace Kerfa {

// Line feed, carriage return, double quote and backslash get a backslash
// escape; nothing else changes and no quotes are added.
std::string escape_string_cstyle(const std::string &str);
// Reverse of the above. Returns false (leaving `out` as it was) when the text
// ends in a lone backslash.
bool unescape_string_cstyle(const std::string &str, std::string &out);

// Joins items with ";"; items holding blanks, quotes, backslashes, line breaks
// or ";" are written in double quotes with escapes.
std::string escape_strings_cstyle(const std::vector<std::string> &strs);
// Appends the items of a joined list to `out` (never clears it). Returns false
// on malformed text; items read before the fault stay appended.
bool unescape_strings_cstyle(const std::string &str, std::vector<std::string> &out);

// Every "&" doubled.
std::string escape_ampersand(const std::string &str);

} // namespace Kerfa
