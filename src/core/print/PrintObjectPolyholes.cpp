// Polyholes: almost-circular holes that continue over several layers at the
// same place become regular polygons whose edges touch the circle of the
// hole's largest radius, with a number of sides that follows the radius and
// the nozzle; optionally successive layers turn the polygon. Runs inside the
// slicing step, right after the volumes are sliced.
//
// Detection is a parallel loop writing only its own layer's candidate list;
// chaining and replacement run serially afterwards.

#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace Kerfa {

namespace {

struct PolyholeCandidate
{
    Point center;
    float radius;
    int wall_filament;
    int64_t max_deviation; // scaled
    bool twisted;
    Polygon *hole;         // in a surface of a layer region's slices
};

struct ChainKey
{
    Point center;
    float radius;
    int wall_filament;
    int64_t max_deviation;
    bool twisted;

    bool operator<(const ChainKey &other) const
    {
        return std::make_tuple(center.x(), center.y(), radius, wall_filament, max_deviation, twisted) <
               std::make_tuple(other.center.x(), other.center.y(), other.radius, other.wall_filament,
                               other.max_deviation, other.twisted);
    }
};

using PolyholeChain = std::vector<std::pair<Polygon *, size_t>>;

coord_t round_half_away(float v)
{
    return coord_t(std::llround(v));
}

// A circular hole of `hole`'s region, or false.
bool detect_polyhole(Polygon &hole, const PrintRegionConfig &config, PolyholeCandidate &out)
{
    if (!hole.convex_points(3.141592653589793).empty() || hole.points.size() <= 8)
        return false;
    const Point center = hole.centroid();
    double d_max = 0, d_min = std::numeric_limits<double>::max(), d_sum = 0;
    for (const Point &p : hole.points) {
        const double d = (p - center).cast<double>().norm();
        d_max = std::max(d_max, d);
        d_min = std::min(d_min, d);
        d_sum += d;
    }
    double e_max = 0, e_min = std::numeric_limits<double>::max();
    for (const Line &line : hole.lines()) {
        const Point middle((line.a.x() + line.b.x()) / 2, (line.a.y() + line.b.y()) / 2);
        const double e = (middle - center).cast<double>().norm();
        e_max = std::max(e_max, e);
        e_min = std::min(e_min, e);
    }
    double tolerance = config.hole_to_polyhole_threshold.value;
    if (config.hole_to_polyhole_threshold.percent)
        tolerance = tolerance * (SCALING_FACTOR * (d_sum / double(hole.points.size()))) / 100.;
    const auto max_deviation = int64_t(std::max(0.0001 / SCALING_FACTOR, tolerance / SCALING_FACTOR));
    if (!(d_max - d_min < 2. * double(max_deviation) && e_max - e_min < 2. * double(max_deviation)))
        return false;
    out = { center, float(d_max), config.wall_filament.value, max_deviation, config.hole_to_polyhole_twisted.value, &hole };
    return true;
}

// One regular clockwise polygon around `center` whose edges touch the circle
// of `radius`, or five turned copies when twisted (slots hold the turns 0, 2,
// 4, 1, 3, so that layer L taking slot L mod 5 turns by two steps a layer).
Polygons create_polyholes(const Point &center, int64_t radius, int64_t nozzle_diameter, bool twisted)
{
    const double exact_sides = (SCALING_FACTOR * double(radius) * 4 * 0.4) / (SCALING_FACTOR * double(nozzle_diameter));
    const int sides          = std::max(3, int(std::llround(exact_sides)));
    const size_t count       = twisted ? 5 : 1;
    const float two_pi       = 6.2831855f;
    const float step         = twisted ? two_pi / float(5 * sides) : 0.f;
    const float circumradius = float(radius) / float(std::cos(3.141592653589793 / double(sides)));

    Polygons out(count);
    for (size_t i = 0; i < count; ++i) {
        Polygon &polygon = out[(i % 2 == 1 ? (count + 1) / 2 : 0) + i / 2];
        polygon.points.reserve(size_t(sides));
        for (int j = 0; j < sides; ++j) {
            const float a = float(j) * two_pi / float(sides) + step * float(i);
            polygon.points.emplace_back(round_half_away(std::fma(circumradius, std::cos(a), float(center.x()))),
                                        round_half_away(std::fma(circumradius, std::sin(a), float(center.y()))));
        }
        polygon.make_clockwise();
    }
    return out;
}

} // namespace

void PrintObject::_transform_hole_to_polyholes()
{
    const size_t num_layers = m_layers.size();
    std::vector<std::vector<PolyholeCandidate>> candidates_per_layer(num_layers);
    parallel_for(
        size_t(0), num_layers,
        [&](size_t idx) {
            m_print->throw_if_canceled();
            for (LayerRegion *layerm : m_layers[idx]->regions()) {
                const PrintRegionConfig &config = layerm->region().config();
                if (!config.hole_to_polyhole.value)
                    continue;
                for (Surface &surface : layerm->slices.surfaces)
                    for (Polygon &hole : surface.expolygon.holes) {
                        PolyholeCandidate candidate;
                        if (detect_polyhole(hole, config, candidate))
                            candidates_per_layer[idx].push_back(candidate);
                    }
            }
        },
        ParallelOptions().with_grain(1));

    // Stacks of the same hole on consecutive layers, each hole in one stack.
    std::map<ChainKey, PolyholeChain> polyhole_chains;
    for (size_t m = 0; m < num_layers; ++m) {
        for (const PolyholeCandidate &p : candidates_per_layer[m]) {
            PolyholeChain chain { { p.hole, m } };
            auto top = float(m_layers[m]->print_z);
            for (size_t k = m + 1; k < num_layers; ++k) {
                const Layer &layer = *m_layers[k];
                if ((layer.print_z - layer.height) - double(top) > 0.0001)
                    break;
                std::vector<PolyholeCandidate> &next = candidates_per_layer[k];
                auto it = std::find_if(next.begin(), next.end(), [&p](const PolyholeCandidate &v) {
                    return v.wall_filament == p.wall_filament &&
                           (v.center - p.center).cast<double>().norm() < double(p.max_deviation) &&
                           std::abs(v.radius - p.radius) < float(p.max_deviation);
                });
                if (it != next.end()) {
                    chain.emplace_back(it->hole, k);
                    next.erase(it);
                    top = float(layer.print_z);
                }
            }
            // A hole on one layer is a feature of that layer, except on the
            // first one, which the bed holds.
            if (chain.size() == 1 && m != 0)
                continue;
            polyhole_chains.emplace(ChainKey { p.center, p.radius, p.wall_filament, p.max_deviation, p.twisted },
                                    std::move(chain));
        }
    }

    const std::vector<double> &nozzles = m_print->config().nozzle_diameter.values;
    for (const auto &[key, chain] : polyhole_chains) {
        const size_t idx = key.wall_filament >= 1 && size_t(key.wall_filament - 1) < nozzles.size() ? size_t(key.wall_filament - 1) : 0;
        const Polygons polys = create_polyholes(key.center, int64_t(key.radius), int64_t(nozzles.at(idx) / SCALING_FACTOR),
                                                key.twisted);
        for (const auto &[hole, layer_idx] : chain) {
            const Polygon &replacement = polys[layer_idx % polys.size()];
            for (ExPolygon &island : m_layers[layer_idx]->sliced_polygons)
                for (Polygon &merged_hole : island.holes)
                    if (merged_hole.points == hole->points)
                        merged_hole.points = replacement.points;
            hole->points = replacement.points;
        }
    }
}

} // namespace Kerfa
