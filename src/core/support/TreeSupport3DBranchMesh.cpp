#include "core/support/TreeSupport3DBranchMesh.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/MutablePolygon.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"
#include "core/print/Slicing.hpp"
#include "core/support/TreeModelVolumes.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace Kerfa::TreeSupport3D {

namespace {

constexpr double kPi          = 3.141592653589793;
constexpr double kTwoPi       = 6.283185307179586;
constexpr float  kCircleEps   = 0.015f; // mm: the deepest a chord may lie inside its circle

// Angle of one chord of a circle of radius r (mm) whose midpoint lies kCircleEps
// inside; NaN or 0 for radii too small to have one.
double chord_angle(float radius)
{
    const float  t         = -kCircleEps / radius;
    const double half_step = std::acos(double(t) + 1.0);
    return double(float(2. * half_step));
}

int circle_segments(float radius)
{
    const double step = chord_angle(radius);
    return std::isfinite(step) && step > 0 ? int(std::ceil(kTwoPi / step)) : 0;
}

int quarter_circle_steps(float radius)
{
    const double step = chord_angle(radius);
    return std::isfinite(step) && step > 0 ? int(std::ceil(kPi / (2. * step))) : 0;
}

Vec3f to_float(const Vec3d &v) { return v.cast<float>(); }

Vec3d normalized_if_long(const Vec3d &v)
{
    const double len = v.norm();
    return len > 0 ? Vec3d(v / len) : v;
}

// Without a raft the raft gap is set but nothing stands under the object.
double lowest_print_z(const SlicingParameters &p) { return p.object_bottom_z; }

int32_t layer_from_height(const SlicingParameters &p, const TreeSupportSettings &config, double z, bool round_up)
{
    const double v = (z - lowest_print_z(p) - p.object_first_layer_height) / p.layer_height;
    const double r = round_up ? std::ceil(v) : std::floor(v);
    return int32_t(std::max(0., r)) + int32_t(config.raft_z.size());
}

double polygons_area(const Polygons &polygons)
{
    double a = 0;
    for (const Polygon &p : polygons)
        a += p.area();
    return a;
}

struct BottomExtraSlice
{
    Polygons polygons;
    double   area;
};

} // namespace

double layer_z(const SlicingParameters &slicing_params, const TreeSupportSettings &config, int32_t layer_idx)
{
    const size_t rafts = config.raft_z.size();
    if (layer_idx < 0)
        return 0.;
    if (size_t(layer_idx) < rafts)
        return config.raft_z[size_t(layer_idx)];
    return lowest_print_z(slicing_params) + slicing_params.object_first_layer_height +
           double(size_t(layer_idx) - rafts) * slicing_params.layer_height;
}

std::pair<int, int> discretize_circle(const Vec3f &center, const Vec3f &normal, float eps, float radius,
                                      std::vector<stl_vertex> &vertices)
{
    (void)eps; // every caller uses the same chord depth
    const int count = circle_segments(radius);
    Vec3f u(normal.z(), 0.f, -normal.x());
    if (const float len = u.norm(); len > 0)
        u /= len;
    Vec3f v = normal.cross(u);
    if (const float len = v.norm(); len > 0)
        v /= len;
    const int first = int(vertices.size());
    vertices.reserve(vertices.size() + size_t(std::max(0, count)));
    float       angle = 0;
    const float step  = count > 0 ? float(kTwoPi / double(count)) : 0.f;
    for (int i = 0; i < count; ++i) {
        vertices.emplace_back(center + radius * (u * std::cos(angle) + v * std::sin(angle)));
        angle += step;
    }
    return { first, int(vertices.size()) };
}

template<bool flip>
void triangulate_fan(indexed_triangle_set &its, int ifan, int ibegin, int iend)
{
    if (ibegin >= iend)
        return;
    its.indices.reserve(its.indices.size() + size_t(iend - ibegin));
    for (int i = ibegin; i < iend; ++i) {
        const int prev = i == ibegin ? iend - 1 : i - 1;
        if constexpr (flip)
            its.indices.emplace_back(ifan, prev, i);
        else
            its.indices.emplace_back(ifan, i, prev);
    }
}

