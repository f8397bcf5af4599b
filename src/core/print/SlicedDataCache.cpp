#include "core/print/SlicedDataCache.hpp"

#include "core/Exception.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/SlicedDataJson.hpp"
#include "core/print/SlicedDataJsonRead.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/utils/Dirs.hpp"

#include <boost/format.hpp>
#include <boost/log/trivial.hpp>

#include <mutex>

namespace Kerfa {

using json = nlohmann::json;
using SlicedJson::for_each_element;
using SlicedJson::integer;
using SlicedJson::real;

namespace {

template<class T> json array_of(const std::vector<T> &items)
{
    json out = json::array();
    for (const T &item : items) {
        json element;
        to_json(element, item);
        out.push_back(std::move(element));
    }
    return out;
}

template<class T> void append_from(const json &j, std::vector<T> &items)
{
    for_each_element(j, [&items](const json &element) {
        T item;
        from_json(element, item);
        items.push_back(std::move(item));
    });
}

void append_surfaces(const json &j, Surfaces &surfaces)
{
    for_each_element(j, [&surfaces](const json &element) {
        Surface surface(SurfaceType::Internal, ExPolygon());
        from_json(element, surface);
        surfaces.push_back(std::move(surface));
    });
}

json box_json(const BoundingBox &box)
{
    json j;
    to_json(j, box);
    return j;
}

BoundingBox read_box(const json &j)
{
    BoundingBox box(Point(integer<coord_t>(j.at(0)), integer<coord_t>(j.at(1))),
                    Point(integer<coord_t>(j.at(2)), integer<coord_t>(j.at(3))));
    box.defined = true;
    return box;
}

// A container: the entities that encode, in order; a failed one is left out
// (and reported through `on_failure`).
template<class OnFailure>
json container_json(const ExtrusionEntityCollection &collection, OnFailure &&on_failure)
{
    json out;
    out["entity_type"] = "collection";
    out["no_sort"]     = collection.no_sort;
    json entities      = json::array();
    for (const ExtrusionEntity *entity : collection.entities) {
        json entity_json;
        json scratch = json::array();
        if (convert_extrusion_to_json(entity_json, scratch, entity))
            entities.push_back(std::move(entity_json));
        else
            on_failure();
    }
    out["entities"] = std::move(entities);
    return out;
}

// Appends a container's entities; false when one does not decode (the ones
// before it stay).
bool read_container(const json &j, ExtrusionEntityCollection &collection)
{
    collection.no_sort = j.at("no_sort").get<bool>();
    bool ok = true;
    for_each_element(j.at("entities"), [&](const json &entity) {
        if (ok && !convert_extrusion_from_json(entity, collection))
            ok = false;
    });
    return ok;
}

void read_region_container(const json &j, ExtrusionEntityCollection &collection, const char *what, const Layer &layer)
{
    if (read_container(j, collection))
        return;
    BOOST_LOG_TRIVIAL(error) << "convert_layer_region_from_json"
                             << (std::string(what) == "thin_fills" ? ":" : ": ")
                             << boost::format("error parsing %1% found at layer %2%, print_z %3%") % what % layer.id() %
                                    layer.print_z;
    throw FileIOError((boost::format("Error while parsing %1% at layer %2%, print_z %3$f") % what % layer.id() %
                       layer.print_z)
                          .str());
}

std::mutex root_mutex;
std::filesystem::path root_value;

} // namespace

void to_json(json &j, const LayerRegion &region)
{
    j = json::object();
    j["config_hash"]  = region.region().config_hash();
    j["slices"]       = array_of(region.slices.surfaces);
    j["raw_slices"]   = array_of(region.raw_slices);
    j["thin_fills"]   = container_json(region.thin_fills, [&region] {
        BOOST_LOG_TRIVIAL(error) << "to_json" << boost::format(":error found at print_z %1%") % region.layer()->print_z;
    });
    j["fill_expolygons"]            = array_of(region.fill_expolygons);
    j["fill_surfaces"]              = array_of(region.fill_surfaces.surfaces);
    j["fill_no_overlap_expolygons"] = array_of(region.fill_no_overlap_expolygons);
    j["unsupported_bridge_edges"]   = array_of(region.unsupported_bridge_edges);
    j["perimeters"]                 = container_json(region.perimeters, [] {});
    j["fills"]                      = container_json(region.fills, [] {});
}

void to_json(json &j, const groupedVolumeSlices &group)
{
    j = json::object();
    j["group_id"] = group.group_id;
    json ids      = json::array();
    for (const ObjectID &id : group.volume_ids)
        ids.push_back(uint64_t(id.id));
    j["volume_ids"] = std::move(ids);
    j["slices"]     = array_of(group.slices);
}

void from_json(const json &j, groupedVolumeSlices &group)
{
    group.group_id = integer<int32_t>(j.at("group_id"));
    for_each_element(j.at("volume_ids"),
                     [&group](const json &id) { group.volume_ids.push_back(ObjectID(integer<uint64_t>(id))); });
    append_from(j.at("slices"), group.slices);
}

json layer_to_json(const Layer &layer)
{
    json j = json::object();
    j["layer_id"] = int64_t(layer.id());
    j["print_z"]  = layer.print_z;
    j["height"]   = layer.height;
    j["slice_z"]  = layer.slice_z;
    j["sliced_polygons"] = array_of(layer.sliced_polygons);
    json boxes           = json::array();
    for (const BoundingBox &box : layer.sliced_bboxes)
        boxes.push_back(box_json(box));
    j["sliced_bboxes"]     = std::move(boxes);
    j["overhang_polygons"] = array_of(layer.overhang_polygons);
    j["overhang_bbox"]     = box_json(layer.overhang_bbox);
    json regions           = json::array();
    for (const LayerRegion *region : layer.regions())
        regions.push_back(json(*region));
    j["layer_regions"] = std::move(regions);
    return j;
}

json support_layer_to_json(const SupportLayer &layer)
{
    json j                = layer_to_json(layer);
    j["interface_id"]     = layer.interface_id;
    j["support_type"]     = layer.support_type;
    j["support_islands"]  = array_of(layer.support_islands);
    j["support_fills"]    = container_json(layer.support_fills, [] {});
    return j;
}

void extract_layer(const json &j, Layer *layer)
{
    append_from(j.at("sliced_polygons"), layer->sliced_polygons);
    for_each_element(j.at("sliced_bboxes"), [layer](const json &box) { layer->sliced_bboxes.push_back(read_box(box)); });
    append_from(j.at("overhang_polygons"), layer->overhang_polygons);
    layer->overhang_bbox = read_box(j.at("overhang_bbox"));
    const json &regions  = j.at("layer_regions");
    for (size_t i = 0; i < layer->region_count(); ++i) {
        const json &r         = regions.at(i);
        LayerRegion &region   = *layer->get_region(i);
        append_surfaces(r.at("slices"), region.slices.surfaces);
        append_from(r.at("raw_slices"), region.raw_slices);
        read_region_container(r.at("thin_fills"), region.thin_fills, "thin_fills", *layer);
        append_from(r.at("fill_expolygons"), region.fill_expolygons);
        append_surfaces(r.at("fill_surfaces"), region.fill_surfaces.surfaces);
        append_from(r.at("fill_no_overlap_expolygons"), region.fill_no_overlap_expolygons);
        append_from(r.at("unsupported_bridge_edges"), region.unsupported_bridge_edges);
        read_region_container(r.at("perimeters"), region.perimeters, "perimeters", *layer);
        read_region_container(r.at("fills"), region.fills, "fills", *layer);
    }
}

void extract_support_layer(const json &j, SupportLayer *layer)
{
    extract_layer(j, layer);
    layer->support_type = int(integer<uint32_t>(j.at("support_type")));
    append_from(j.at("support_islands"), layer->support_islands);
    if (!read_container(j.at("support_fills"), layer->support_fills)) {
        BOOST_LOG_TRIVIAL(error) << "extract_support_layer"
                                 << boost::format(": error parsing fills found at support_layer %1%, print_z %2%") %
                                        layer->id() % layer->print_z;
        throw FileIOError((boost::format("Error while parsing fills at support_layer %1%, print_z %2$f") % layer->id() %
                           layer->print_z)
                              .str());
    }
}

uint64_t cache_identify_id(const PrintObject &object)
{
    if (object.instances().empty() || object.instances().front().model_instance == nullptr)
        throw InvalidArgument("The print object has no instance to name its cache document by.");
    const ModelInstance &instance = *object.instances().front().model_instance;
    return instance.loaded_id != 0 ? instance.loaded_id : uint64_t(instance.id().id);
}

std::string cache_file_name(uint64_t identify_id) { return "obj_" + std::to_string(identify_id) + ".json"; }

void set_sliced_cache_root(const std::filesystem::path &root)
{
    std::lock_guard<std::mutex> lock(root_mutex);
    root_value = root;
}

std::filesystem::path sliced_cache_root()
{
    {
        std::lock_guard<std::mutex> lock(root_mutex);
        if (!root_value.empty())
            return root_value;
    }
    const std::string &data = user_data_dir();
    return data.empty() ? std::filesystem::path() : std::filesystem::path(data) / "sliced_cache";
}

} // namespace Kerfa
