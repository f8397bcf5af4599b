#include "core/gcode/ConflictChecker.hpp"

#include "core/model/ModelObject.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace Kerfa {

void getExtrusionPathsFromEntity(const ExtrusionEntityCollection *collection, ExtrusionPaths &paths)
{
    if (collection == nullptr)
        return;
    for (const ExtrusionEntity *entity : collection->entities) {
        if (entity == nullptr)
            continue;
        if (const auto *c = dynamic_cast<const ExtrusionEntityCollection *>(entity))
            getExtrusionPathsFromEntity(c, paths);
        else if (const auto *p = dynamic_cast<const ExtrusionPath *>(entity))
            paths.push_back(ExtrusionPath(*p));
        else if (const auto *mp = dynamic_cast<const ExtrusionMultiPath *>(entity))
            for (const ExtrusionPath &q : mp->paths)
                paths.push_back(ExtrusionPath(q));
        else if (const auto *loop = dynamic_cast<const ExtrusionLoop *>(entity))
            for (const ExtrusionPath &q : loop->paths)
                paths.push_back(ExtrusionPath(q));
    }
}

ExtrusionLayers getExtrusionPathsFromLayer(const std::vector<LayerRegion *> &regions)
{
    ExtrusionLayers out;
    out.kind = ExtrusionLayersType::ObjectLayers;
    for (const LayerRegion *region : regions) {
        ExtrusionLayer el;
        getExtrusionPathsFromEntity(&region->perimeters, el.paths);
        getExtrusionPathsFromEntity(&region->fills, el.paths);
        el.layer = region->layer();
        el.bottom_z = float(region->layer()->print_z - region->layer()->height);
        el.height = float(region->layer()->height);
        out.push_back(std::move(el));
    }
    return out;
}

ExtrusionLayer getExtrusionPathsFromSupportLayer(const SupportLayer *support_layer)
{
    ExtrusionLayer el;
    getExtrusionPathsFromEntity(&support_layer->support_fills, el.paths);
    el.layer = support_layer;
    el.bottom_z = float(support_layer->print_z - support_layer->height);
    el.height = float(support_layer->height);
    return el;
}

ObjectExtrusions getAllLayersExtrusionPathsFromObject(const PrintObject *object)
{
    ObjectExtrusions out;
    for (const Layer *layer : object->layers()) {
        ExtrusionLayers regions = getExtrusionPathsFromLayer(layer->regions());
        for (ExtrusionLayer &el : regions)
            out.perimeters.push_back(std::move(el));
    }
    for (const SupportLayer *layer : object->support_layers())
        out.support.push_back(getExtrusionPathsFromSupportLayer(layer));
    return out;
}

std::vector<ExtrusionPaths> getFakeExtrusionPathsFromWipeTower(const FakeWipeTower &tower)
{
    std::vector<ExtrusionPaths> out;
    if (tower.height <= 0.f)
        return out;
    const Point min(coord_t(std::llround(double(tower.pos.x()) / SCALING_FACTOR)),
                    coord_t(std::llround(double(tower.pos.y()) / SCALING_FACTOR)));
    const int32_t w = int32_t(double(tower.width) / SCALING_FACTOR);
    const int32_t d = int32_t(double(tower.depth) / SCALING_FACTOR);
    const int32_t b = int32_t(double(tower.brim_width) / SCALING_FACTOR);
    const Point max = min + Point(w, d);
    auto rectangle = [](const Point &lo, const Point &hi) {
        return Polyline{lo, Point(hi.x(), lo.y()), hi, Point(lo.x(), hi.y()), lo};
    };
    float h = 0.f;
    do {
        ExtrusionPaths layer;
        ExtrusionPath path(ExtrusionRole::PrimeTower, 0., 0.f, tower.layer_height);
        path.polyline = rectangle(min, max);
        layer.push_back(path);
        if (h == 0.f) {
            ExtrusionPath brim(ExtrusionRole::Brim, 0., 0.f, tower.layer_height);
            brim.polyline = rectangle(min - Point(b, b), max + Point(b, b));
            layer.push_back(brim);
        }
        out.push_back(std::move(layer));
        // A tower without a usable layer height stands as its first layer only.
        if (!(tower.layer_height > 0.f))
            break;
        h += tower.layer_height;
    } while (h < tower.height);
    return out;
}

// ---------------------------------------------------------------- buckets

size_t LinesBucket::current_run() const
{
    // The piles are sorted by bottom height; the run of equal heights from the
    // current pile is its equal range. Counting the run itself keeps the sweep
    // moving forward even when a list is not sorted.
    const float z = piles[cur_pile_idx].bottom_z;
    size_t n = 1;
    while (cur_pile_idx + n < piles.size() && piles[cur_pile_idx + n].bottom_z == z)
        ++n;
    return n;
}

