#pragma once
// Prints for the seam tests: a solid lofted between two outlines (cylinder,
// box, star, a leaning box) as the model object's mesh, and hand-built layers
// whose outer and inner wall loops are that solid's cross-sections.

#include "core/print/PrintFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/model/TriangleSelector.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace KerfaTest {

using Ring = std::vector<Kerfa::Vec2d>; // counter-clockwise, millimetres

inline Ring circle_ring(double r, size_t n = 64)
{
    Ring out;
    for (size_t i = 0; i < n; ++i) {
        const double a = 2. * M_PI * double(i) / double(n);
        out.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return out;
}

inline Ring box_ring(double w, double h, double x = 0.)
{
    return { { x - w / 2, -h / 2 }, { x + w / 2, -h / 2 }, { x + w / 2, h / 2 }, { x - w / 2, h / 2 } };
}

// Tips at radius r_out (the first at angle 0), concave corners at r_in.
inline Ring star_ring(double r_out, double r_in, size_t tips = 5)
{
    Ring out;
    for (size_t i = 0; i < 2 * tips; ++i) {
        const double a = M_PI * double(i) / double(tips);
        const double r = i % 2 == 0 ? r_out : r_in;
        out.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return out;
}

inline Ring shifted(const Ring &ring, double dx)
{
    Ring out = ring;
    for (auto &p : out)
        p.x() += dx;
    return out;
}

// Closed solid between `bottom` at z = 0 and `top` at z = height (same vertex
// count, star-shaped around their centroids). Side faces 2i and 2i + 1 belong
// to edge i of the rings.
inline Kerfa::indexed_triangle_set loft(const Ring &bottom, const Ring &top, double height)
{
    Kerfa::indexed_triangle_set its;
    const int n = int(bottom.size());
    auto centroid = [](const Ring &r) {
        Kerfa::Vec2d c = Kerfa::Vec2d::Zero();
        for (const auto &p : r)
            c += p;
        return Kerfa::Vec2d(c / double(r.size()));
    };
    for (const auto &p : bottom)
        its.vertices.emplace_back(float(p.x()), float(p.y()), 0.f);
    for (const auto &p : top)
        its.vertices.emplace_back(float(p.x()), float(p.y()), float(height));
    const Kerfa::Vec2d cb = centroid(bottom), ct = centroid(top);
    its.vertices.emplace_back(float(cb.x()), float(cb.y()), 0.f);
    its.vertices.emplace_back(float(ct.x()), float(ct.y()), float(height));
    const int c_bottom = 2 * n, c_top = 2 * n + 1;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        its.indices.emplace_back(i, j, n + j);
        its.indices.emplace_back(i, n + j, n + i);
    }
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        its.indices.emplace_back(c_bottom, j, i);
        its.indices.emplace_back(c_top, n + i, n + j);
    }
    its.properties.resize(its.indices.size());
    return its;
}

inline Kerfa::Polygon to_polygon(const Ring &ring)
{
    Kerfa::Polygon out;
    for (const auto &p : ring)
        out.points.emplace_back(Kerfa::coord_t(Kerfa::scale_(p.x())), Kerfa::coord_t(Kerfa::scale_(p.y())));
    return out;
}

// The ring scaled towards its centroid by `inset` mm along the radius.
inline Ring inset_ring(const Ring &ring, double inset)
{
    Kerfa::Vec2d c = Kerfa::Vec2d::Zero();
    for (const auto &p : ring)
        c += p;
    c /= double(ring.size());
    Ring out;
    for (const auto &p : ring) {
        const Kerfa::Vec2d d = p - c;
        const double len = d.norm();
        out.push_back(len > inset ? Kerfa::Vec2d(c + d * ((len - inset) / len)) : c);
    }
    return out;
}

inline Kerfa::ExtrusionLoop make_loop(const Ring &ring, Kerfa::ExtrusionRole role)
{
    Kerfa::ExtrusionPath path(role, 0.05, 0.45f, 0.2f);
    Kerfa::Polygon polygon = to_polygon(ring);
    path.polyline.points = polygon.points;
    path.polyline.points.push_back(polygon.points.front());
    return Kerfa::ExtrusionLoop(path);
}

struct SeamPrint
{
    FixturePrint print;
    std::vector<std::unique_ptr<Kerfa::PrintRegion>> regions;
    std::vector<FixtureObject *> objects;
    // Where each object's rings were moved to centre it (mm, subtracted).
    std::vector<Kerfa::Vec2d> centers;

