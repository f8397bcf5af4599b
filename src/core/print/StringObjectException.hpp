#pragma once
// What validation finds: an error that forbids slicing or an advisory
// warning, returned as a value. An empty text means nothing was found.

#include <cstdint>
#include <string>
#include <vector>

namespace Kerfa {

class ObjectBase;

enum class StringObjectExceptionType : int32_t {
    General                       = 0,
    // Built outside validation; the interface formats `params` into the text.
    PlateFilamentUnsuitable       = 1,
    FilamentsDifferentTemperature = 2,
    SequentialCollision           = 3,
    LayeredCollision              = 4,
};

struct StringObjectException
{
    // Already translated; empty means no finding.
    std::string text;
    // A print object (per-object and prime-tower checks) or a model object
    // (build-volume and clearance checks); null when none is named.
    const ObjectBase *object { nullptr };
    // The option the user should change, or empty.
    std::string opt_key;
    StringObjectExceptionType type { StringObjectExceptionType::General };
    std::vector<std::string> params;

    bool empty() const { return text.empty(); }
};

} // namespace Kerfa