template void triangulate_fan<false>(indexed_triangle_set &, int, int, int);
template void triangulate_fan<true>(indexed_triangle_set &, int, int, int);

void triangulate_strip(indexed_triangle_set &its, int ibegin1, int iend1, int ibegin2, int iend2)
{
    its.indices.reserve(its.indices.size() + size_t(std::max(0, iend1 - ibegin1) + std::max(0, iend2 - ibegin2)));
    const auto &pts = its.vertices;
    // An empty ring stands for the single vertex at its begin index; without
    // such a vertex (a circle too small to have points) there is nothing to join.
    if (size_t(ibegin1) >= pts.size() || size_t(ibegin2) >= pts.size())
        return;
    // Start ring 2 at its vertex nearest to the start of ring 1.
    int start2 = ibegin2;
    if (ibegin2 < iend2) {
        float best = std::numeric_limits<float>::max();
        for (int i = ibegin2; i < iend2; ++i) {
            const float d = (pts[size_t(i)] - pts[size_t(ibegin1)]).squaredNorm();
            if (d < best) {
                best   = d;
                start2 = i;
            }
        }
    }
    int i1 = ibegin1, i2 = start2;
    int rest1 = iend1 - ibegin1, rest2 = iend2 - ibegin2;
    while (rest1 > 0 || rest2 > 0) {
        const int next1 = i1 + 1 == iend1 ? ibegin1 : i1 + 1;
        const int next2 = i2 + 1 == iend2 ? ibegin2 : i2 + 1;
        // Take the shorter diagonal; ties advance ring 2.
        if (rest1 > 0 && (rest2 == 0 || (pts[size_t(next1)] - pts[size_t(i2)]).squaredNorm() <
                                            (pts[size_t(next2)] - pts[size_t(i1)]).squaredNorm())) {
            its.indices.emplace_back(i1, next1, i2);
            i1 = next1;
            --rest1;
        } else {
            its.indices.emplace_back(i1, next2, i2);
            i2 = next2;
            --rest2;
        }
    }
}

MeshSlicingParams branch_mesh_slicing_params()
{
    MeshSlicingParams params;
    params.mode = MeshSlicingMode::Positive;
    return params;
}

