#include "core/utils/StringEscape.hpp"

namespace Kerfa {

std::string escape_string_cstyle(const std::string &str)
{
    std::string out;
    out.reserve(str.size() * 2);
    for (char c : str) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

bool unescape_string_cstyle(const std::string &str, std::string &out_str)
{
    std::string out;
    out.reserve(str.size());
    for (size_t i = 0; i < str.size(); ++i) {
        char c = str[i];
        if (c == '\\') {
            if (++i == str.size())
                return false;
            c = str[i];
            if (c == 'n')
                c = '\n';
            else if (c == 'r')
                c = '\r';
        }
        out += c;
    }
    out_str = std::move(out);
    return true;
}

static bool needs_quoting(const std::string &s)
{
    for (unsigned char c : s)
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\\' || c == ';')
            return true;
    return false;
}

std::string escape_strings_cstyle(const std::vector<std::string> &strs)
{
    size_t reserve = 0;
    for (const std::string &s : strs)
        reserve += s.size() * 2 + 3;
    std::string out;
    out.reserve(reserve);
    for (size_t i = 0; i < strs.size(); ++i) {
        if (i > 0)
            out += ';';
        const std::string &s = strs[i];
        // A lone empty item must be quoted, otherwise it reads back as no item.
        if (needs_quoting(s) || (strs.size() == 1 && s.empty())) {
            out += '"';
            for (char c : s) {
                switch (c) {
                case '\\': out += "\\\\"; break;
                case '"': out += "\\\""; break;
                case '\r': out += "\\r"; break;
                case '\n': out += "\\n"; break;
                default: out += c;
                }
            }
            out += '"';
        } else
            out += s;
    }
    return out;
}

bool unescape_strings_cstyle(const std::string &str, std::vector<std::string> &out)
{
    if (str.empty())
        return true;
    size_t i = 0;
    const size_t n = str.size();
    for (;;) {
        while (i < n && (str[i] == ' ' || str[i] == '\t'))
            ++i;
        if (i == n)
            return true;
        std::string item;
        if (str[i] == '"') {
            ++i;
            for (;;) {
                if (i == n)
                    return false;
                char c = str[i++];
                if (c == '"')
                    break;
                if (c == '\\') {
                    if (i == n)
                        return false;
                    c = str[i++];
                    if (c == 'n')
                        c = '\n';
                    else if (c == 'r')
                        c = '\r';
                }
                item += c;
            }
        } else {
            size_t j = str.find(';', i);
            if (j == std::string::npos)
                j = n;
            item.assign(str, i, j - i);
            i = j;
        }
        out.push_back(std::move(item));
        if (i == n)
            return true;
        while (i < n && (str[i] == ' ' || str[i] == '\t'))
            ++i;
        if (i == n)
            return true;
        if (str[i] != ';')
            return false;
        ++i;
        if (i == n) {
            out.emplace_back();
            return true;
        }
    }
}

std::string escape_ampersand(const std::string &str)
{
    std::string out;
    out.reserve(str.size() * 2);
    for (char c : str) {
        out += c;
        if (c == '&')
            out += '&';
    }
    return out;
}

} // namespace Kerfa
