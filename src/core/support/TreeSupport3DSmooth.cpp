// Smoothing organic branch centre lines as chains of spheres pushed out of
// the model's outlines, then cutting the element graph into trees of
// unbranched branches and drawing them.

#include "core/support/TreeSupport3DSmooth.hpp"

#include "core/geometry/index/AABBTreeLines.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/Slicing.hpp"
#include "core/support/TreeSupport3DBranchMesh.hpp"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace Kerfa::TreeSupport3D {

namespace {

struct LayerCollisionCache
{
    coord_t smallest_radius { std::numeric_limits<coord_t>::max() };
    coord_t found_radius { 0 };
    std::vector<Linef> outline_lines;
    AABBTreeLines::TreeType<Linef> outline_tree;

    bool is_empty() const { return outline_lines.empty() || outline_tree.empty(); }
};

struct CollisionSphere
{
    SupportElement *element { nullptr };
    int32_t  link_down { -1 };
    bool     locked { false };
    float    radius { 0 };
    Vec3f    centre { Vec3f::Zero() };
    Vec3f    previous_centre { Vec3f::Zero() };
    Vec3f    collision_point { Vec3f::Zero() };
    double   collision_depth { 0 };
    float    z_min { 0 };
    float    z_max { 0 };
    uint32_t first_layer { 0 };
    uint32_t end_layer { 0 };
};

double lowest_print_z(const SlicingParameters &p) { return p.object_bottom_z; }

// Support layer of a height, rounded up or down.
int64_t layer_of_height(const SlicingParameters &p, const TreeSupportSettings &config, double z, bool round_up)
{
    const double v = (z - lowest_print_z(p) - p.object_first_layer_height) / p.layer_height;
    return int64_t(config.raft_z.size()) + int64_t(std::max(0., round_up ? std::ceil(v) : std::floor(v)));
}

} // namespace