std::pair<float, float> extrude_branch(const std::vector<SupportElement *> &path, const TreeSupportSettings &config,
                                       const SlicingParameters &slicing_params, indexed_triangle_set &mesh)
{
    mesh.clear();
    if (path.size() < 2)
        return { 0.f, 0.f };
    auto position = [&](const SupportElement &e) {
        const Point &p = e.state.result_on_layer;
        return Vec3d(double(p.x()) * SCALING_FACTOR, double(p.y()) * SCALING_FACTOR,
                     layer_z(slicing_params, config, e.state.layer_idx));
    };
    auto radius_mm = [&](const SupportElement &e) {
        return float(support_element_radius(config, e.state)) * float(SCALING_FACTOR);
    };
    auto dir = [&](size_t j) { return normalized_if_long(position(*path[j]) - position(*path[j - 1])); };

    std::vector<stl_vertex> &v = mesh.vertices;
    // Bottom cap: a hemisphere below the first element.
    const Vec3d p0 = position(*path.front());
    const Vec3d d1 = dir(1);
    const float r0 = radius_mm(*path.front());
    const Vec3d bottom_pole = p0 - d1 * double(r0);
    v.emplace_back(to_float(bottom_pole));
    const float bottom_z = float(bottom_pole.z());
    std::pair<int, int> prev_ring { 0, 0 };
    if (const int n = quarter_circle_steps(r0); n >= 2) {
        const float step  = float(kPi / (2. * n));
        float       angle = step;
        for (int m = 1; m < n; ++m, angle += step) {
            const auto ring = discretize_circle(to_float(p0 - d1 * double(r0) * std::cos(double(angle))), to_float(d1),
                                                kCircleEps, r0 * std::sin(angle), v);
            if (m == 1)
                triangulate_fan<false>(mesh, 0, ring.first, ring.second);
            else
                triangulate_strip(mesh, prev_ring.first, prev_ring.second, ring.first, ring.second);
            prev_ring = ring;
        }
    }
    // One ring per inner element, in the plane halfway between its two segments.
    for (size_t j = 1; j + 1 < path.size(); ++j) {
        const Vec3d pj     = position(*path[j]);
        const Vec3d normal = normalized_if_long(dir(j) + normalized_if_long(position(*path[j + 1]) - pj));
        const auto  ring   = discretize_circle(to_float(pj), to_float(normal), kCircleEps, radius_mm(*path[j]), v);
        triangulate_strip(mesh, prev_ring.first, prev_ring.second, ring.first, ring.second);
        prev_ring = ring;
    }
    // Top cap: a hemisphere above the last element, starting with its full circle.
    const Vec3d pk = position(*path.back());
    const Vec3d dk = dir(path.size() - 1);
    const float rk = radius_mm(*path.back());
    if (const int n = quarter_circle_steps(rk); n >= 1) {
        const float step  = float(kPi / (2. * n));
        float       angle = 1.5707964f;
        for (int m = 0; m < n; ++m, angle -= step) {
            const auto ring = discretize_circle(to_float(pk + dk * double(rk) * std::cos(double(angle))), to_float(dk),
                                                kCircleEps, rk * std::sin(angle), v);
            triangulate_strip(mesh, prev_ring.first, prev_ring.second, ring.first, ring.second);
            prev_ring = ring;
        }
    }
    const Vec3d top_pole = pk + dk * double(rk);
    v.emplace_back(to_float(top_pole));
    triangulate_fan<true>(mesh, int(v.size()) - 1, prev_ring.first, prev_ring.second);
    return { bottom_z, float(top_pole.z()) };
}

