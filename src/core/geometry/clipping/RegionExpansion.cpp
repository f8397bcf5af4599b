#include "core/geometry/clipping/RegionExpansion.hpp"

#include "core/Exception.hpp"
#include "core/geometry/index/AABBTreeIndirect.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/clipping/ClipperZ.hpp"
#include "core/geometry/clipping/ClipperZUtils.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

namespace Kerfa::Algorithm {

using ClipperZUtils::ZPath;
using ClipperZUtils::ZPaths;
using ClipperZUtils::ZPoint;

namespace {

using ExPolygonsTree = AABBTreeIndirect::Tree<2, int64_t>;

// One box per ExPolygon (its contour's, grown by the geometry epsilon).
ExPolygonsTree build_aabb_tree_over_expolygons(const ExPolygons &expolygons)
{
    std::vector<AABBTreeIndirect::BoundingBoxWrapper> boxes;
    boxes.reserve(expolygons.size());
    for (size_t i = 0; i < expolygons.size(); ++i)
        boxes.emplace_back(i, get_extents(expolygons[i].contour));
    ExPolygonsTree tree;
    tree.build(std::move(boxes));
    return tree;
}

// Index of the first ExPolygon in tree order containing the point (its
// outline counts as inside), or -1.
int sample_in_expolygons(const ExPolygonsTree &tree, const ExPolygons &expolygons, const Point &point)
{
    if (tree.empty())
        return -1;
    const ExPolygonsTree::VectorType p(point.x(), point.y());
    int                              found = -1;
    auto walk = [&](auto &&self, size_t idx) -> bool {
        const ExPolygonsTree::Node &node = tree.node(idx);
        if (!node.is_valid() || !node.bbox.contains(p))
            return false;
        if (node.is_leaf()) {
            if (expolygons[node.idx].contains(point, true)) {
                found = int(node.idx);
                return true;
            }
            return false;
        }
        return self(self, ExPolygonsTree::left_child_idx(idx)) || self(self, ExPolygonsTree::right_child_idx(idx));
    };
    walk(walk, 0);
    return found;
}

bool same_xy(const ZPoint &a, const ZPoint &b) { return a.x() == b.x() && a.y() == b.y(); }

// Where each source loop was opened: the inside piece holding it comes out of
// the clipping as two pieces, glued back here.
struct Seam
{
    coord_t x, y, z;
    int64_t slot = -1; // the first piece met at this seam
};

auto seam_key(const Seam &s) { return std::tie(s.x, s.y, s.z); }

void stitch_seams(ZPaths &paths, std::vector<Seam> &seams)
{
    auto find = [&seams](const ZPoint &p) -> Seam * {
        const Seam probe { p.x(), p.y(), p.z() };
        auto it = std::lower_bound(seams.begin(), seams.end(), probe, [](const Seam &l, const Seam &r) { return seam_key(l) < seam_key(r); });
        return it != seams.end() && seam_key(*it) == seam_key(probe) ? &*it : nullptr;
    };
    for (size_t i = 0; i < paths.size();) {
        ZPath &path = paths[i];
        if (path.size() < 2 || same_xy(path.front(), path.back())) {
            ++i;
            continue;
        }
        Seam      *seam     = find(path.front());
        const bool l_starts = seam != nullptr;
        if (seam == nullptr)
            seam = find(path.back());
        if (seam == nullptr) {
            ++i;
            continue;
        }
        if (seam->slot < 0) {
            seam->slot = int64_t(i);
            ++i;
            continue;
        }
        // Paths before i stay where they are, so the slot is still valid.
        ZPath     &first    = paths[size_t(seam->slot)];
        const ZPoint at(seam->x, seam->y, seam->z);
        const bool p_starts = first.front() == at;
        if (p_starts && l_starts)
            std::reverse(first.begin(), first.end());
        else if (p_starts)
            std::swap(first, path);
        else if (!l_starts)
            std::reverse(path.begin(), path.end());
        first.insert(first.end(), path.begin(), path.end());
        if (i + 1 == paths.size()) {
            paths.pop_back();
            break;
        }
        path = std::move(paths.back());
        paths.pop_back();
    }
}

} // namespace

RegionExpansionParameters RegionExpansionParameters::build(float expansion, float step, size_t max_steps)
{
    if (!(expansion > 0.f) || !(step > 0.f) || !std::isfinite(expansion) || !std::isfinite(step))
        throw InvalidArgument("Region expansion needs a positive expansion and step (got " + std::to_string(expansion) + " and " +
                              std::to_string(step) + ")");
    RegionExpansionParameters out;
    out.seed_offset  = std::min(0.25f * expansion, float(0.05 / SCALING_FACTOR));
    const float rest = expansion - out.seed_offset;
    size_t      n    = size_t(std::ceil(rest / step));
    if (max_steps != 0)
        n = std::min(n, max_steps);
    n              = std::max<size_t>(n, 1);
    out.first_step = rest / float(n);
    if (n > 1 && 0.25 * double(out.first_step) < double(out.seed_offset)) {
        n              = size_t(std::max(1., std::floor(double(rest) / (4. * double(out.seed_offset)))));
        out.first_step = rest / float(n);
    }
    if (0.25 * double(out.first_step) < double(out.seed_offset) || n == 1) {
        out.seed_offset = 0.2f * expansion;
        out.first_step  = 0.8f * expansion;
    }
    out.later_step      = out.first_step;
    out.num_later_steps = n - 1;
    out.arc_tolerance   = 0.1 / SCALING_FACTOR;
    out.min_edge_length = double(out.later_step) * 0.005;
    out.max_reach       = float(double(std::fma(float(n), out.first_step, out.seed_offset)) * 1.1);
    return out;
}

WaveSeeds wave_seeds(const ExPolygons &src, const ExPolygons &boundary, float seed_offset, bool sorted)
{
    WaveSeeds out;
    if (src.empty() || boundary.empty())
        return out;

    ClipperZUtils::ClipperZIntersectionVisitor::Intersections intersections;
    ClipperZUtils::ClipperZIntersectionVisitor                visitor(intersections);
    ClipperLib_Z::Clipper                                     zclipper;
    zclipper.ZFillFunction(visitor.clipper_callback());

    // Tags: boundary i is i + 1, source j is B + j.
    coord_t tag = 1;
    zclipper.AddPaths(ClipperZUtils::expolygons_to_zpaths<false>(boundary, tag), ClipperLib_Z::ptClip, true);
    const coord_t boundary_end = tag;
    const coord_t source_end   = boundary_end + coord_t(src.size());

    // Each outline offset alone (contours grow, holes shrink), opened at its
    // first point.
    std::vector<Seam> seams;
    for (size_t j = 0; j < src.size(); ++j) {
        const coord_t z = boundary_end + coord_t(j);
        ClipperUtils::ExPolygonProvider outlines(src[j]);
        for (const Points &outline : outlines) {
            const ClipperLib::Paths grown = raw_offset(ClipperUtils::SinglePathProvider(outline), seed_offset, ClipperLib::jtSquare, 2.,
                                                       ClipperLib::etClosedPolygon, double(seed_offset) * 0.005);
            for (const Points &loop : grown) {
                const ZPath zloop = ClipperZUtils::to_zpath<true>(loop, z);
                if (zloop.empty())
                    continue;
                seams.push_back({ zloop.front().x(), zloop.front().y(), z });
                zclipper.AddPath(zloop, ClipperLib_Z::ptSubject, false);
            }
        }
    }
    std::sort(seams.begin(), seams.end(), [](const Seam &l, const Seam &r) { return seam_key(l) < seam_key(r); });

    ClipperLib_Z::PolyTree tree;
    zclipper.Execute(ClipperLib_Z::ctIntersection, tree, ClipperLib_Z::pftNonZero, ClipperLib_Z::pftNonZero);
    ZPaths pieces;
    ClipperLib_Z::PolyTreeToPaths(tree, pieces);
    tree.Clear();
    stitch_seams(pieces, seams);

    auto is_source = [&](coord_t t) { return t >= boundary_end && t < source_end; };
    // A crossing of a source with a boundary names both.
    auto attribute = [&](coord_t t, WaveSeed &seed) {
        if (t >= 0 || size_t(-(t + 1)) >= intersections.size())
            return false;
        const auto [lo, hi] = intersections[size_t(-(t + 1))];
        if (lo < 1 || lo >= boundary_end || !is_source(hi))
            return false;
        seed.src      = uint32_t(hi - boundary_end);
        seed.boundary = uint32_t(lo - 1);
        return true;
    };
    std::optional<ExPolygonsTree> boundary_tree;
    out.reserve(pieces.size());
    for (const ZPath &piece : pieces) {
        if (piece.empty())
            continue;
        WaveSeed seed;
        if (!attribute(piece.front().z(), seed) && !attribute(piece.back().z(), seed)) {
            // A whole loop inside one boundary region.
            if (!boundary_tree)
                boundary_tree = build_aabb_tree_over_expolygons(boundary);
            const int b = sample_in_expolygons(*boundary_tree, boundary, Point(piece.front().x(), piece.front().y()));
            if (b < 0)
                continue;
            // The first point may have taken a boundary vertex's tag where it
            // lies exactly on one; the source is then read off another point.
            auto it = std::find_if(piece.begin(), piece.end(), [&](const ZPoint &p) { return is_source(p.z()); });
            if (it == piece.end())
                continue;
            seed.boundary = uint32_t(b);
            seed.src      = uint32_t(it->z() - boundary_end);
        }
        seed.path = ClipperZUtils::from_zpath<false>(piece);
        out.push_back(std::move(seed));
    }
    if (sorted)
        std::sort(out.begin(), out.end(), lower_by_boundary_and_src);
    return out;
}

std::vector<RegionExpansion> propagate_waves(const WaveSeeds &seeds, const ExPolygons &boundary, const RegionExpansionParameters &params)
{
    std::vector<RegionExpansion> out;
    for (auto it = seeds.begin(); it != seeds.end();) {
        auto end = std::find_if(it, seeds.end(), [&](const WaveSeed &s) { return s.boundary != it->boundary || s.src != it->src; });
        if (it->boundary >= boundary.size()) {
            it = end;
            continue;
        }
        BoundingBox reach;
        for (auto s = it; s != end; ++s)
            for (const Point &p : s->path)
                reach.merge(p);
        reach.offset(double(params.max_reach));
        const Polygons clip = ClipperUtils::clip_clipper_polygons_with_subject_bbox(boundary[it->boundary], reach, false);

        ClipperLib::Paths gathered;
        for (auto s = it; s != end; ++s) {
            if (s->path.empty())
                continue;
            const bool        closed = s->path.size() > 1 && s->path.front() == s->path.back();
            ClipperLib::Paths grown  = raw_offset(ClipperUtils::SinglePathProvider(s->path), params.first_step, ClipperLib::jtRound,
                                                  params.arc_tolerance, closed ? ClipperLib::etClosedLine : ClipperLib::etOpenRound,
                                                  params.min_edge_length);
            append(gathered, std::move(grown));
        }
        ClipperLib::Paths wave = clipper_do(ClipperLib::ctIntersection, gathered, ClipperUtils::PolygonsProvider(clip), ClipperLib::pftPositive);
        for (uint64_t k = 0; k < params.num_later_steps && !wave.empty(); ++k) {
            // Each path alone; holes are offset the other way round and keep
            // their clockwise turn.
            gathered = raw_offset(wave, params.later_step, ClipperLib::jtRound, params.arc_tolerance, ClipperLib::etClosedPolygon,
                                  params.min_edge_length);
            wave     = clipper_do(ClipperLib::ctIntersection, gathered, ClipperUtils::PolygonsProvider(clip), ClipperLib::pftPositive);
        }
        for (Points &path : wave)
            out.push_back({ Polygon(std::move(path)), it->src, it->boundary });
        it = end;
    }
    return out;
}

std::vector<RegionExpansion> propagate_waves(const ExPolygons &src, const ExPolygons &boundary, const RegionExpansionParameters &params)
{
    return propagate_waves(wave_seeds(src, boundary, params.seed_offset, true), boundary, params);
}

std::vector<RegionExpansion> propagate_waves(const ExPolygons &src, const ExPolygons &boundary, float expansion, float step,
                                             size_t max_steps)
{
    if (!(expansion > 0.f))
        return {};
    return propagate_waves(src, boundary, RegionExpansionParameters::build(expansion, step, max_steps));
}

std::vector<RegionExpansionEx> propagate_waves_ex(const WaveSeeds &seeds, const ExPolygons &boundary,
                                                  const RegionExpansionParameters &params)
{
    std::vector<RegionExpansion>   expansions = propagate_waves(seeds, boundary, params);
    std::vector<RegionExpansionEx> out;
    for (auto it = expansions.begin(); it != expansions.end();) {
        auto end = std::find_if(it, expansions.end(), [&](const RegionExpansion &e) {
            return e.boundary_id != it->boundary_id || e.src_id != it->src_id;
        });
        if (end - it == 1) {
            out.push_back({ ExPolygon(std::move(it->polygon)), it->src_id, it->boundary_id });
        } else {
            Polygons polygons;
            polygons.reserve(size_t(end - it));
            for (auto e = it; e != end; ++e)
                polygons.push_back(std::move(e->polygon));
            for (ExPolygon &expoly : union_ex(polygons, ClipperLib::pftNonZero))
                out.push_back({ std::move(expoly), it->src_id, it->boundary_id });
        }
        it = end;
    }
    return out;
}

std::vector<RegionExpansionEx> propagate_waves_ex(const ExPolygons &src, const ExPolygons &boundary, float expansion, float step,
                                                  size_t max_steps)
{
    if (!(expansion > 0.f))
        return {};
    const RegionExpansionParameters params = RegionExpansionParameters::build(expansion, step, max_steps);
    return propagate_waves_ex(wave_seeds(src, boundary, params.seed_offset, true), boundary, params);
}

std::vector<Polygons> expand_expolygons(const ExPolygons &src, const ExPolygons &boundary, float expansion, float step, size_t max_steps)
{
    std::vector<Polygons> out(src.size());
    for (RegionExpansion &e : propagate_waves(src, boundary, expansion, step, max_steps))
        if (e.src_id < out.size())
            out[e.src_id].push_back(std::move(e.polygon));
    return out;
}

ExPolygons merge_expansions_into_expolygons(ExPolygons &&src, std::vector<RegionExpansion> &&expansions)
{
    std::sort(expansions.begin(), expansions.end(), [](const RegionExpansion &l, const RegionExpansion &r) { return l.src_id < r.src_id; });
    ExPolygons out;
    out.reserve(src.size());
    size_t next = 0; // first source not yet handled
    for (auto it = expansions.begin(); it != expansions.end();) {
        const uint32_t s   = it->src_id;
        auto           end = std::find_if(it, expansions.end(), [s](const RegionExpansion &e) { return e.src_id != s; });
        if (s >= src.size())
            break; // sorted: every later one names no source either
        for (; next < s; ++next)
            out.push_back(std::move(src[next]));

        ExPolygon &source = src[s];
        const std::optional<Point> anchor =
            source.contour.points.empty() ? std::nullopt : std::optional<Point>(source.contour.points.front());
        Polygons gathered;
        gathered.reserve(size_t(end - it) + 1 + source.holes.size());
        for (auto e = it; e != end; ++e)
            gathered.push_back(e->polygon);
        gathered.push_back(std::move(source.contour));
        for (Polygon &hole : source.holes)
            gathered.push_back(std::move(hole));
        ExPolygons merged = offset_ex(gathered, 10.f, ClipperLib::jtMiter, 3.);
        if (merged.size() == 1) {
            out.push_back(std::move(merged.front()));
        } else if (merged.size() > 1 && anchor) {
            const int i = sample_in_expolygons(build_aabb_tree_over_expolygons(merged), merged, *anchor);
            if (i >= 0)
                out.push_back(std::move(merged[size_t(i)]));
        }
        next = size_t(s) + 1;
        it   = end;
    }
    for (; next < src.size(); ++next)
        out.push_back(std::move(src[next]));
    return out;
}

ExPolygons expand_merge_expolygons(ExPolygons &&src, const ExPolygons &boundary, const RegionExpansionParameters &params)
{
    std::vector<RegionExpansion> expansions = propagate_waves(src, boundary, params);
    return merge_expansions_into_expolygons(std::move(src), std::move(expansions));
}

} // namespace Kerfa::Algorithm
