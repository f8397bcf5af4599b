// Dropping the nodes of the layer-based tree supports: every node of a layer
// is continued one planned layer down, drawn towards its neighbours, pushed
// out of the avoidance area or along a sharp tail; close nodes merge, nodes
// deep in the model stop, and in build-plate-only mode branches that would
// land on the model are removed.
//
// Results are the same on any number of threads: merges run in a fixed
// order, and the parallel move pass collects its new nodes per task and
// appends them in that same order.

#include "core/support/TreeSupport.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/MinimumSpanningTree.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/I18N.hpp"
#include "core/utils/Parallel.hpp"

#include <boost/log/trivial.hpp>
#include <oneapi/tbb/concurrent_unordered_map.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <set>

namespace Kerfa {

namespace {

double scaled_mm(double v) { return v / SCALING_FACTOR; }
double mm2(const Point &v) { return v.cast<double>().squaredNorm() * SCALING_FACTOR * SCALING_FACTOR; }

bool box_contains(const BoundingBox &box, const Point &p)
{
    return box.defined && p.x() >= box.min.x() && p.x() <= box.max.x() && p.y() >= box.min.y() && p.y() <= box.max.y();
}

// Index of the first region containing `p` (border inside), or -1.
int region_of(const ExPolygons &regions, const Point &p)
{
    for (size_t i = 0; i < regions.size(); ++i)
        if (box_contains(get_extents(regions[i]), p) && regions[i].contains(p, true))
            return int(i);
    return -1;
}

// `v` stretched or shrunk to `length` (scaled), rounded half away from zero.
Point with_length(const Point &v, double length)
{
    const Vec2d d = v.cast<double>();
    const Vec2d s = d * (length / d.norm());
    return Point(coord_t(std::round(s.x())), coord_t(std::round(s.y())));
}

struct SegmentHash
{
    size_t operator()(const std::pair<Point, Point> &s) const noexcept
    {
        return PointHash()(s.first) * 31 + PointHash()(s.second);
    }
};

// Adds elapsed microseconds to a counter on destruction.
struct MicroTimer
{
    std::atomic<int64_t> &sink;
    int64_t start { TreeSupportProfiler::now_us() };
    ~MicroTimer() { sink.fetch_add(TreeSupportProfiler::now_us() - start, std::memory_order_relaxed); }
};

} // namespace

namespace {

// The move-out step once `grown` (the polygons offset by the move distance)
// is known; the layer loop reuses one `grown` for all nodes of a radius.
bool move_out_of(const ExPolygons &polygons, const ExPolygons &grown, Point &pt, double max_move_dist)
{
    Point p = projection_onto(grown, pt);
    const Point v = p - pt;
    const Point far = std::sqrt(mm2(v)) >= 0.0001 ? pt + with_length(v, scaled_mm(max_move_dist)) : pt + v;
    if (mm2(v) > max_move_dist * max_move_dist)
        p = far;
    if (region_of(grown, pt) < 0)
        return true;
    if (polygons.empty() || region_of(polygons, pt) < 0) {
        pt = p;
        return true;
    }
    if (region_of(polygons, far) >= 0)
        return false;
    pt = far;
    return true;
}

ExPolygons grown_by(const ExPolygons &polygons, double move_dist)
{
    return union_ex(offset_ex(polygons, float(scaled_mm(move_dist))));
}

struct GrownKey
{
    const ExPolygons *polygons;
    double            move_dist;
    bool operator==(const GrownKey &o) const { return polygons == o.polygons && move_dist == o.move_dist; }
};

struct GrownKeyHash
{
    size_t operator()(const GrownKey &k) const noexcept
    {
        return std::hash<const void *>()(k.polygons) * 31 + std::hash<double>()(k.move_dist);
    }
};

// Grown copies of the cached collision and avoidance areas of one layer:
// offsetting the whole layer once per node was most of the dropping time.
// Keys are the addresses of areas the tree data keeps alive. Each value is
// made once; the nodes of one radius all ask for it at the same moment, and
// the others wait rather than make it again.
class GrownCache
{
public:
    const ExPolygons &get(const ExPolygons &polygons, double move_dist)
    {
        const GrownKey key { &polygons, move_dist };
        auto it = m_map.find(key);
        if (it == m_map.end())
            it = m_map.insert({ key, std::make_unique<Entry>() }).first;
        Entry &e = *it->second;
        std::call_once(e.once, [&] { e.grown = grown_by(polygons, move_dist); });
        return e.grown;
    }
    // Not while other threads read it.
    void clear() { m_map.clear(); }

private:
    struct Entry
    {
        std::once_flag once;
        ExPolygons     grown;
    };
    tbb::concurrent_unordered_map<GrownKey, std::unique_ptr<Entry>, GrownKeyHash> m_map;
};

} // namespace

bool TreeSupport::move_out_expolys(const ExPolygons &polygons, Point &pt, double move_dist, double max_move_dist)
{
    return move_out_of(polygons, grown_by(polygons, move_dist), pt, max_move_dist);
}

void TreeSupport::insert_dropped_node(std::vector<SupportNode *> &nodes_layer, SupportNode *node)
{
    if (std::find(nodes_layer.begin(), nodes_layer.end(), node) == nodes_layer.end())
        nodes_layer.push_back(node);
}

void TreeSupport::drop_nodes()
{
    TreeSupportData &data = *m_tree_data;
    const std::vector<LayerHeightData> &plan = data.layer_heights;
    if (plan.empty())
        return;
    data.diameter_angle_scale_factor = diameter_angle_scale_factor;
    data.profiler = &m_profiler;

    const PrintObjectConfig &cfg = *m_object_config;
    const double angle      = cfg.tree_support_branch_angle.value * std::numbers::pi / 180.;
    const bool   vertical   = angle >= std::numbers::pi / 2.;
    const double tan_angle  = vertical ? std::numeric_limits<double>::max() : std::tan(angle);
    const double max_move_distance =
        vertical ? std::numeric_limits<double>::max() : cfg.layer_height.value * tan_angle * std::max(1, cfg.tree_support_wall_count.value);
    const float  move_out_z = is_slim ? 0.f : 5.f;
    const double resolution = data.radius_sample_resolution();
    const bool   build_plate_only = cfg.support_on_build_plate_only.value;
    const double line_width = m_support_params.support_line_width_mm;
    const Print &print = *m_object->print();
    const auto start = std::chrono::steady_clock::now();

    auto complete = [&](SupportNode *n) {
        this->get_radius(n);
        if (n->max_move_dist == 0)
            n->max_move_dist = std::min(line_width, tan_angle * n->height);
    };

    // Layers of the plan; trailing lists past it stay empty.
    const size_t num_layers = std::min(contact_nodes.size(), plan.size());
    if (num_layers < 2)
        return;

    // Every (radius, layer) the branches may need, computed up front in parallel.
    {
        std::vector<std::set<double>> dists(num_layers), radii(num_layers);
        for (size_t layer_nr = num_layers - 1; layer_nr >= 1; --layer_nr) {
            for (const SupportNode *n : contact_nodes[layer_nr])
                dists[layer_nr].insert(n->dist_mm_to_top);
            if (layer_nr >= 2)
                for (double d : dists[layer_nr])
                    dists[layer_nr - 1].insert(d + plan[layer_nr].height);
            for (double d : dists[layer_nr])
                radii[layer_nr].insert(this->calc_radius(d));
        }
        // An avoidance area is built from the one a layer below, so each
        // radius is one column worked upwards by one task: per layer, the
        // tasks of a column all waited on, or redid, the same layers below.
        struct Column
        {
            double radius;   // one of the radii that round to the column's
            size_t top;      // highest object layer needed
        };
        std::map<double, Column> columns;
        std::vector<size_t> object_layers;
        for (size_t layer_nr = 0; layer_nr + 1 < num_layers; ++layer_nr) {
            const size_t o = plan[layer_nr].obj_layer_nr;
            if (!radii[layer_nr].empty())
                object_layers.push_back(o);
            for (double r : radii[layer_nr]) {
                auto [it, added] = columns.try_emplace(data.ceil_radius(r), Column { r, o });
                if (!added)
                    it->second.top = std::max(it->second.top, o);
            }
        }
        std::vector<Column> work;
        for (const auto &[key, column] : columns)
            work.push_back(column);
        // Without a cancel callback a cancelled run stops quietly, as below.
        ParallelOptions options;
        if (throw_on_cancel)
            options.with_cancel(throw_on_cancel);
        Kerfa::parallel_for(size_t(0), work.size() + object_layers.size(), [&](size_t k) {
            if (k >= work.size()) {
                if (!print.canceled())
                    data.get_collision(0, object_layers[k - work.size()]);
                return;
            }
            for (size_t o = 0; o <= work[k].top && !print.canceled(); ++o)
                data.get_avoidance(work[k].radius, o);
        }, options);
        BOOST_LOG_TRIVIAL(debug) << "finish pre calculate_avoidance. before m_avoidance_cache.size()=" << data.avoidance_cache_size()
                                 << ", takes " << double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) / 1e9
                                 << " secs.";
    }