namespace {

// Meshes, slices and clips one branch and merges it into its tree.
void slice_branch(Tree &tree, const Branch &branch, const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                  const SlicingParameters &slicing_params, const MeshSlicingParams &mesh_slicing_params,
                  const std::function<void()> &throw_on_cancel, indexed_triangle_set &mesh, std::vector<float> &heights,
                  std::vector<Polygons> &bottom_contacts)
{
    if (branch.path.size() < 2)
        return;
    const auto [bottom_z, top_z] = extrude_branch(branch.path, config, slicing_params, mesh);
    const SupportElement &first = *branch.path.front();
    const SupportElement &last  = *branch.path.back();

    int32_t begin = branch.starts_at_root
        ? first.state.layer_idx
        : std::min(layer_from_height(slicing_params, config, bottom_z, true), first.state.layer_idx);
    int32_t end = branch.ends_at_tip
        ? last.state.layer_idx
        : std::max(layer_from_height(slicing_params, config, top_z, false), last.state.layer_idx);
    // The volumes know nothing above the object's top layer.
    end = std::min(end, int32_t(volumes.layer_count()) - 1);
    if (begin > end)
        return;
    heights.clear();
    for (int32_t l = begin; l <= end; ++l)
        heights.push_back(float((layer_z(slicing_params, config, l) + layer_z(slicing_params, config, l - 1)) * 0.5));

    std::vector<Polygons> slices = slice_mesh(mesh, heights, mesh_slicing_params, throw_on_cancel);
    const Polygons        bed { volumes.bed_outline() };
    for (size_t i = 0; i < slices.size(); ++i) {
        slices[i] = diff_clipped(slices[i], volumes.getCollision(0, begin + int32_t(i), true));
        slices[i] = intersection(slices[i], bed);
    }

    bottom_contacts.clear();
    const int64_t interface_bottom_layers = config.settings.support_floor_layers;
    if (!slices.empty() && !slices.front().empty() && branch.starts_at_root) {
        if (first.state.to_model_gracious) {
            if (interface_bottom_layers >= 1)
                bottom_contacts.push_back(intersection_clipped(slices.front(), volumes.getPlaceableAreas(0, begin, {})));
        } else if (begin >= 1) {
            // A root standing on the object above the bed: extend it down onto the object.
            const coord_t r       = support_element_radius(config, first.state);
            const int32_t lowest  = first.state.growth_failed || config.layer_height <= 0
                ? 0
                : std::max<int32_t>(0, begin - int32_t((5 * r) / config.layer_height));
            const double  min_area = std::max(kPi * double(config.branch_radius) * double(config.branch_radius) / 2.,
                                              double(r) * double(r) * 0.6283185307179586);
            std::vector<BottomExtraSlice> extra;
            Polygons current;
            for (int32_t l = begin - 1; l >= lowest; --l) {
                current = diff_clipped(current.empty() ? slices.front() : current, volumes.getCollision(0, l, false));
                const double area = polygons_area(current);
                if (area < min_area)
                    break;
                extra.push_back({ current, area });
            }
            if (interface_bottom_layers >= 1 && extra.size() >= 2)
                for (size_t i = extra.size() - 1; i-- > 0;)
                    bottom_contacts.push_back(intersection_clipped(
                        extra[i].polygons, volumes.getPlaceableAreas(0, begin - 1 - int32_t(i), {})));
            if (!extra.empty()) {
                std::vector<Polygons> lower;
                lower.reserve(extra.size() + slices.size());
                for (auto it = extra.rbegin(); it != extra.rend(); ++it)
                    lower.push_back(std::move(it->polygons));
                std::move(slices.begin(), slices.end(), std::back_inserter(lower));
                slices = std::move(lower);
                begin -= int32_t(extra.size());
            }
        }
    }

    // Merge into the tree.
    while (!slices.empty() && slices.back().empty()) {
        slices.pop_back();
        --end;
    }
    size_t leading = 0;
    while (leading < slices.size() && slices[leading].empty())
        ++leading;
    const int32_t first_layer = begin + int32_t(leading);
    if (first_layer > end)
        return;
    const int32_t new_begin = tree.first_layer_index < 0 ? first_layer : std::min(first_layer, tree.first_layer_index);
    const int32_t new_end   = tree.first_layer_index < 0
        ? end + 1
        : std::max(end + 1, tree.first_layer_index + int32_t(tree.slices.size()));
    if (tree.first_layer_index >= 0 && new_begin < tree.first_layer_index)
        tree.slices.insert(tree.slices.begin(), size_t(tree.first_layer_index - new_begin), Slice());
    tree.slices.resize(size_t(new_end - new_begin));
    tree.first_layer_index = new_begin;
    for (int32_t l = begin; l <= end; ++l) {
        const size_t t = size_t(l - begin);
        if (slices[t].empty())
            continue;
        Slice &dst = tree.slices[size_t(l - new_begin)];
        if (dst.branch_count++ == 0) {
            dst.polygons = std::move(slices[t]);
            if (t < bottom_contacts.size())
                dst.bottom_contacts = std::move(bottom_contacts[t]);
        } else {
            polygons_append(dst.polygons, std::move(slices[t]));
            if (t < bottom_contacts.size())
                polygons_append(dst.bottom_contacts, std::move(bottom_contacts[t]));
        }
    }
}

} // namespace

void slice_tree_branches(std::vector<Tree> &trees, const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                         const SlicingParameters &slicing_params, const MeshSlicingParams &mesh_slicing_params,
                         const std::function<void()> &throw_on_cancel)
{
    // The mesh slicer calls its callback unconditionally.
    const std::function<void()> cancel = throw_on_cancel ? throw_on_cancel : std::function<void()>([] {});
    tbb::parallel_for(tbb::blocked_range<size_t>(0, trees.size(), 1),
                      [&](const tbb::blocked_range<size_t> &range) {
                          indexed_triangle_set  mesh;
                          std::vector<float>    heights;
                          std::vector<Polygons> bottom_contacts;
                          for (size_t i = range.begin(); i < range.end(); ++i)
                              for (const Branch &branch : trees[i].branches)
                                  slice_branch(trees[i], branch, volumes, config, slicing_params, mesh_slicing_params,
                                               cancel, mesh, heights, bottom_contacts);
                      },
                      tbb::simple_partitioner());
}

