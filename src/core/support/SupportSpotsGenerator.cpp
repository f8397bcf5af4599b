#include "core/support/SupportSpotsGenerator.hpp"

#include "core/geometry/index/AABBTreeLines.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Flow.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/support/ExtrusionPointProperties.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kerfa::SupportSpotsGenerator {

float estimate_curled_up_height(float distance, float curvature, float layer_height, float flow_width,
                                float curl_below, const Params &params)
{
    const float h = layer_height, w = flow_width;
    float curl = 0.f;
    // Resting near the piece below: it carries that piece's curl, settling
    // by three quarters of a layer.
    if (std::abs(double(distance)) < 3. * double(w))
        curl = std::max(curl_below - 0.75f * h, 0.f);
    if (distance > params.curl_band_min * w && distance < params.curl_band_max * w) {
        curl += std::max(((distance + h) / 2.f - h) / 2.f, 0.f);
        // Only left turns: the wall is pulled outwards over the overhang.
        if (double(curvature) > 0.01) {
            const float k = w * std::sqrt((1.f / curvature) / 100.f);
            curl += std::sqrt(std::max(distance * distance - k * k, 0.f));
        }
        curl = std::min(curl, params.curl_cap_factor * h);
    }
    return curl;
}

float get_flow_width(const LayerRegion &region, ExtrusionRole role)
{
    switch (role) {
    case ExtrusionRole::OuterWall:
    case ExtrusionRole::Bridge: return region.flow(frOuterWall).width();
    case ExtrusionRole::SparseInfill:
    case ExtrusionRole::GapInfill: return region.flow(frSparseInfill).width();
    case ExtrusionRole::InternalSolidInfill: return region.flow(frInternalSolidInfill).width();
    case ExtrusionRole::TopSurface: return region.flow(frTopSurface).width();
    default: return region.flow(frInnerWall).width();
    }
}

namespace {

using Outline = AABBTreeLines::LinesDistancer<Linef>;

// Visits the non-collection entities in print order.
template<class Visit> void for_each_leaf(const ExtrusionEntityCollection &collection, Visit &&visit)
{
    for (const ExtrusionEntity *entity : collection.entities) {
        if (entity->is_collection())
            for_each_leaf(*static_cast<const ExtrusionEntityCollection *>(entity), visit);
        else
            visit(*entity);
    }
}

// The pieces of one outer wall with their curl estimates, appended to `out`.
void estimate_wall(const ExtrusionEntity &wall, const LayerRegion &region, const Layer &layer,
                   const ExtrusionLinesIndex &below, const Outline &outline, const Params &params,
                   std::vector<ExtrusionLine> &out)
{
    Points input;
    wall.collect_points(input);
    const float w = get_flow_width(region, wall.role());
    const std::vector<ExtendedPoint> points =
        estimate_points_properties(input, below, w, params.subdivision_length, -1.f);
    const auto h = float(layer.height);
    for (size_t i = 0; i < points.size(); ++i) {
        const ExtendedPoint &p = points[i > 0 ? i - 1 : 0], &q = points[i];
        const Vec2f a = p.position.cast<float>(), b = q.position.cast<float>();
        const Vec2d middle = ((a + b) * 0.5f).cast<double>();

        float d = std::numeric_limits<float>::infinity();
        float curl_below = 0.f;
        if (!below.get_lines().empty()) {
            const auto [dist, idx, nearest] = below.distance_from_lines_extra<false>(middle);
            d = float(dist);
            if (idx < below.get_lines().size())
                curl_below = below.get_line(idx).curled_height;
        }
        const double signed_outline = outline.get_lines().empty() ? std::numeric_limits<double>::infinity()
                                                                   : outline.distance_from_lines<true>(middle);
        // More than half a width inside the material below counts as negative.
        const float distance = (signed_outline + double(w) / 2. < 0. ? -d : d) * params.distance_factor;
        const float curl =
            estimate_curled_up_height(distance, (p.curvature + q.curvature) / 2.f, h, w, curl_below, params);

        ExtrusionLine line(a, b, float((q.position - p.position).norm()), &wall);
        line.curled_height = curl;
        out.push_back(line);
    }
}

Point to_scaled(const Vec2f &v)
{
    return Point(coord_t(double(v.x()) / SCALING_FACTOR), coord_t(double(v.y()) / SCALING_FACTOR));
}

} // namespace

void estimate_malformations(const std::vector<Layer *> &layers, const Params &params)
{
    ExtrusionLinesIndex below;
    for (Layer *layer : layers) {
        layer->curled_lines.clear();
        const Outline outline = layer->lower_layer != nullptr
                                    ? Outline(to_unscaled_linesf(layer->lower_layer->sliced_polygons))
                                    : Outline();
        std::vector<ExtrusionLine> pieces;
        for (const LayerRegion *region : layer->regions())
            for_each_leaf(region->perimeters, [&](const ExtrusionEntity &entity) {
                if (entity.role() == ExtrusionRole::OuterWall)
                    estimate_wall(entity, *region, *layer, below, outline, params, pieces);
            });
        for (const ExtrusionLine &line : pieces)
            if (line.curled_height > params.curl_tolerance)
                layer->curled_lines.push_back({ to_scaled(line.a), to_scaled(line.b), line.curled_height });
        // Every piece, stored or not, is what the next layer rests on.
        below = ExtrusionLinesIndex(std::move(pieces));
    }
}

} // namespace Kerfa::SupportSpotsGenerator
