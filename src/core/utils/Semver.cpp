#include "core/utils/Semver.hpp"

#include "core/Exception.hpp"
#include "core/utils/Version.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <boost/format.hpp>
#include <boost/log/trivial.hpp>

namespace Kerfa {

namespace {

constexpr size_t kMaxLength = 256;
constexpr size_t kMaxNumberLength = 50;
constexpr const char *kAllowed = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-+";

bool is_allowed(char c) { return c != '\0' && std::strchr(kAllowed, c) != nullptr; }

// Reads one numeric component starting at `str`: up to the next '.' or the end.
// Sets `next` to the '.' that follows, or null at the end. Only decimal digits
// are allowed (an empty component reads 0); a value beyond the int range is
// refused, as versions come from files and servers.
int parse_int(const char *str, int &out, const char *&next)
{
    const char *dot = std::strchr(str, '.');
    const size_t len = dot != nullptr ? size_t(dot - str) : std::strlen(str);
    if (len > kMaxNumberLength)
        return -1;
    long long value = 0;
    for (size_t i = 0; i < len; ++i) {
        if (str[i] < '0' || str[i] > '9')
            return -1;
        value = value * 10 + (str[i] - '0');
        if (value > INT_MAX)
            return -1;
    }
    out = int(value);
    next = dot;
    return 0;
}

bool is_numeric_identifier(const char *s, size_t len, long &value)
{
    char buf[64];
    if (len >= sizeof(buf))
        return false;
    std::memcpy(buf, s, len);
    buf[len] = '\0';
    char *end = nullptr;
    value = std::strtol(buf, &end, 10);
    return *end == '\0';
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The printed form always has four numbers, so it can be longer than the
// text read; a version whose printed form could not be read again is refused.
bool reads_back(const Semver &v) { return v.to_string().size() < kMaxLength; }

} // namespace

char *semver_strdup(const char *src)
{
    if (src == nullptr)
        return nullptr;
    const size_t len = std::strlen(src);
    char *res = static_cast<char *>(std::malloc(len + 1));
    if (res != nullptr)
        std::memcpy(res, src, len + 1);
    return res;
}

semver_version semver_copy(const semver_version &ver)
{
    semver_version out;
    out.major = ver.major;
    out.minor = ver.minor;
    out.patch = ver.patch;
    out.metadata = semver_strdup(ver.metadata);
    out.prerelease = semver_strdup(ver.prerelease);
    return out;
}

int semver_is_valid(const char *str)
{
    if (str == nullptr)
        return 0;
    const size_t len = std::strlen(str);
    if (len >= kMaxLength)
        return 0;
    for (size_t i = 0; i < len; ++i)
        if (!is_allowed(str[i]))
            return 0;
    return 1;
}

int semver_parse_version(const char *str, semver_version *ver)
{
    ver->patch = 0;
    if (str == nullptr)
        return -1;
    const char *next = nullptr;
    if (parse_int(str, ver->major, next) != 0 || next == nullptr)
        return -1;
    if (parse_int(next + 1, ver->minor, next) != 0)
        return -1;
    if (next == nullptr)
        return 0;
    if (parse_int(next + 1, ver->patch, next) != 0)
        return -1;
    if (next == nullptr)
        return 0;
    int fourth = 0;
    if (parse_int(next + 1, fourth, next) != 0)
        return -1;
    // The fourth number is folded into the patch as its last two digits: a
    // larger one would read as another version, a large patch would overflow.
    if (fourth > 99 || ver->patch > (INT_MAX - fourth) / 100)
        return -1;
    ver->patch = ver->patch * 100 + fourth;
    return next == nullptr ? 0 : -1;
}

int semver_parse(const char *str, semver_version *ver)
{
    if (semver_is_valid(str) == 0)
        return -1;
    char *copy = semver_strdup(str);
    if (copy == nullptr)
        return -1;
    if (char *plus = std::strchr(copy, '+'); plus != nullptr) {
        *plus = '\0';
        ver->metadata = semver_strdup(plus + 1);
    } else
        ver->metadata = nullptr;
    if (char *dash = std::strchr(copy, '-'); dash != nullptr) {
        *dash = '\0';
        ver->prerelease = semver_strdup(dash + 1);
    } else
        ver->prerelease = nullptr;
    const int res = semver_parse_version(copy, ver);
    std::free(copy);
    return res;
}

int semver_compare_prerelease(semver_version x, semver_version y)
{
    if (x.prerelease == nullptr && y.prerelease == nullptr)
        return 0;
    if (y.prerelease == nullptr)
        return -1;
    if (x.prerelease == nullptr)
        return 1;
    if (std::strcmp(x.prerelease, "dev") == 0)
        return std::strcmp(y.prerelease, "dev") == 0 ? 0 : -1;
    if (std::strcmp(y.prerelease, "dev") == 0)
        return 1;

    const char *xs = x.prerelease, *ys = y.prerelease;
    for (;;) {
        const char *xe = std::strchr(xs, '.');
        const char *ye = std::strchr(ys, '.');
        const size_t xl = xe != nullptr ? size_t(xe - xs) : std::strlen(xs);
        const size_t yl = ye != nullptr ? size_t(ye - ys) : std::strlen(ys);
        long xn = 0, yn = 0;
        const bool xnum = is_numeric_identifier(xs, xl, xn);
        const bool ynum = is_numeric_identifier(ys, yl, yn);
        if (xnum && !ynum)
            return -1;
        if (ynum && !xnum)
            return 1;
        if (xnum && ynum) {
            if (xn != yn)
                return xn < yn ? -1 : 1;
        } else {
            const int c = std::memcmp(xs, ys, xl < yl ? xl : yl);
            if (c != 0)
                return sign(c);
            if (xl != yl)
                return xl < yl ? -1 : 1;
        }
        if (xe == nullptr || ye == nullptr) {
            if (xe == nullptr && ye == nullptr)
                return 0;
            return xe == nullptr ? -1 : 1;
        }
        xs = xe + 1;
        ys = ye + 1;
    }
}

int semver_compare_version(semver_version x, semver_version y)
{
    if (x.major != y.major)
        return x.major > y.major ? 1 : -1;
    if (x.minor != y.minor)
        return x.minor > y.minor ? 1 : -1;
    if (x.patch != y.patch)
        return x.patch > y.patch ? 1 : -1;
    return 0;
}

int semver_compare(semver_version x, semver_version y)
{
    const int v = semver_compare_version(x, y);
    return v != 0 ? v : semver_compare_prerelease(x, y);
}

int semver_gt(semver_version x, semver_version y) { return semver_compare(x, y) == 1; }
int semver_gte(semver_version x, semver_version y) { return semver_compare(x, y) >= 0; }
int semver_lt(semver_version x, semver_version y) { return semver_compare(x, y) == -1; }
int semver_lte(semver_version x, semver_version y) { return semver_compare(x, y) <= 0; }
int semver_eq(semver_version x, semver_version y) { return semver_compare(x, y) == 0; }
int semver_neq(semver_version x, semver_version y) { return semver_compare(x, y) != 0; }

int semver_satisfies_caret(semver_version x, semver_version y)
{
    return x.major == y.major && (x.major != 0 || x.minor >= y.minor) ? 1 : 0;
}

int semver_satisfies_patch(semver_version x, semver_version y)
{
    return x.major == y.major && x.minor == y.minor ? 1 : 0;
}

int semver_satisfies(semver_version x, semver_version y, const char *op)
{
    if (op == nullptr || op[0] == '\0')
        return 0;
    switch (op[0]) {
    case '<': return op[1] == '=' ? semver_lte(x, y) : semver_lt(x, y);
    case '>': return op[1] == '=' ? semver_gte(x, y) : semver_gt(x, y);
    case '=': return semver_eq(x, y);
    case '^': return semver_satisfies_caret(x, y);
    case '~': return semver_satisfies_patch(x, y);
    default: return 0;
    }
}

void semver_free(semver_version *ver)
{
    if (ver == nullptr)
        return;
    std::free(ver->metadata);
    ver->metadata = nullptr;
    std::free(ver->prerelease);
    ver->prerelease = nullptr;
}

void semver_render(semver_version *ver, char *dest)
{
    char buf[50];
    auto append = [&](const char *fmt, auto value) {
        std::snprintf(buf, sizeof(buf), fmt, value);
        std::strcat(dest, buf);
    };
    if (ver->major != 0)
        append("%d", ver->major);
    if (ver->minor != 0)
        append(".%d", ver->minor);
    if (ver->patch != 0)
        append(".%d", ver->patch);
    // Texts that do not fit the scratch buffer are cut, never overrun.
    if (ver->prerelease != nullptr)
        append("-%s", ver->prerelease);
    if (ver->metadata != nullptr)
        append("+%s", ver->metadata);
}

void semver_bump(semver_version *ver) { ver->major++; }
void semver_bump_minor(semver_version *ver) { ver->minor++; }
void semver_bump_patch(semver_version *ver) { ver->patch++; }

int semver_clean(char *str)
{
    const size_t len = std::strlen(str);
    if (len >= kMaxLength)
        return -1;
    size_t out = 0;
    for (size_t i = 0; i < len; ++i)
        if (is_allowed(str[i]))
            str[out++] = str[i];
    str[out] = '\0';
    return 0;
}

int semver_numeric(semver_version *ver)
{
    // The digits of the non-zero numbers, one after the other; a summary that
    // an int cannot hold is refused (-1) rather than overflowed.
    std::string num;
    for (const int part : {ver->major, ver->minor, ver->patch})
        if (part != 0)
            num += std::to_string(part);
    long long value = 0;
    for (const char c : num) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
        if (value > INT_MAX)
            return -1;
    }
    for (const char *text : {ver->prerelease, ver->metadata})
        if (text != nullptr)
            for (const char *p = text; *p != '\0'; ++p)
                if (is_allowed(*p)) {
                    value += *p;
                    if (value > INT_MAX)
                        return -1;
                }
    return int(value);
}

// ---- Semver ---------------------------------------------------------------

Semver::Semver() : ver() {}

Semver::Semver(int major, int minor, int patch) : ver()
{
    ver.major = major;
    ver.minor = minor;
    ver.patch = patch;
}

Semver::Semver(const std::string &str) : ver()
{
    if (str.empty()) {
        BOOST_LOG_TRIVIAL(debug) << "Semver: empty version string, using 0.0.0";
        return;
    }
    semver_version parsed;
    if (semver_parse(str.c_str(), &parsed) != 0) {
        semver_free(&parsed);
        throw RuntimeError("Could not parse version string: " + str);
    }
    ver = parsed;
    if (!reads_back(*this)) {
        semver_free(&ver);
        ver = semver_version();
        throw RuntimeError("Could not parse version string: " + str + " (too long)");
    }
}

Semver::Semver(const Semver &other) : ver(semver_copy(other.ver)) {}

Semver::Semver(Semver &&other) noexcept : ver(other.ver) { other.ver = semver_version(); }

Semver &Semver::operator=(const Semver &other)
{
    if (this != &other) {
        semver_free(&ver);
        ver = semver_copy(other.ver);
    }
    return *this;
}

Semver &Semver::operator=(Semver &&other) noexcept
{
    if (this != &other) {
        semver_free(&ver);
        ver = other.ver;
        other.ver = semver_version();
    }
    return *this;
}

Semver::~Semver() { semver_free(&ver); }

std::optional<Semver> Semver::parse(const std::string &str)
{
    semver_version parsed;
    if (semver_parse(str.c_str(), &parsed) != 0) {
        semver_free(&parsed);
        return std::nullopt;
    }
    Semver out(parsed);
    if (!reads_back(out))
        return std::nullopt;
    return out;
}

const Semver &Semver::zero()
{
    static const Semver z(0, 0, 0);
    return z;
}

const Semver &Semver::inf()
{
    static const Semver i(INT_MAX, INT_MAX, INT_MAX);
    return i;
}

const Semver &Semver::invalid()
{
    static const Semver i(-1, 0, 0);
    return i;
}

bool Semver::valid() const { return *this != zero() && *this != inf() && *this != invalid(); }

std::string Semver::to_string() const
{
    std::string res = (boost::format("%1%.%2%.%3%.%4%") % ver.major % ver.minor % (ver.patch / 100) % (ver.patch % 100)).str();
    if (ver.prerelease != nullptr)
        res += std::string("-") + ver.prerelease;
    if (ver.metadata != nullptr)
        res += std::string("+") + ver.metadata;
    return res;
}

const Semver SEMVER(app_version());

} // namespace Kerfa