void union_tree_slices(std::vector<Tree> &trees, const std::function<void()> &throw_on_cancel)
{
    tbb::parallel_for(tbb::blocked_range<size_t>(0, trees.size(), 1),
                      [&](const tbb::blocked_range<size_t> &range) {
                          for (size_t i = range.begin(); i < range.end(); ++i) {
                              for (Slice &slice : trees[i].slices)
                                  if (slice.branch_count > 1) {
                                      slice.polygons        = union_(slice.polygons);
                                      slice.bottom_contacts = union_(slice.bottom_contacts);
                                      slice.branch_count    = 1;
                                  }
                              if (throw_on_cancel)
                                  throw_on_cancel();
                          }
                      },
                      tbb::simple_partitioner());
}

void slices_to_support_layers(const SlicingParameters &slicing_params, const TreeSupportSettings &config,
                              std::vector<Slice> &slices, size_t num_layers,
                              const SupportGeneratorLayersPtr &top_contacts, SupportGeneratorLayersPtr &bottom_contacts,
                              SupportGeneratorLayersPtr &intermediate_layers, SupportGeneratorLayerStorage &storage,
                              const std::function<void()> &throw_on_cancel)
{
    num_layers = std::min(num_layers, slices.size());
    if (bottom_contacts.size() < num_layers || intermediate_layers.size() < num_layers ||
        (!top_contacts.empty() && top_contacts.size() < num_layers))
        throw InvalidArgument("Organic supports: support layer lists shorter than the " + std::to_string(num_layers) +
                              " layers to fill");
    const double tolerance = std::min(0.03 / SCALING_FACTOR, double(config.resolution));
    tbb::parallel_for(tbb::blocked_range<size_t>(0, num_layers, 1),
                      [&](const tbb::blocked_range<size_t> &range) {
        for (size_t i = range.begin(); i < range.end(); ++i) {
            Slice &s = slices[i];
            Polygons base = s.branch_count >= 2 ? union_(s.polygons) : std::move(s.polygons);
            Polygons contacts = s.branch_count >= 2 ? union_(s.bottom_contacts) : std::move(s.bottom_contacts);
            if (!base.empty()) {
                base = smooth_outward(union_(base), config.support_line_width);
                base = polygons_simplify(base, tolerance, false);
            }
            if (!top_contacts.empty() && top_contacts[i] != nullptr && !top_contacts[i]->polygons.empty() &&
                !base.empty()) {
                base = diff(base, top_contacts[i]->polygons);
                if (!contacts.empty())
                    contacts = diff(contacts, top_contacts[i]->polygons);
            }
            const double print_z  = layer_z(slicing_params, config, int32_t(i));
            const double bottom_z = i == 0 ? 0. : layer_z(slicing_params, config, int32_t(i) - 1);
            auto new_layer = [&](SupporLayerType type) {
                SupportGeneratorLayer &layer = storage.allocate(type);
                layer.print_z  = print_z;
                layer.bottom_z = bottom_z;
                layer.height   = print_z - bottom_z;
                return &layer;
            };
            if (!contacts.empty()) {
                base = diff(base, contacts);
                SupportGeneratorLayer *layer = new_layer(SupporLayerType::BottomContact);
                bottom_contacts[i]           = layer;
                layer->polygons              = std::move(contacts);
            }
            if (!base.empty()) {
                SupportGeneratorLayer *layer = new_layer(SupporLayerType::Base);
                intermediate_layers[i]       = layer;
                layer->polygons              = union_(base);
            }
            if (throw_on_cancel)
                throw_on_cancel();
        }
    }, tbb::simple_partitioner());
}

} // namespace Kerfa::TreeSupport3D
