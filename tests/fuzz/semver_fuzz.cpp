// libFuzzer target: any text parses as a version or is refused; a parsed
// version prints as text that parses back to an equal version, and compares
// equal to itself under every operator.
#include "core/Exception.hpp"
#include "core/utils/Semver.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string c_text = text.c_str(); // what the C interface sees

    Kerfa::semver_is_valid(c_text.c_str());
    std::vector<char> cleaned(c_text.begin(), c_text.end());
    cleaned.push_back('\0');
    Kerfa::semver_clean(cleaned.data());

    try {
        Kerfa::Semver thrown(text);
    } catch (const Kerfa::RuntimeError &) {
    }

    const std::optional<Kerfa::Semver> parsed = Kerfa::Semver::parse(text);
    if (!parsed)
        return 0;
    const Kerfa::Semver &v = *parsed;
    if (!(v == v) || v != v || v < v || v > v || !(v <= v) || !(v >= v))
        __builtin_trap();
    for (const char *op : { "<", "<=", ">", ">=", "=", "^", "~" })
        Kerfa::semver_satisfies(v.raw(), v.raw(), op);

    const std::string printed = v.to_string();
    const std::optional<Kerfa::Semver> again = Kerfa::Semver::parse(printed);
    if (!again || *again != v) {
        std::fprintf(stderr, "semver: \"%s\" printed as \"%s\" does not read back equal\n", text.c_str(), printed.c_str());
        __builtin_trap();
    }
    return 0;
}
