// libFuzzer target: any text read as a layer, a support layer or a volume
// group of a sliced-data cache document either fails with an exception the
// cache loader catches or fills the layer; nothing reads out of bounds.
#include "core/config/PrintConfig.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/SlicedDataCache.hpp"
#include "core/print/SupportLayer.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using nlohmann::json;
    const json input = json::parse(data, data + size, nullptr, false);
    if (input.is_discarded() || !input.is_object())
        return 0;
    static Kerfa::Print print;
    static Kerfa::PrintObject object(&print);
    static Kerfa::PrintRegion region { Kerfa::PrintRegionConfig() };
    // The loader makes one region per entry before decoding.
    size_t regions = 0;
    if (auto it = input.find("layer_regions"); it != input.end() && it->is_array())
        regions = std::min<size_t>(it->size(), 64);
    try {
        Kerfa::Layer layer(0, &object, 0.2, 0.2, 0.1);
        for (size_t i = 0; i < regions; ++i)
            layer.add_region(&region);
        Kerfa::extract_layer(input, &layer);
    } catch (const std::exception &) {
    }
    try {
        Kerfa::SupportLayer layer(0, &object, 0.2, 0.2, -1.);
        for (size_t i = 0; i < regions; ++i)
            layer.add_region(&region);
        Kerfa::extract_support_layer(input, &layer);
    } catch (const std::exception &) {
    }
    try {
        Kerfa::groupedVolumeSlices group;
        Kerfa::from_json(input, group);
    } catch (const std::exception &) {
    }
    return 0;
}
