#include "core/gcode/RetractWhenCrossingPerimeters.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"

namespace Kerfa {

bool RetractWhenCrossingPerimeters::travel_inside_internal_regions(const Layer &layer, const Polyline &travel)
{
    if (&layer != m_cached_layer) {
        m_cached_layer = &layer;
        m_internal_islands.clear();
        m_island_tree.clear();
        ++m_builds;
        for (const LayerRegion *region : layer.regions())
            for (const Surface &surface : region->slices.surfaces)
                if (surface.surface_type != SurfaceType::Top && surface.surface_type != SurfaceType::Bottom &&
                    surface.surface_type != SurfaceType::BottomBridge)
                    m_internal_islands.push_back(&surface.expolygon);
        std::vector<AABBTreeIndirect::BoundingBoxWrapper> boxes;
        boxes.reserve(m_internal_islands.size());
        for (size_t i = 0; i < m_internal_islands.size(); ++i)
            boxes.emplace_back(i, get_extents(m_internal_islands[i]->contour));
        if (!boxes.empty())
            m_island_tree.build(std::move(boxes));
    }
    if (m_island_tree.empty() || travel.points.empty())
        return false;

    const BoundingBox t = get_extents<true>(travel.points);
    BoundingBox c = t;
    c.offset(double(coord_t(1e-4 / SCALING_FACTOR)));
    using TreeBox = AABBTreeIndirect::Tree<2, int64_t>::BoundingBox;
    using Vec = AABBTreeIndirect::Tree<2, int64_t>::VectorType;
    const TreeBox tb(Vec(t.min.x(), t.min.y()), Vec(t.max.x(), t.max.y()));
    bool inside = false;
    AABBTreeIndirect::traverse(
        m_island_tree, [&tb](const auto &node) { return node.bbox.intersects(tb); },
        [&](const auto &node) {
            const ExPolygon &island = *m_internal_islands[node.idx];
            const Polygons clipped = ClipperUtils::clip_clipper_polygons_with_subject_bbox(island, c, false);
            if (diff_pl(Polylines{travel}, clipped).empty()) {
                inside = true;
                return false;
            }
            return true;
        });
    return inside;
}

} // namespace Kerfa
