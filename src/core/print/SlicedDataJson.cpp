#include "core/print/SlicedDataJson.hpp"
#include "core/print/SlicedDataJsonRead.hpp"

#include "core/geometry/primitives/ArcFitter.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

#include <boost/log/trivial.hpp>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

namespace Kerfa {

using json = nlohmann::json;
using SlicedJson::for_each_element;
using SlicedJson::integer;
using SlicedJson::real;

namespace {

json point_pair(const Point &p) { return json::array({ int64_t(p.x()), int64_t(p.y()) }); }

Point read_point_pair(const json &j) { return Point(integer<coord_t>(j.at(0)), integer<coord_t>(j.at(1))); }

Points read_points(const json &j)
{
    Points out;
    from_json(j, out);
    return out;
}

} // namespace

void to_json(json &j, const Points &points)
{
    j = json::array();
    for (const Point &p : points) {
        j.push_back(int64_t(p.x()));
        j.push_back(int64_t(p.y()));
    }
}

void from_json(const json &j, Points &points)
{
    // The library's element count: 0 for null, 1 for a scalar.
    const int32_t pairs = int32_t(j.size()) / 2;
    points.reserve(points.size() + size_t(std::max(pairs, 0)));
    for (int32_t i = 0; i < pairs; ++i)
        points.emplace_back(integer<coord_t>(j.at(size_t(2 * i))), integer<coord_t>(j.at(size_t(2 * i + 1))));
}

void to_json(json &j, const BoundingBox &box)
{
    j = json::array({ int64_t(box.min.x()), int64_t(box.min.y()), int64_t(box.max.x()), int64_t(box.max.y()) });
}

void to_json(json &j, const ExPolygon &expolygon)
{
    j = json::object();
    to_json(j["contour"], expolygon.contour.points);
    json holes = json::array();
    for (const Polygon &hole : expolygon.holes) {
        json h;
        to_json(h, hole.points);
        holes.push_back(std::move(h));
    }
    j["holes"] = std::move(holes);
}

void from_json(const json &j, ExPolygon &expolygon)
{
    expolygon.contour.points = read_points(j.at("contour"));
    for_each_element(j.at("holes"), [&](const json &h) { expolygon.holes.emplace_back(read_points(h)); });
}

void to_json(json &j, const ArcSegment &arc)
{
    j = json::object();
    j["center"]            = point_pair(arc.center);
    j["radius"]            = arc.radius;
    j["is_arc"]            = arc.valid;
    j["length"]            = arc.length;
    j["angle_radians"]     = arc.sweep;
    j["polar_start_theta"] = arc.start_polar;
    j["polar_end_theta"]   = arc.end_polar;
    j["start_point"]       = point_pair(arc.start_pt);
    j["end_point"]         = point_pair(arc.end_pt);
    j["direction"]         = int(arc.orientation);
}

void from_json(const json &j, ArcSegment &arc)
{
    arc.valid       = j.at("is_arc").get<bool>();
    arc.length      = real<double>(j.at("length"));
    arc.sweep       = real<double>(j.at("angle_radians"));
    arc.start_polar = real<double>(j.at("polar_start_theta"));
    arc.end_polar   = real<double>(j.at("polar_end_theta"));
    arc.start_pt    = read_point_pair(j.at("start_point"));
    arc.end_pt      = read_point_pair(j.at("end_point"));
    arc.orientation = ArcOrientation(integer<uint8_t>(j.at("direction")));
    arc.radius      = real<double>(j.at("radius"));
    arc.center      = read_point_pair(j.at("center"));
}

void to_json(json &j, const Polyline &polyline)
{
    j = json::object();
    to_json(j["points"], polyline.points);
    json records = json::array();
    for (const PathFittingData &data : polyline.fitting_result) {
        json r = json::object();
        r["start_index"] = uint64_t(data.first_index);
        r["end_index"]   = uint64_t(data.last_index);
        r["path_type"]   = int(data.kind);
        if (data.arc.valid)
            to_json(r["arc_data"], data.arc);
        records.push_back(std::move(r));
    }
    j["arc_fitting"] = std::move(records);
}

void from_json(const json &j, Polyline &polyline)
{
    polyline.points = read_points(j.at("points"));
    std::vector<PathFittingData> records;
    for_each_element(j.at("arc_fitting"), [&](const json &r) {
        PathFittingData data;
        data.first_index = integer<uint64_t>(r.at("start_index"));
        data.last_index  = integer<uint64_t>(r.at("end_index"));
        data.kind        = EMovePathType(integer<uint8_t>(r.at("path_type")));
        if (r.is_object() && r.contains("arc_data"))
            from_json(r.at("arc_data"), data.arc);
        records.push_back(data);
    });
    polyline.fitting_result = std::move(records);
}

void to_json(json &j, const ExtrusionPath &path)
{
    j = json::object();
    to_json(j["polyline"], path.polyline);
    j["overhang_degree"] = path.overhang_degree;
    j["curve_degree"]    = path.curve_degree;
    j["mm3_per_mm"]      = path.mm3_per_mm;
    j["width"]           = double(path.width);
    j["height"]          = double(path.height);
    j["role"]            = int(path.role());
    j["no_extrusion"]    = path.no_extrusion;
}

void from_json(const json &j, ExtrusionPath &path)
{
    Polyline polyline;
    from_json(j.at("polyline"), polyline);
    path.polyline        = std::move(polyline);
    path.overhang_degree = real<double>(j.at("overhang_degree"));
    path.curve_degree    = integer<int32_t>(j.at("curve_degree"));
    path.mm3_per_mm      = real<double>(j.at("mm3_per_mm"));
    path.width           = real<float>(j.at("width"));
    path.height          = real<float>(j.at("height"));
    path.set_role(ExtrusionRole(integer<uint8_t>(j.at("role"))));
    path.no_extrusion = j.at("no_extrusion").get<bool>();
}

void to_json(json &j, const Surface &surface)
{
    j = json::object();
    to_json(j["expolygon"], surface.expolygon);
    j["surface_type"]     = int32_t(surface.surface_type);
    j["thickness"]        = surface.thickness;
    j["thickness_layers"] = uint16_t(surface.thickness_layers);
    j["bridge_angle"]     = surface.bridge_angle;
    j["extra_perimeters"] = uint16_t(surface.extra_perimeters);
}

void from_json(const json &j, Surface &surface)
{
    ExPolygon expolygon;
    from_json(j.at("expolygon"), expolygon);
    surface.expolygon        = std::move(expolygon);
    surface.surface_type     = SurfaceType(integer<uint32_t>(j.at("surface_type")));
    surface.thickness        = real<double>(j.at("thickness"));
    surface.thickness_layers = integer<uint16_t>(j.at("thickness_layers"));
    surface.bridge_angle     = real<double>(j.at("bridge_angle"));
    surface.extra_perimeters = integer<uint16_t>(j.at("extra_perimeters"));
}

bool convert_extrusion_to_json(json &entity_json, json &scratch, const ExtrusionEntity *entity)
{
    const auto *collection = dynamic_cast<const ExtrusionEntityCollection *>(entity);
    const auto *path       = dynamic_cast<const ExtrusionPath *>(entity);
    const auto *multipath  = dynamic_cast<const ExtrusionMultiPath *>(entity);
    const auto *loop       = dynamic_cast<const ExtrusionLoop *>(entity);
    if (collection == nullptr && path == nullptr && multipath == nullptr && loop == nullptr) {
        BOOST_LOG_TRIVIAL(error) << "convert_extrusion_to_json" << ":invalid extrusion path type Found";
        return false;
    }
    auto add_path = [&scratch](const ExtrusionPath &p) {
        json element;
        to_json(element, p);
        scratch.push_back(std::move(element));
    };
    if (collection != nullptr) {
        entity_json["entity_type"] = "collection";
        entity_json["no_sort"]     = collection->no_sort;
        for (const ExtrusionEntity *child : collection->entities) {
            json child_json;
            json child_scratch = json::array();
            if (convert_extrusion_to_json(child_json, child_scratch, child))
                scratch.push_back(std::move(child_json));
        }
        entity_json["entities"] = std::move(scratch);
        return true;
    }
    if (path != nullptr) {
        entity_json["entity_type"] = "path";
        add_path(*path);
    } else if (multipath != nullptr) {
        entity_json["entity_type"] = "multipath";
        for (const ExtrusionPath &p : multipath->paths)
            add_path(p);
    } else {
        entity_json["entity_type"] = "loop";
        entity_json["loop_role"]   = int(loop->loop_role());
        for (const ExtrusionPath &p : loop->paths)
            add_path(p);
    }
    entity_json["paths"] = std::move(scratch);
    return true;
}

bool convert_extrusion_from_json(const json &entity_json, ExtrusionEntityCollection &target)
{
    const std::string type = entity_json.at("entity_type").get<std::string>();
    auto read_paths = [&entity_json](ExtrusionPaths &paths) {
        for_each_element(entity_json.at("paths"), [&paths](const json &element) {
            ExtrusionPath p(ExtrusionRole::Undefined);
            from_json(element, p);
            paths.push_back(std::move(p));
        });
    };
    if (type == "path") {
        auto path = std::make_unique<ExtrusionPath>(ExtrusionRole::Undefined);
        from_json(entity_json.at("paths").at(0), *path);
        target.entities.push_back(path.release());
    } else if (type == "multipath") {
        auto multipath = std::make_unique<ExtrusionMultiPath>();
        read_paths(multipath->paths);
        target.entities.push_back(multipath.release());
    } else if (type == "loop") {
        auto loop = std::make_unique<ExtrusionLoop>(ExtrusionLoopRole(integer<uint8_t>(entity_json.at("loop_role"))));
        read_paths(loop->paths);
        target.entities.push_back(loop.release());
    } else if (type == "collection") {
        auto collection = std::make_unique<ExtrusionEntityCollection>();
        collection->no_sort = entity_json.at("no_sort").get<bool>();
        bool ok = true;
        for_each_element(entity_json.at("entities"), [&](const json &child) {
            if (ok && !convert_extrusion_from_json(child, *collection)) {
                BOOST_LOG_TRIVIAL(error) << "convert_extrusion_from_json" << ": convert_extrusion_from_json failed";
                ok = false;
            }
        });
        if (!ok)
            return false;
        target.entities.push_back(collection.release());
    } else {
        BOOST_LOG_TRIVIAL(error) << "convert_extrusion_from_json" << ": unknown path type " << type;
        return false;
    }
    return true;
}

} // namespace Kerfa
