#include "core/utils/TextUtils.hpp"

#include "core/platform/Platform.hpp"
#include "core/utils/Version.hpp"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <unistd.h>
#include <vector>

#include <boost/format.hpp>
#include <boost/locale.hpp>
#include <openssl/evp.h>

namespace Kerfa {

bool iequals_ascii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

namespace {
std::string escape_set(std::string text, const char *set, const char *(*entity)(char))
{
    size_t pos = 0;
    while ((pos = text.find_first_of(set, pos)) != std::string::npos) {
        const char *rep = entity(text[pos]);
        text.replace(pos, 1, rep);
        pos += std::char_traits<char>::length(rep);
    }
    return text;
}
} // namespace

std::string xml_escape(std::string text, bool is_marked)
{
    return escape_set(std::move(text), is_marked ? "\"&'" : "\"&'<>", [](char c) -> const char * {
        switch (c) {
        case '"': return "&quot;";
        case '&': return "&amp;";
        case '\'': return "&apos;";
        case '<': return "&lt;";
        default: return "&gt;";
        }
    });
}

std::string xml_escape_double_quotes_attribute_value(std::string text)
{
    return escape_set(std::move(text), "\t\n\r\"&<", [](char c) -> const char * {
        switch (c) {
        case '\t': return "&#x9;";
        case '\n': return "&#xA;";
        case '\r': return "&#xD;";
        case '"': return "&quot;";
        case '&': return "&amp;";
        default: return "&lt;";
        }
    });
}

std::string xml_unescape(std::string text)
{
    std::string out;
    out.reserve(text.size());
    size_t start = 0, pos = 0;
    while ((pos = text.find('&', pos)) != std::string::npos) {
        char decoded = 0;
        size_t len = 0;
        if (text.compare(pos, 4, "&lt;") == 0) { decoded = '<'; len = 4; }
        else if (text.compare(pos, 4, "&gt;") == 0) { decoded = '>'; len = 4; }
        else if (text.compare(pos, 5, "&amp;") == 0) { decoded = '&'; len = 5; }
        if (len == 0) {
            ++pos;
            continue;
        }
        out.append(text, start, pos - start);
        out.push_back(decoded);
        pos += len;
        start = pos;
    }
    out.append(text, start, std::string::npos);
    return out;
}

size_t get_utf8_sequence_length(const char *seq, size_t available)
{
    if (seq == nullptr || available == 0)
        return 0;
    const unsigned char b = static_cast<unsigned char>(seq[0]);
    size_t len = 1;
    if (b < 128)
        return 1;
    if (b < 192) {
        // A stray continuation byte: swallow the run of continuations after it.
        while (len < available) {
            const unsigned char c = static_cast<unsigned char>(seq[len]);
            if (c < 128 || c > 191)
                break;
            ++len;
        }
        return len;
    }
    if (b < 224) len = 2;
    else if (b < 240) len = 3;
    else if (b < 248) len = 4;
    else if (b < 252) len = 5;
    else if (b < 254) len = 6;
    else return 1;
    return len < available ? len : available;
}

size_t get_utf8_sequence_length(const std::string &text, size_t pos)
{
    if (pos >= text.size())
        return 0;
    return get_utf8_sequence_length(text.data() + pos, text.size() - pos);
}

size_t get_utf8_seq_length(const char *seq, size_t available) { return get_utf8_sequence_length(seq, available); }
size_t get_utf8_seq_length(const std::string &text, size_t pos) { return get_utf8_sequence_length(text, pos); }

std::string encode_path(const char *src) { return src != nullptr ? std::string(src) : std::string(); }
std::string decode_path(const char *src) { return src != nullptr ? std::string(src) : std::string(); }

std::string normalize_utf8_nfc(const char *src)
{
    static const std::locale locale = boost::locale::generator()("");
    return boost::locale::normalize(src != nullptr ? src : "", boost::locale::norm_nfc, locale);
}

namespace PerlUtils {
std::string path_to_filename(const char *src) { return std::filesystem::path(src).filename().string(); }
std::string path_to_stem(const char *src) { return std::filesystem::path(src).stem().string(); }
std::string path_to_extension(const char *src) { return std::filesystem::path(src).extension().string(); }
std::string path_to_parent_path(const char *src) { return std::filesystem::path(src).parent_path().string(); }
} // namespace PerlUtils

std::string string_printf(const char *format, ...)
{
    va_list args1;
    va_start(args1, format);
    va_list args2;
    va_copy(args2, args1);
    std::string buffer(200, '\0');
    const int needed = std::vsnprintf(buffer.data(), buffer.size(), format, args1);
    va_end(args1);
    if (needed < 0) {
        va_end(args2);
        return {};
    }
    if (size_t(needed) < 200) {
        va_end(args2);
        buffer.resize(size_t(needed));
        return buffer;
    }
    buffer.assign(size_t(needed) + 1, '\0');
    std::vsnprintf(buffer.data(), buffer.size(), format, args2);
    va_end(args2);
    buffer.resize(size_t(needed));
    return buffer;
}

std::string header_kerfa_generated() { return (boost::format("%1%%2%") % KERFA_APP_NAME % app_version()).str(); }

int get_current_pid() { return static_cast<int>(::getpid()); }

std::string get_process_name(int pid)
{
    const std::string path = process_executable_path(pid);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(slash);
}

std::string get_curr_time(const char *format)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::ostringstream ss;
    ss << std::put_time(&tm, format);
    return ss.str();
}

std::string get_curr_timestmp() { return get_curr_time("%Y%m%d%H%M%S"); }

bool str_is_all_digit(const std::string &str)
{
    for (char c : str)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool caseInsensitiveCompare(const std::string &a, const std::string &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

std::string calculate_md5(const std::string &text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr)
        return {};
    const bool ok = EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, text.data(), text.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, digest, &len) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    return out;
}

} // namespace Kerfa