void linearize_elements(std::vector<SupportElements> &move_bounds, LinearElements &linear_elements,
                        std::vector<size_t> &layer_starts)
{
    linear_elements.clear();
    layer_starts.assign(1, 0);
    std::vector<std::pair<SupportElement *, int32_t>> down, next;
    for (size_t k = 0; k < move_bounds.size(); ++k) {
        std::sort(down.begin(), down.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        next.clear();
        SupportElements &layer = move_bounds[k];
        for (size_t i = 0; i < layer.size(); ++i) {
            SupportElement &e = layer[i];
            int32_t link_down = -1;
            if (k > 0) {
                auto it = std::lower_bound(down.begin(), down.end(), &e,
                                           [](const auto &a, SupportElement *p) { return a.first < p; });
                if (it != down.end() && it->first == &e)
                    link_down = it->second;
            }
            if (k + 1 < move_bounds.size())
                for (int32_t p : e.parents) {
                    SupportElement &parent = move_bounds[k + 1][size_t(p)];
                    if (parent.state.result_on_layer_is_set())
                        next.emplace_back(&parent, int32_t(i));
                }
            linear_elements.emplace_back(&e, link_down);
        }
        down.swap(next);
        layer_starts.push_back(linear_elements.size());
    }
}

void organic_smooth_branches_avoid_collisions(const PrintObject &print_object, const TreeModelVolumes &volumes,
                                              const TreeSupportSettings &config,
                                              std::vector<SupportElements> &move_bounds,
                                              const LinearElements &linear_elements,
                                              const std::vector<size_t> &layer_starts, ThrowOnCancel throw_on_cancel)
{
    (void)move_bounds;
    auto cancel = [&throw_on_cancel]() {
        if (throw_on_cancel)
            throw_on_cancel();
    };
    const SlicingParameters &slicing_params = print_object.slicing_parameters();

    std::vector<LayerCollisionCache> caches;
    caches.reserve(1024);
    for (size_t k = 0; k + 1 < layer_starts.size(); ++k)
        for (size_t i = layer_starts[k]; i < layer_starts[k + 1]; ++i) {
            if (caches.size() < k + 1)
                caches.resize(k + 1);
            caches[k].smallest_radius =
                std::min(caches[k].smallest_radius, support_element_radius(config, linear_elements[i].first->state));
        }
    cancel();
    for (size_t k = 0; k < caches.size(); ++k) {
        LayerCollisionCache &cache = caches[k];
        const coord_t smallest = cache.smallest_radius;
        cache.smallest_radius = 0;
        if (smallest == std::numeric_limits<coord_t>::max())
            continue;
        auto found = volumes.get_collision_lower_bound_area(LayerIndex(k), 0);
        if (!found)
            continue; // no collision known for the layer: nothing to push away from
        cache.found_radius = found->first;
        for (const Polygon &polygon : found->second.get()) {
            const Points &pts = polygon.points;
            for (size_t i = 0; i < pts.size(); ++i) {
                const Point &a = pts[i];
                const Point &b = pts[(i + 1) % pts.size()];
                cache.outline_lines.emplace_back(Vec2f64(double(a.x()) * SCALING_FACTOR, double(a.y()) * SCALING_FACTOR),
                                                 Vec2f64(double(b.x()) * SCALING_FACTOR, double(b.y()) * SCALING_FACTOR));
            }
        }
        cache.outline_tree = AABBTreeLines::build_aabb_tree_over_indexed_lines(cache.outline_lines);
        cancel();
    }

    const double layer_height = slicing_params.layer_height;
    std::vector<CollisionSphere> spheres(linear_elements.size());
    for (size_t k = 0; k + 1 < layer_starts.size(); ++k)
        for (size_t i = layer_starts[k]; i < layer_starts[k + 1]; ++i) {
            CollisionSphere &s = spheres[i];
            SupportElement *e = linear_elements[i].first;
            s.element = e;
            s.link_down = linear_elements[i].second;
            s.locked = e->parents.empty() || (s.link_down == -1 && k > 0);
            s.radius = float(support_element_radius(config, e->state)) * float(SCALING_FACTOR);
            s.centre = Vec3f(float(e->state.result_on_layer.x()) * float(SCALING_FACTOR),
                             float(e->state.result_on_layer.y()) * float(SCALING_FACTOR),
                             float(layer_z(slicing_params, config, int32_t(k))));
            s.collision_depth = 0;
            s.z_max = std::numeric_limits<float>::max();
            s.z_min = s.link_down != -1 ? spheres[layer_starts[k - 1] + size_t(s.link_down)].z_min : s.centre.z();
        }
    for (size_t k = layer_starts.size() - 1; k-- > 0;)
        for (size_t i = layer_starts[k + 1]; i-- > layer_starts[k];) {
            CollisionSphere &s = spheres[i];
            if (s.element->parents.empty()) {
                s.z_max = s.centre.z();
            } else if (k + 2 < layer_starts.size()) {
                for (int32_t p : s.element->parents)
                    s.z_max = std::min(s.z_max, spheres[layer_starts[k + 1] + size_t(p)].z_max);
            }
        }
    for (size_t k = 0; k + 1 < layer_starts.size(); ++k)
        for (size_t i = layer_starts[k]; i < layer_starts[k + 1]; ++i) {
            CollisionSphere &s = spheres[i];
            s.z_min = std::max(s.centre.z() - s.radius, s.z_min);
            s.z_max = std::min(s.centre.z() + s.radius, s.z_max);
            s.first_layer = uint32_t(std::min<int64_t>(int64_t(k), layer_of_height(slicing_params, config, s.z_min, true)));
            s.end_layer = uint32_t(std::min<int64_t>(
                std::max<int64_t>(int64_t(k), layer_of_height(slicing_params, config, s.z_max, false)) + 1,
                int64_t(caches.size())));
        }
    cancel();

    // Layer of every sphere, for the vertical distances.
    std::vector<uint32_t> sphere_layer(spheres.size());
    for (size_t k = 0; k + 1 < layer_starts.size(); ++k)
        for (size_t i = layer_starts[k]; i < layer_starts[k + 1]; ++i)
            sphere_layer[i] = uint32_t(k);

    for (size_t pass = 0; pass < 100; ++pass) {
        for (CollisionSphere &s : spheres)
            s.previous_centre = s.centre;
        std::atomic<size_t> moved { 0 };
        tbb::parallel_for(tbb::blocked_range<size_t>(0, spheres.size(), 1), [&](const tbb::blocked_range<size_t> &range) {
            for (size_t i = range.begin(); i < range.end(); ++i) {
                CollisionSphere &s = spheres[i];
                if (s.locked)
                    continue;
                const uint32_t layer = sphere_layer[i];
                s.collision_depth = std::numeric_limits<double>::lowest();
                for (uint32_t j = s.first_layer; j < s.end_layer; ++j) {
                    const double dz = (double(j) - double(layer)) * layer_height;
                    const double r2 = double(s.radius) * double(s.radius) - dz * dz;
                    const LayerCollisionCache &cache = caches[j];
                    if (r2 <= 0 || cache.is_empty())
                        continue;
                    const Eigen::Vector2d c(s.centre.x(), s.centre.y());
                    auto [dist, idx, nearest] = AABBTreeLines::distance_from_lines_extra<false>(cache.outline_lines,
                                                                                              cache.outline_tree, c);
                    if (idx == std::numeric_limits<size_t>::max() || dist * dist > r2)
                        continue;
                    const double depth = std::sqrt(r2) - dist;
                    if (depth > s.collision_depth) {
                        s.collision_depth = depth;
                        s.collision_point = Vec3f(float(nearest.x()), float(nearest.y()),
                                                  float(layer_z(slicing_params, config, int32_t(j))));
                    }
                }
                if (s.collision_depth > 0) {
                    if (s.collision_depth > 0.0001)
                        moved.fetch_add(1, std::memory_order_relaxed);
                    const double push = std::min(std::max(s.collision_depth + 0.1, 0.), 0.5);
                    Eigen::Vector2d dir(double(s.centre.x()) - double(s.collision_point.x()),
                                        double(s.centre.y()) - double(s.collision_point.y()));
                    if (const double len = dir.norm(); len != 0)
                        dir /= len;
                    s.centre.x() += float(dir.x() * push * push);
                    s.centre.y() += float(dir.y() * push * push);
                }
                // Pull towards the neighbours above and below.
                const double w = s.radius;
                Eigen::Vector2d acc = Eigen::Vector2d::Zero();
                double weight = 0;
                const size_t above = layer_starts[layer + 1]; // parents live on the next layer
                for (int32_t p : s.element->parents) {
                    const CollisionSphere &ps = spheres[above + size_t(p)];
                    acc += w * Eigen::Vector2d(ps.previous_centre.x(), ps.previous_centre.y());
                    weight += w;
                }
                if (s.link_down != -1) {
                    const CollisionSphere &below = spheres[layer_starts[layer - 1] + size_t(s.link_down)];
                    acc += weight * Eigen::Vector2d(below.previous_centre.x(), below.previous_centre.y());
                    weight *= 2;
                }
                if (weight > 0) {
                    const Eigen::Vector2d here(s.centre.x(), s.centre.y());
                    const Eigen::Vector2d target = 0.5 * acc / weight + 0.5 * here;
                    Eigen::Vector2d shift = target - here;
                    const double len = shift.norm();
                    if (len != 0)
                        shift /= len;
                    shift *= std::min(std::max(len, 0.), 0.2);
                    s.centre.x() += float(shift.x());
                    s.centre.y() += float(shift.y());
                }
                cancel();
            }
        });
        if (moved.load() == 0)
            break;
    }

    for (size_t i = 0; i < spheres.size(); ++i) {
        SupportElement *e = linear_elements[i].first;
        e->state.result_on_layer = Point(coord_t(spheres[i].centre.x() / float(SCALING_FACTOR)),
                                         coord_t(spheres[i].centre.y() / float(SCALING_FACTOR)));
    }
}

namespace {

// Follows single parents up from `fork`'s parents, appending branches.
void visit_recursive(std::vector<SupportElements> &move_bounds, size_t layer, SupportElement &start, Tree &tree)
{
    start.state.marked = true;
    const bool root = tree.branches.empty();
    for (int32_t parent_idx : start.parents) {
        Branch branch;
        branch.path.push_back(&start);
        size_t l = layer + 1;
        SupportElement *p = &move_bounds[l][size_t(parent_idx)];
        branch.path.push_back(p);
        SupportElement *fork = nullptr;
        SupportElement *cur = p;
        size_t cur_layer = l;
        if (cur->parents.size() < 2)
            cur->state.marked = true;
        for (;;) {
            if (cur->parents.size() >= 2) {
                fork = cur;
                break;
            }
            if (cur->parents.empty() || cur_layer + 1 >= move_bounds.size())
                break;
            cur = &move_bounds[cur_layer + 1][size_t(cur->parents.front())];
            ++cur_layer;
            branch.path.push_back(cur);
            if (cur->parents.size() < 2)
                cur->state.marked = true;
        }
        branch.starts_at_root = root;
        branch.ends_at_tip = fork == nullptr;
        tree.branches.push_back(std::move(branch));
        if (fork != nullptr)
            visit_recursive(move_bounds, cur_layer, *fork, tree);
    }
}

} // namespace

void organic_draw_branches(PrintObject &print_object, TreeModelVolumes &volumes, const TreeSupportSettings &config,
                           std::vector<SupportElements> &move_bounds, SupportGeneratorLayersPtr &bottom_contacts,
                           SupportGeneratorLayersPtr &top_contacts, SupportGeneratorLayersPtr &intermediate_layers,
                           SupportGeneratorLayerStorage &layer_storage, const ThrowOnCancel &throw_on_cancel)
{
    auto cancel = [&throw_on_cancel]() {
        if (throw_on_cancel)
            throw_on_cancel();
    };
    LinearElements linear_elements;
    std::vector<size_t> layer_starts;
    linearize_elements(move_bounds, linear_elements, layer_starts);
    cancel();

    organic_smooth_branches_avoid_collisions(print_object, volumes, config, move_bounds, linear_elements, layer_starts,
                                             throw_on_cancel);

    // The drawing reads only the collision and the radius-0 placeable areas.
    volumes.clear_all_but_object_collision();

    for (SupportElements &layer : move_bounds)
        for (SupportElement &e : layer)
            e.state.marked = false;
    std::vector<Tree> trees;
    for (size_t k = 0; k + 1 < move_bounds.size(); ++k)
        for (SupportElement &e : move_bounds[k])
            if (!e.state.marked && !e.parents.empty()) {
                trees.emplace_back();
                visit_recursive(move_bounds, k, e, trees.back());
            }

    const SlicingParameters &slicing_params = print_object.slicing_parameters();
    slice_tree_branches(trees, volumes, config, slicing_params, branch_mesh_slicing_params(), throw_on_cancel);
    union_tree_slices(trees, throw_on_cancel);

    size_t num_layers = 0;
    for (const Tree &tree : trees)
        if (tree.first_layer_index >= 0)
            num_layers = std::max(num_layers, size_t(tree.first_layer_index) + tree.slices.size());
    std::vector<Slice> slices(num_layers);
    for (Tree &tree : trees) {
        if (tree.first_layer_index < 0)
            continue;
        for (size_t i = 0; i < tree.slices.size(); ++i) {
            Slice &src = tree.slices[i];
            if (src.polygons.empty())
                continue;
            Slice &dst = slices[size_t(tree.first_layer_index) + i];
            if (++dst.branch_count > 1) {
                append(dst.polygons, std::move(src.polygons));
                append(dst.bottom_contacts, std::move(src.bottom_contacts));
            } else {
                dst.polygons = std::move(src.polygons);
                dst.bottom_contacts = std::move(src.bottom_contacts);
            }
        }
    }
    trees.clear();
    slices_to_support_layers(slicing_params, config, slices, std::min(move_bounds.size(), slices.size()), top_contacts,
                             bottom_contacts, intermediate_layers, layer_storage, throw_on_cancel);
}

} // namespace Kerfa::TreeSupport3D
