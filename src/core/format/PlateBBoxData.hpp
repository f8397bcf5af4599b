#pragma once
// The plate descriptor stored with a sliced plate ("Metadata/plate_N.json"):
// the boxes of the plate's objects and the filaments it uses.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Kerfa {

struct BBoxData
{
    int id = -1;
    std::vector<double> bbox;   // min x, min y, max x, max y
    float area = 0.f;
    float layer_height = 0.f;
    std::string name;

    void to_json(nlohmann::json &j) const;
    // False (and this left as it was) when a field has the wrong type.
    bool from_json(const nlohmann::json &j);
};

struct PlateBBoxData
{
    std::vector<double> bbox_all;
    std::vector<BBoxData> bbox_objects;
    std::vector<int> filament_ids;
    std::vector<std::string> filament_colors;
    bool is_seq_print = false;
    int first_extruder = 0;
    float nozzle_diameter = 0.4f;
    std::string bed_type;
    int version = 2;

    bool is_valid() const { return !bbox_objects.empty(); }
    void to_json(nlohmann::json &j) const;
    bool from_json(const nlohmann::json &j);
};

} // namespace Kerfa
