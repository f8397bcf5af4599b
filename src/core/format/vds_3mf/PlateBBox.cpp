// Plate descriptors: JSON form and their archive entries.
#include "Vds3mf.hpp"

#include <boost/log/trivial.hpp>
#include <nlohmann/json.hpp>

#include "core/format/PlateBBoxData.hpp"
#include "core/utils/ZipArchive.hpp"

namespace Kerfa {

using json = nlohmann::json;

void BBoxData::to_json(json &j) const
{
    j = json::object();
    j["id"] = id;
    j["bbox"] = bbox;
    j["area"] = double(area);
    j["layer_height"] = double(layer_height);
    j["name"] = name;
}

bool BBoxData::from_json(const json &j)
{
    try {
        BBoxData read;
        read.id = j.value("id", -1);
        read.bbox = j.value("bbox", std::vector<double>());
        read.area = float(j.value("area", 0.));
        read.layer_height = float(j.value("layer_height", 0.));
        read.name = j.value("name", std::string());
        *this = std::move(read);
        return true;
    } catch (const json::exception &) {
        return false;
    }
}

void PlateBBoxData::to_json(json &j) const
{
    j = json::object();
    j["bbox_all"] = bbox_all;
    json objects = json::array();
    for (const BBoxData &o : bbox_objects) {
        json one;
        o.to_json(one);
        objects.push_back(std::move(one));
    }
    j["bbox_objects"] = std::move(objects);
    j["filament_ids"] = filament_ids;
    j["filament_colors"] = filament_colors;
    j["is_seq_print"] = is_seq_print;
    j["first_extruder"] = first_extruder;
    j["nozzle_diameter"] = double(nozzle_diameter);
    j["bed_type"] = bed_type;
    j["version"] = version;
}

bool PlateBBoxData::from_json(const json &j)
{
    try {
        if (!j.is_object())
            return false;
        PlateBBoxData read;
        read.bbox_all = j.value("bbox_all", std::vector<double>());
        if (auto it = j.find("bbox_objects"); it != j.end()) {
            if (!it->is_array())
                return false;
            for (const json &o : *it) {
                BBoxData box;
                if (!o.is_object() || !box.from_json(o))
                    return false;
                read.bbox_objects.push_back(std::move(box));
            }
        }
        read.filament_ids = j.value("filament_ids", std::vector<int>());
        read.filament_colors = j.value("filament_colors", std::vector<std::string>());
        read.is_seq_print = j.value("is_seq_print", false);
        read.first_extruder = j.value("first_extruder", 0);
        read.nozzle_diameter = float(j.value("nozzle_diameter", 0.4));
        read.bed_type = j.value("bed_type", std::string());
        read.version = j.value("version", 2);
        *this = std::move(read);
        return true;
    } catch (const json::exception &) {
        return false;
    }
}

bool _VDS_3MF_Exporter::_add_bbox_file_to_archive(ZipArchive &archive, const PlateBBoxData &descriptor, int index)
{
    json j;
    descriptor.to_json(j);
    std::string text;
    try {
        // Object names must be valid UTF-8: a broken name fails the save
        // instead of being written as something else.
        text = j.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception &e) {
        add_error(std::string("Unable to add json file to archive: ") + e.what());
        BOOST_LOG_TRIVIAL(error) << "Unable to add json file to archive: " << e.what();
        return false;
    }
    if (!archive.add_mem("Metadata/plate_" + std::to_string(index + 1) + ".json", text, 6)) {
        add_error("Unable to add json file to archive");
        BOOST_LOG_TRIVIAL(error) << "Unable to add json file to archive";
        return false;
    }
    return true;
}

} // namespace Kerfa
