#pragma once
// Text helpers shared by writers and the interface: XML escaping, UTF-8
// sequence lengths, path parts, printf-style formatting, the program's
// identification header, process identity, time stamps and digests.

#include <cstddef>
#include <string>
#include <string_view>

namespace Kerfa {

// XML text. `is_marked` keeps '<' and '>' for texts that carry markup.
// Equal but for the case of ASCII letters (no locale: G-code words, file suffixes).
bool iequals_ascii(std::string_view a, std::string_view b);

std::string xml_escape(std::string text, bool is_marked = false);
// For a double-quoted attribute: tab, LF, CR, '"', '&', '<'.
std::string xml_escape_double_quotes_attribute_value(std::string text);
// Decodes only "&lt;", "&gt;" and "&amp;".
std::string xml_unescape(std::string text);

// Bytes of the UTF-8 sequence starting at `pos`, never more than are left.
size_t get_utf8_sequence_length(const std::string &text, size_t pos = 0);
size_t get_utf8_sequence_length(const char *seq, size_t available);
size_t get_utf8_seq_length(const std::string &text, size_t pos = 0);
size_t get_utf8_seq_length(const char *seq, size_t available);

// Paths are UTF-8 on this platform: both return the text unchanged.
std::string encode_path(const char *src);
std::string decode_path(const char *src);
// Unicode normalisation form C.
std::string normalize_utf8_nfc(const char *src);

namespace PerlUtils {
std::string path_to_filename(const char *src);
std::string path_to_stem(const char *src);
std::string path_to_extension(const char *src);
std::string path_to_parent_path(const char *src);
} // namespace PerlUtils

std::string string_printf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Program name immediately followed by its version, e.g. "Corvane1.26.3.0".
std::string header_kerfa_generated();

int get_current_pid();
// Last component of a process's executable path with its leading slash
// ("/App"); 0 means this process; empty when the system cannot tell.
std::string get_process_name(int pid);

std::string get_curr_time(const char *format);
// Local time as "%Y%m%d%H%M%S".
std::string get_curr_timestmp();

bool str_is_all_digit(const std::string &str);
// Lexicographic "less than" after lowering both strings byte by byte.
bool caseInsensitiveCompare(const std::string &a, const std::string &b);
// MD5 of the bytes of `text` as 32 lower-case hexadecimal digits.
std::string calculate_md5(const std::string &text);

} // namespace Kerfa