    std::atomic<int64_t> projection_us { 0 }, intersection_us { 0 };
    GrownCache grown_cache;
    for (size_t layer_nr = num_layers - 1; layer_nr >= 1; --layer_nr) {
        if (print.canceled())
            break;
        if (contact_nodes[layer_nr].empty())
            continue;
        // Every area grown below belongs to the next layer down.
        grown_cache.clear();
        auto move_out = [&](const ExPolygons &polygons, Point &pt, double move_dist, double max_move_dist) {
            return move_out_of(polygons, grown_cache.get(polygons, move_dist), pt, max_move_dist);
        };
        const size_t obj = plan[layer_nr].obj_layer_nr;
        const LayerHeightData &next = plan[layer_nr - 1];
        print.set_status(60 + int((1.f - float(layer_nr) / float(num_layers)) * 10.f), I18N::translate("Generating support"));
        const Polygons layer_contours = data.get_contours_with_holes(obj);
        // Only outlines whose box meets the segment's can cut it: clipping one
        // segment against the whole layer spent its time adding far paths.
        std::vector<BoundingBox> contour_boxes;
        contour_boxes.reserve(layer_contours.size());
        for (const Polygon &contour : layer_contours)
            contour_boxes.push_back(contour.bounding_box());
        tbb::concurrent_unordered_map<std::pair<Point, Point>, bool, SegmentHash> segment_cut_cache;
        std::deque<SupportNode *> unsupported_branch_leaves;
        std::vector<SupportNode *> &next_nodes = contact_nodes[layer_nr - 1];

        auto is_line_cut_by_contour = [&](const Point &a, const Point &b) {
            if (auto it = segment_cut_cache.find({ a, b }); it != segment_cut_cache.end())
                return it->second;
            MicroTimer timer { intersection_us };
            BoundingBox segment_box(a, a);
            segment_box.merge(b);
            Polygons nearby;
            for (size_t i = 0; i < layer_contours.size(); ++i)
                if (contour_boxes[i].overlap(segment_box))
                    nearby.push_back(layer_contours[i]);
            const bool cut = !nearby.empty() && !_clipper_ln(ClipperLib::ctIntersection, Lines { Line(a, b) }, nearby).empty();
            segment_cut_cache.insert({ { a, b }, cut });
            segment_cut_cache.insert({ { b, a }, cut });
            return cut;
        };
        auto project = [&](const ExPolygons &area, const Point &p) {
            MicroTimer timer { projection_us };
            return projection_onto(area, p);
        };

        // Part 0 goes to the bed; part k + 1 stands above region k of the model.
        const ExPolygons &below = data.layer_outlines_below(obj);
        std::vector<std::map<Point, SupportNode *>> parts(1 + below.size());
        for (SupportNode *node : contact_nodes[layer_nr]) {
            if (build_plate_only && !node->to_buildplate) {
                unsupported_branch_leaves.push_front(node);
                continue;
            }
            size_t part = 0;
            if (!node->to_buildplate && !below.empty()) {
                int region = region_of(below, node->position);
                if (region < 0) {
                    double best = std::numeric_limits<double>::max();
                    for (size_t r = 0; r < below.size(); ++r) {
                        const Points &pts = below[r].contour.points;
                        if (pts.empty())
                            continue;
                        double nearest = mm2(pts.front() - node->position);
                        for (size_t k = 1; k < pts.size() && pts.size() >= 2; ++k)
                            nearest = std::min(nearest, mm2(pts[k] - node->position));
                        if (nearest < best) {
                            best = nearest;
                            region = int(r);
                        }
                    }
                }
                part = size_t(region + 1);
            }
            // A later node at the same position replaces the earlier one.
            parts[part][node->position] = node;
        }

        for (std::map<Point, SupportNode *> &part_map : parts) {
            if (part_map.empty())
                continue;
            const bool to_bed_part = &part_map == &parts.front();
            std::vector<std::pair<Point, SupportNode *>> entries(part_map.begin(), part_map.end());
            const int64_t mst_start = TreeSupportProfiler::now_us();
            std::vector<Point> positions;
            for (const auto &e : entries)
                positions.push_back(e.first);
            const MinimumSpanningTree mst(positions);
            std::vector<std::vector<Point>> neighbours(entries.size());
            for (size_t k = 0; k < entries.size(); ++k)
                neighbours[k] = mst.adjacent_nodes(entries[k].first);
            m_profiler.add(TreeSupportProfiler::MinimumSpanningTree, uint32_t((TreeSupportProfiler::now_us() - mst_start) / 1000));
            auto node_at = [&](const Point &p) { return part_map.at(p); };

            // Merge pass, in position order.
            for (size_t k = 0; k < entries.size(); ++k) {
                SupportNode *n = entries[k].second;
                if (!n->valid)
                    continue;
                const std::vector<Point> &adj = neighbours[k];
                auto absorb = [&](SupportNode *m) {
                    n->merged_neighbours.push_front(m);
                    n->merged_neighbours.insert(n->merged_neighbours.end(), m->merged_neighbours.begin(), m->merged_neighbours.end());
                    m->valid = false;
                };
                if (n->type == 2) {
                    for (const Point &q : adj) {
                        SupportNode *m = node_at(q);
                        if (!m->valid || m->type == 2)
                            continue;
                        const coord_t r = coord_t(scaled_mm(m->radius));
                        const BoundingBox box = get_extents(n->overhang);
                        bool inside = true;
                        for (const Point &p : { m->position, Point(m->position + Point(r, 0)), Point(m->position - Point(r, 0)),
                                                Point(m->position + Point(0, r)), Point(m->position - Point(0, r)) })
                            inside = inside && box_contains(box, p) && n->overhang.contains(p, true);
                        if (inside) {
                            n->distance_to_top = std::max(n->distance_to_top, m->distance_to_top);
                            n->support_roof_layers_below = std::max(n->support_roof_layers_below, m->support_roof_layers_below);
                            n->dist_mm_to_top = std::max(n->dist_mm_to_top, m->dist_mm_to_top);
                            absorb(m);
                        }
                    }
                    continue;
                }
                complete(n);
                if (adj.size() == 1) {
                    SupportNode *m = node_at(adj.front());
                    const auto m_index = size_t(std::lower_bound(entries.begin(), entries.end(), adj.front(),
                                                                 [](const auto &e, const Point &p) { return e.first < p; }) -
                                                entries.begin());
                    if (!m->valid || m->type == 2 || neighbours[m_index].size() != 1 ||
                        std::sqrt(mm2(m->position - n->position)) >= n->max_move_dist)
                        continue;
                    Point mid((n->position.x() + m->position.x()) / 2, (n->position.y() + m->position.y()) / 2);
                    if (to_bed_part)
                        move_out(data.get_avoidance(this->calc_radius(n->dist_mm_to_top + next.height), next.obj_layer_nr), mid,
                                         resolution + 0.0001, max_move_distance + resolution + 0.0001);
                    const bool n_kept = (n->parent && m->parent && n->dist_mm_to_top >= m->dist_mm_to_top) || (n->parent && !m->parent);
                    SupportNode *kept = n_kept ? n : m, *other = n_kept ? m : n;
                    const bool to_buildplate = region_of(data.get_collision(0, next.obj_layer_nr), mid) < 0;
                    n->valid = m->valid = false;
                    kept->merged_neighbours.push_front(other);
                    SupportNode *merged = data.create_node(mid, kept->distance_to_top + 1, int(next.obj_layer_nr), kept->support_roof_layers_below - 1,
                                                           to_buildplate, kept, next.print_z, next.height);
                    complete(merged);
                    next_nodes.push_back(merged);
                } else if (adj.size() >= 2) {
                    for (const Point &q : adj) {
                        SupportNode *m = node_at(q);
                        // A node already merged elsewhere keeps that one child.
                        if (!m->valid || m->type == 2 || std::sqrt(mm2(m->position - n->position)) >= n->max_move_dist ||
                            n->dist_mm_to_top < m->dist_mm_to_top)
                            continue;
                        absorb(m);
                    }
                }
            }

            // Move pass. Landing first, so every node sees the same neighbours.
            const ExPolygons &collision_here = data.get_collision(0, obj);
            std::vector<char> stops(entries.size(), 0);
            if (!to_bed_part)
                tbb::parallel_for(size_t(0), entries.size(), [&](size_t k) {
                    SupportNode *n = entries[k].second;
                    if (!n->valid || n->type == 2 || region_of(collision_here, n->position) < 0)
                        return;
                    this->get_radius(n);
                    const Point p = project(collision_here, n->position);
                    if (std::sqrt(mm2(p - n->position)) < n->radius) {
                        if (n->parent != nullptr && is_line_cut_by_contour(n->position, n->parent->position))
                            stops[k] = 1;
                    } else
                        stops[k] = 1; // deeper than its radius in the model: the branch ends here
                });
            for (size_t k = 0; k < entries.size(); ++k)
                if (stops[k])
                    entries[k].second->valid = false;

            std::vector<std::vector<SupportNode *>> created(entries.size());
            tbb::parallel_for(size_t(0), entries.size(), [&](size_t k) {
                SupportNode *n = entries[k].second;
                if (!n->valid)
                    return;
                const ExPolygons &collision_next = data.get_collision(0, next.obj_layer_nr);
                if (n->type == 2) {
                    for (const ExPolygon &piece : diff_ex(ExPolygons { n->overhang }, collision_next)) {
                        SupportNode *child = data.create_node(piece.contour.centroid(), n->distance_to_top + 1, int(next.obj_layer_nr),
                                                              n->support_roof_layers_below - 1, true, n, next.print_z, next.height);
                        child->overhang = piece;
                        created[k].push_back(child);
                    }
                    return;
                }
                complete(n);

                Point movement(0, 0);
                const std::vector<Point> &adj = neighbours[k];
                if (n->print_z > move_out_z && !adj.empty() &&
                    (adj.size() > 1 || float(mm2(node_at(adj.front())->position - n->position)) >= float(n->max_move_dist * n->max_move_dist))) {
                    for (const Point &q : adj) {
                        const SupportNode *m = node_at(q);
                        if (!m->valid)
                            continue;
                        const Point d = m->position - n->position;
                        const double r1 = this->calc_radius(n->dist_mm_to_top + n->print_z);
                        const double r2 = this->calc_radius(m->dist_mm_to_top + m->print_z);
                        const double reach = std::tan(angle) * (n->print_z - double(move_out_z)) + std::max(r1, r2);
                        const float d2 = float(mm2(d));
                        if (d2 <= float(reach * reach) && !is_line_cut_by_contour(n->position, m->position)) {
                            if (is_strong)
                                movement = movement + d;
                            else {
                                const double w = double(1.f / d2);
                                movement = movement + Point(coord_t(std::round(double(d.x()) * w)), coord_t(std::round(double(d.y()) * w)));
                            }
                        }
                    }
                }

                const double R = this->calc_radius(n->dist_mm_to_top + next.height);
                const ExPolygons &avoidance = data.get_avoidance(R, next.obj_layer_nr);
                Point to_outside(0, 0);
                const Point p = avoidance.empty() ? n->position : project(avoidance, n->position);
                const double reach_all = max_move_distance * double(obj);
                if (!avoidance.empty() && !is_line_cut_by_contour(n->position, p) && mm2(p - n->position) <= reach_all * reach_all &&
                    region_of(avoidance, n->position) >= 0)
                    to_outside = p - n->position;
                else {
                    Point q = n->position;
                    const double g = max_move_distance + resolution + 0.0001;
                    if (move_out(data.get_collision(R, next.obj_layer_nr), q, g, g))
                        to_outside = q - n->position;
                }

                Point direction = n->is_sharp_tail && n->dist_mm_to_top < 3 ? n->tail_direction
                                  : to_outside != Point(0, 0)                 ? to_outside
                                                                              : movement;
                complete(n);
                const Point step = std::sqrt(mm2(direction)) >= 0.0001 ? with_length(direction, scaled_mm(n->max_move_dist)) : direction;
                const Point position = n->position + step;
                const bool to_buildplate = region_of(data.layer_outlines(next.obj_layer_nr), position) < 0;

                SupportNode *child = data.create_node(position, n->distance_to_top + 1, int(next.obj_layer_nr), n->support_roof_layers_below - 1,
                                                      to_buildplate, n, next.print_z, next.height);
                // Grows with depth, but not into the model below.
                double room = std::numeric_limits<double>::max();
                if (!collision_next.empty())
                    room = std::sqrt(mm2(project(collision_next, position) - n->position));
                child->radius = std::max(n->radius, std::min(child->radius, room));
                complete(child);
                created[k].push_back(child);
            });
            for (const std::vector<SupportNode *> &nodes : created)
                next_nodes.insert(next_nodes.end(), nodes.begin(), nodes.end());
        }

        // Branches that would end on the model in build-plate-only mode.
        bool removed = false;
        while (!unsupported_branch_leaves.empty()) {
            SupportNode *x = unsupported_branch_leaves.back();
            unsupported_branch_leaves.pop_back();
            for (; x != nullptr; x = x->parent) {
                if (SupportNode *p = x->parent) {
                    p->child = x->child;
                    for (SupportNode *q : x->parents)
                        if (q->child == x)
                            q->child = x->child;
                }
                if (SupportNode *c = x->child) {
                    c->parent = x->parent;
                    if (auto it = std::find(c->parents.begin(), c->parents.end(), x); it != c->parents.end())
                        c->parents.erase(it);
                    c->parents.insert(c->parents.end(), x->parents.begin(), x->parents.end());
                }
                x->is_processed = true;
                removed = true;
                for (SupportNode *m : x->merged_neighbours)
                    if (!m->is_processed)
                        unsupported_branch_leaves.push_front(m);
            }
        }
        if (removed)
            for (std::vector<SupportNode *> &nodes : contact_nodes)
                std::erase_if(nodes, [](const SupportNode *n) { return n->is_processed; });
        m_profiler.add(TreeSupportProfiler::ProjectionOnto, uint32_t(projection_us.exchange(0) / 1000));
        m_profiler.add(TreeSupportProfiler::Intersection, uint32_t(intersection_us.exchange(0) / 1000));
    }
    BOOST_LOG_TRIVIAL(debug) << "after m_avoidance_cache.size()=" << data.avoidance_cache_size();
}

} // namespace Kerfa