LinesWithID LinesBucket::curLines() const
{
    LinesWithID out;
    const size_t n = current_run();
    for (size_t k = cur_pile_idx; k < cur_pile_idx + n; ++k)
        for (const ExtrusionPath &path : piles[k].paths) {
            if (path.no_extrusion)
                continue;
            Polyline pl = path.polyline;
            pl.translate(offset.x(), offset.y());
            for (size_t i = 1; i < pl.points.size(); ++i)
                out.push_back({Line(pl.points[i - 1], pl.points[i]), id, path.role()});
        }
    return out;
}

void LinesBucket::advance()
{
    cur_pile_idx += uint32_t(current_run());
    cur_height = valid() ? piles[cur_pile_idx].bottom_z : piles.back().bottom_z;
}

namespace {
struct HeapLess
{
    const std::vector<LinesBucket> *buckets;
    // std heaps put the greatest on top: the lowest height must be "greatest".
    bool operator()(size_t a, size_t b) const { return (*buckets)[a].cur_height > (*buckets)[b].cur_height; }
};
} // namespace

void LinesBucketQueue::push(size_t idx)
{
    m_heap.push_back(idx);
    std::push_heap(m_heap.begin(), m_heap.end(), HeapLess{&m_buckets});
}

size_t LinesBucketQueue::pop()
{
    std::pop_heap(m_heap.begin(), m_heap.end(), HeapLess{&m_buckets});
    const size_t idx = m_heap.back();
    m_heap.pop_back();
    return idx;
}

void LinesBucketQueue::emplace_back_bucket(ExtrusionLayers &&layers, const void *id, const Point &offset)
{
    LinesBucket bucket;
    bucket.piles = std::move(layers);
    bucket.id = id;
    bucket.offset = offset;
    m_buckets.push_back(std::move(bucket));
    // An empty source has nothing to sweep.
    if (m_buckets.back().valid())
        push(m_buckets.size() - 1);
}

LinesWithID LinesBucketQueue::getCurLines() const
{
    LinesWithID out;
    for (const LinesBucket &bucket : m_buckets)
        if (bucket.valid()) {
            LinesWithID lines = bucket.curLines();
            out.insert(out.end(), lines.begin(), lines.end());
        }
    return out;
}

float LinesBucketQueue::getCurrBottomZ()
{
    std::vector<size_t> popped{pop()};
    const float level = m_buckets[popped.front()].cur_height;
    while (!m_heap.empty() && std::abs(m_buckets[m_heap.front()].cur_height - level) < 1e-4f)
        popped.push_back(pop());
    for (size_t idx : popped) {
        LinesBucket &bucket = m_buckets[idx];
        if (!bucket.valid())
            continue;
        bucket.advance();
        if (bucket.valid())
            push(idx);
    }
    return level;
}

// ---------------------------------------------------------------- grid walk

std::vector<std::pair<int64_t, int64_t>> RasterizationImpl::line_rasterization(const Line &line, int64_t xdist, int64_t ydist)
{
    std::vector<std::pair<int64_t, int64_t>> cells;
    const Point &a = line.a, &b = line.b;
    int64_t cx = a.x() / xdist, cy = a.y() / ydist;
    const int64_t cx1 = b.x() / xdist, cy1 = b.y() / ydist;
    const double dx = double(b.x() - a.x()), dy = double(b.y() - a.y());
    const int64_t step_x = dx < 0 ? -1 : 1, step_y = dy < 0 ? -1 : 1;
    constexpr double inf = std::numeric_limits<double>::max();
    double t_max_x = inf, t_delta_x = inf, t_max_y = inf, t_delta_y = inf;
    if (dx != 0.) {
        t_max_x = (double((step_x + cx) * xdist) + (step_x == -1 ? double(xdist) : 0.) - double(a.x())) / dx;
        t_delta_x = double(xdist) / dx * double(step_x);
    }
    if (dy != 0.) {
        t_max_y = (double((step_y + cy) * ydist) + (step_y == -1 ? double(ydist) : 0.) - double(a.y())) / dy;
        t_delta_y = double(ydist) / dy * double(step_y);
    }
    cells.emplace_back(cx, cy);
    if (cx == cx1 && cy == cy1)
        return cells;
    while (cx != cx1) {
        if (cy == cy1) {
            while (cx != cx1) {
                cx += step_x;
                cells.emplace_back(cx, cy);
            }
            return cells;
        }
        if (t_max_x < t_max_y) {
            cx += step_x;
            t_max_x += t_delta_x;
        } else {
            cy += step_y;
            t_max_y += t_delta_y;
        }
        cells.emplace_back(cx, cy);
        if (cx == cx1 && cy == cy1)
            return cells;
    }
    while (cy != cy1) {
        cy += step_y;
        cells.emplace_back(cx, cy);
    }
    return cells;
}