    Kerfa::Vec2d center_of(const Kerfa::PrintObject *object) const
    {
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i] == object)
                return centers[i];
        return Kerfa::Vec2d::Zero();
    }

    SeamPrint()
    {
        print.m_config.nozzle_diameter.values = { 0.4 };
        print.m_config.filament_diameter.values = { 1.75 };
        print.m_config.initial_layer_line_width.value = 0.45;
        print.m_config.initial_layer_line_width.percent = false;
    }

    // An object lofted from `bottom` to `top`, with `layers` layers of 0.2 mm
    // whose outlines interpolate the two rings; one region, an outer wall and
    // an inner wall 0.45 mm inside it per layer; the slice is the outer wall
    // grown by half its width.
    FixtureObject *add_object(Ring bottom, Ring top, size_t layers, Kerfa::SeamPosition seam,
                              const std::function<void(Kerfa::ModelVolume &)> &paint = {})
    {
        constexpr double layer_height = 0.2;
        // Layers are sliced centred in x and y over the object's box.
        Kerfa::Vec2d lo(1e9, 1e9), hi(-1e9, -1e9);
        for (const Ring *r : { &bottom, &top })
            for (const auto &p : *r) {
                lo = lo.cwiseMin(p);
                hi = hi.cwiseMax(p);
            }
        const Kerfa::Vec2d center = (lo + hi) / 2.;
        for (Ring *r : { &bottom, &top })
            for (auto &p : *r)
                p -= center;
        const double height = layer_height * double(layers);
        Kerfa::ModelObject *model_object = print.m_model.add_object();
        model_object->name = "seam test";
        Kerfa::ModelVolume *volume = model_object->add_volume(Kerfa::TriangleMesh(loft(bottom, top, height)));
        if (paint)
            paint(*volume);
        model_object->add_instance();

        auto *object = new FixtureObject(&print, model_object);
        print.m_objects.push_back(object);
        objects.push_back(object);
        centers.push_back(center);
        object->m_config.seam_position.value = seam;
        object->m_config.layer_height.value = layer_height;
        object->m_config.line_width.value = 0.45;
        object->m_config.line_width.percent = false;
        object->m_instances.push_back(Kerfa::PrintInstance{ object, model_object->instances.front().get(), Kerfa::Point(0, 0) });

        Kerfa::PrintRegionConfig config;
        config.wall_loops.value = 2;
        config.wall_filament.value = 1;
        config.outer_wall_line_width.value = 0.45;
        config.outer_wall_line_width.percent = false;
        regions.push_back(std::make_unique<Kerfa::PrintRegion>(config));
        object->m_all_regions.push_back(regions.back().get());

        Kerfa::Layer *below = nullptr;
        for (size_t i = 0; i < layers; ++i) {
            const double slice_z = layer_height * (double(i) + 0.5);
            const double t = slice_z / height;
            Ring ring = bottom;
            for (size_t k = 0; k < ring.size(); ++k)
                ring[k] = bottom[k] * (1. - t) + top[k] * t;
            Kerfa::Layer *layer = object->add_layer(int(i), layer_height, layer_height * double(i + 1), slice_z);
            layer->lower_layer = below;
            if (below)
                below->upper_layer = layer;
            below = layer;
            Kerfa::LayerRegion *region = layer->add_region(regions.back().get());
            Kerfa::ExtrusionEntityCollection island;
            island.append(make_loop(ring, Kerfa::ExtrusionRole::OuterWall));
            island.append(make_loop(inset_ring(ring, 0.45), Kerfa::ExtrusionRole::InnerWall));
            region->perimeters.append(island);
            // The outer wall runs half a line width inside the slice.
            layer->sliced_polygons = Kerfa::offset_ex(Kerfa::Polygons{ to_polygon(ring) }, float(Kerfa::scale_(0.225)));
        }
        return object;
    }
};

// Paints, as `state`, the side faces of the edges whose index passes `pick`.
inline void paint_sides(Kerfa::ModelVolume &volume, size_t edges, const std::function<bool(size_t)> &pick,
                        Kerfa::EnforcerBlockerType state)
{
    Kerfa::TriangleSelector selector(volume.mesh());
    for (size_t i = 0; i < edges; ++i)
        if (pick(i)) {
            selector.set_facet(int(2 * i), state);
            selector.set_facet(int(2 * i + 1), state);
        }
    volume.seam_facets.set(selector);
}

} // namespace KerfaTest
