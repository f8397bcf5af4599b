// libFuzzer target: any text read as one of the JSON forms of sliced data
// either fails with an exception the cache loader catches or gives a value
// whose written form reads back to the same written form.
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/SlicedDataJson.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

namespace {

using nlohmann::json;

template<class T> void check(const json &input, T value)
{
    try {
        Kerfa::from_json(input, value);
    } catch (const std::exception &) {
        return;
    }
    json first;
    Kerfa::to_json(first, value);
    T again = value;
    Kerfa::from_json(json::parse(first.dump()), again);
    json second;
    Kerfa::to_json(second, again);
    if (first != second) {
        std::fprintf(stderr, "sliced_json: %s reads back as %s\n", first.dump().c_str(), second.dump().c_str());
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const json input = json::parse(data, data + size, nullptr, false);
    if (input.is_discarded())
        return 0;
    check(input, Kerfa::Points());
    check(input, Kerfa::ExPolygon());
    check(input, Kerfa::Polyline());
    check(input, Kerfa::ExtrusionPath(Kerfa::ExtrusionRole::InnerWall));
    check(input, Kerfa::Surface(Kerfa::SurfaceType::Internal, Kerfa::ExPolygon()));
    return 0;
}
