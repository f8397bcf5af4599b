#pragma once
// Documents of the sliced-data cache: one JSON document per print object with
// its layers, support layers and first-layer volume groups. The geometry
// inside uses the forms of SlicedDataJson.hpp. Encoders never throw on
// content; decoders append to layers created empty beforehand and throw on a
// document outside the form (the JSON library's errors, or FileIOError for an
// extrusion that does not decode).

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace Kerfa {

class Layer;
class LayerRegion;
class SupportLayer;
class PrintObject;
struct groupedVolumeSlices;

void to_json(nlohmann::json &j, const LayerRegion &region);
void to_json(nlohmann::json &j, const groupedVolumeSlices &group);
void from_json(const nlohmann::json &j, groupedVolumeSlices &group);

nlohmann::json layer_to_json(const Layer &layer);
// The layer members plus the support members.
nlohmann::json support_layer_to_json(const SupportLayer &layer);

// Fills `layer`, whose regions were created one per entry of "layer_regions".
void extract_layer(const nlohmann::json &j, Layer *layer);
void extract_support_layer(const nlohmann::json &j, SupportLayer *layer);

// The id a print object's document is named by: the loaded id of the model
// instance of its first print instance, else that instance's object id.
uint64_t cache_identify_id(const PrintObject &object);
// "obj_<id>.json".
std::string cache_file_name(uint64_t identify_id);

// The folder every cache directory must lie in: the value set last, else
// "sliced_cache" in the user data folder (empty when that is not set).
void set_sliced_cache_root(const std::filesystem::path &root);
std::filesystem::path sliced_cache_root();

} // namespace Kerfa