// ---------------------------------------------------------------- checks

namespace {
bool is_support_role(ExtrusionRole r)
{
    return r == ExtrusionRole::Support || r == ExtrusionRole::SupportInterface || r == ExtrusionRole::SupportTransition;
}
} // namespace

std::optional<ConflictComputeResult> ConflictChecker::line_intersect(const LineWithID &l1, const LineWithID &l2)
{
    if (l1.id == l2.id)
        return std::nullopt;
    Point p;
    if (!l1.line.intersection(l2.line, &p))
        return std::nullopt;
    auto mm = [&p](const Point &q) { return (p - q).cast<double>().norm() * SCALING_FACTOR; };
    const double d = std::min({mm(l1.line.a), mm(l1.line.b), mm(l2.line.a), mm(l2.line.b)});
    const double threshold = is_support_role(l1.role) && is_support_role(l2.role) ? 100. : 0.01;
    if (d > threshold)
        return ConflictComputeResult{l1.id, l2.id};
    return std::nullopt;
}

std::optional<ConflictComputeResult> ConflictChecker::find_inter_of_lines(const LinesWithID &lines)
{
    const int64_t cell = int64_t(1. / SCALING_FACTOR);
    std::map<std::pair<int64_t, int64_t>, std::vector<size_t>> grid;
    for (size_t i = 0; i < lines.size(); ++i)
        for (const auto &c : RasterizationImpl::line_rasterization(lines[i].line, cell, cell)) {
            std::vector<size_t> &listed = grid[c];
            for (size_t j : listed)
                if (auto hit = line_intersect(lines[i], lines[j]))
                    return hit;
            listed.push_back(i);
        }
    return std::nullopt;
}

std::optional<ConflictResult> ConflictChecker::find_inter_of_lines_in_diff_objs(std::vector<PrintObject *> objects,
                                                                               const FakeWipeTower *wipe_tower)
{
    if (objects.size() < 2 && wipe_tower == nullptr)
        return std::nullopt;
    LinesBucketQueue queue;
    if (wipe_tower != nullptr) {
        std::vector<ExtrusionPaths> tower_layers = getFakeExtrusionPathsFromWipeTower(*wipe_tower);
        ExtrusionLayers layers;
        layers.kind = ExtrusionLayersType::WipeTowerLayers;
        for (size_t i = 0; i < tower_layers.size(); ++i) {
            ExtrusionLayer el;
            el.bottom_z = float(i) * tower_layers[i].front().height;
            el.paths = std::move(tower_layers[i]);
            layers.push_back(std::move(el));
        }
        const Point offset(coord_t(std::llround(wipe_tower->plate_origin.x())),
                           coord_t(std::llround(wipe_tower->plate_origin.y())));
        queue.emplace_back_bucket(std::move(layers), wipe_tower, offset);
    }
    for (const PrintObject *object : objects) {
        ObjectExtrusions ex = getAllLayersExtrusionPathsFromObject(object);
        const Point shift = object->instances().empty() ? Point(0, 0) : object->instances().front().shift;
        queue.emplace_back_bucket(std::move(ex.perimeters), object, shift);
        queue.emplace_back_bucket(std::move(ex.support), object, shift);
    }

    std::vector<LinesWithID> bands;
    std::vector<float> heights;
    while (!queue.empty()) {
        bands.push_back(queue.getCurLines());
        heights.push_back(queue.getCurrBottomZ());
    }
    // One slot per band: the lowest conflicting band wins whatever the scheduling.
    std::vector<std::optional<ConflictComputeResult>> found(bands.size());
    parallel_for(size_t(0), bands.size(), [&](size_t i) { found[i] = find_inter_of_lines(bands[i]); });

    for (size_t i = 0; i < found.size(); ++i) {
        if (!found[i])
            continue;
        const void *obj1 = found[i]->obj1, *obj2 = found[i]->obj2;
        auto name_of = [](const void *obj) {
            const auto *object = static_cast<const PrintObject *>(obj);
            return object->model_object() != nullptr ? object->model_object()->name : std::string();
        };
        ConflictResult result;
        result._height = double(heights[i]);
        result.layer = -1;
        if (wipe_tower != nullptr && (obj1 == wipe_tower || obj2 == wipe_tower)) {
            const void *object = obj1 == wipe_tower ? obj2 : obj1;
            result._objName1 = "WipeTower";
            result._objName2 = name_of(object);
            result._obj1 = nullptr;
            result._obj2 = object;
        } else {
            result._objName1 = name_of(obj1);
            result._objName2 = name_of(obj2);
            result._obj1 = obj1;
            result._obj2 = obj2;
        }
        return result;
    }
    return std::nullopt;
}

} // namespace Kerfa
