#pragma once
// Semantic versions with an optional fourth number folded into the patch
// (patch = third * 100 + fourth), as carried by presets, bundles and projects.

#include <optional>
#include <string>

namespace Kerfa {

// A parsed version. The strings are owned (heap, released by semver_free).
struct semver_version
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    char *metadata = nullptr;
    char *prerelease = nullptr;
};

int semver_parse(const char *str, semver_version *ver);          // 0 or -1
int semver_parse_version(const char *str, semver_version *ver);  // 0 or -1
int semver_is_valid(const char *str);                            // 1 or 0
int semver_compare(semver_version x, semver_version y);          // -1, 0, 1
int semver_compare_version(semver_version x, semver_version y);
int semver_compare_prerelease(semver_version x, semver_version y);
int semver_gt(semver_version x, semver_version y);
int semver_gte(semver_version x, semver_version y);
int semver_lt(semver_version x, semver_version y);
int semver_lte(semver_version x, semver_version y);
int semver_eq(semver_version x, semver_version y);
int semver_neq(semver_version x, semver_version y);
// Operator texts "<", "<=", ">", ">=", "=", "^" (same major, and for major 0
// a minor at least y's) and "~" (same major and minor).
int semver_satisfies(semver_version x, semver_version y, const char *op);
int semver_satisfies_caret(semver_version x, semver_version y);
int semver_satisfies_patch(semver_version x, semver_version y);
void semver_free(semver_version *ver);
// Appends the short text form to `dest`, which holds a NUL-terminated string
// and has room for it. Pre-release and metadata texts longer than 48
// characters are cut to 48.
void semver_render(semver_version *ver, char *dest);
void semver_bump(semver_version *ver);
void semver_bump_minor(semver_version *ver);
void semver_bump_patch(semver_version *ver);
int semver_clean(char *str);
int semver_numeric(semver_version *ver);
char *semver_strdup(const char *src);
semver_version semver_copy(const semver_version &ver);

class Semver
{
public:
    Semver();
    Semver(int major, int minor, int patch);
    // "" gives 0.0.0; an unparsable text throws RuntimeError
    // "Could not parse version string: <text>".
    explicit Semver(const std::string &str);
    Semver(const Semver &other);
    Semver(Semver &&other) noexcept;
    Semver &operator=(const Semver &other);
    Semver &operator=(Semver &&other) noexcept;
    ~Semver();

    static std::optional<Semver> parse(const std::string &str);
    static const Semver &zero();
    static const Semver &inf();
    static const Semver &invalid();

    bool valid() const;
    int maj() const { return ver.major; }
    int min() const { return ver.minor; }
    int patch() const { return ver.patch; }
    const char *prerelease() const { return ver.prerelease; }
    const char *metadata() const { return ver.metadata; }
    const semver_version &raw() const { return ver; }

    // "major.minor.(patch/100).(patch%100)[-pre][+meta]".
    std::string to_string() const;

    bool operator<(const Semver &b) const { return semver_compare(ver, b.ver) == -1; }
    bool operator<=(const Semver &b) const { return semver_compare(ver, b.ver) <= 0; }
    bool operator==(const Semver &b) const { return semver_compare(ver, b.ver) == 0; }
    bool operator!=(const Semver &b) const { return semver_compare(ver, b.ver) != 0; }
    bool operator>=(const Semver &b) const { return semver_compare(ver, b.ver) >= 0; }
    bool operator>(const Semver &b) const { return semver_compare(ver, b.ver) == 1; }

private:
    explicit Semver(semver_version v) : ver(v) {}
    semver_version ver;
};

// The program's own version.
extern const Semver SEMVER;

} // namespace Kerfa
