// Lowers the extrusion rate of support paths where they pass over a thinner
// contact layer below: the paths are cut by the overlapping layers, each piece
// gets the height left between the two print heights, and the pieces are
// chained back in the order of the source paths.

#include "core/support/SupportCommon.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/index/ClosestPointInRadiusLookup.hpp"

#include <memory>

namespace Kerfa {

namespace {

struct ExtrusionPathFragment
{
    Polylines polylines;
    double    mm3_per_mm { 0 };
    float     width { 0 };
    float     height { 0 };
};

struct ExtrusionPathFragmentEnd
{
    size_t layer_idx { 0 };
    size_t polyline_idx { 0 };
    bool   is_start { true };
    bool operator==(const ExtrusionPathFragmentEnd &) const = default;
};

struct ExtrusionPathFragmentEndPointAccessor
{
    const std::vector<ExtrusionPathFragment> *fragments { nullptr };
    const Point *operator()(const ExtrusionPathFragmentEnd &end) const
    {
        const Polyline &pl = (*fragments)[end.layer_idx].polylines[end.polyline_idx];
        if (pl.points.empty())
            return nullptr;
        return end.is_start ? &pl.points.front() : &pl.points.back();
    }
};

} // namespace

void modulate_extrusion_by_overlapping_layers(ExtrusionEntitiesPtr &extrusions, const SupportGeneratorLayer &this_layer,
                                              const SupportGeneratorLayersPtr &overlapping_layers)
{
    if (overlapping_layers.empty() || extrusions.empty())
        return;
    // Loops, multi-paths and unsorted collections keep their shape: only lists
    // of plain paths can be cut and re-chained.
    for (const ExtrusionEntity *e : extrusions)
        if (dynamic_cast<const ExtrusionPath *>(e) == nullptr)
            return;
    const auto &tmpl = *static_cast<const ExtrusionPath *>(extrusions.front());
    const ExtrusionRole role = tmpl.role();
    const size_t n = overlapping_layers.size();
    std::vector<ExtrusionPathFragment> fragments(n + 1);
    for (ExtrusionPathFragment &f : fragments) {
        f.mm3_per_mm = tmpl.mm3_per_mm;
        f.width      = tmpl.width;
        f.height     = tmpl.height;
    }
    const float width = tmpl.width;
    std::vector<std::pair<Point, Point>> path_ends;
    path_ends.reserve(extrusions.size());
    for (ExtrusionEntity *e : extrusions) {
        auto *path = static_cast<ExtrusionPath *>(e);
        if (!path->polyline.points.empty())
            path_ends.emplace_back(path->polyline.points.front(), path->polyline.points.back());
        else
            path_ends.emplace_back(Point(), Point());
        fragments[n].polylines.emplace_back(std::move(path->polyline));
        delete e;
    }
    extrusions.clear();

    for (size_t i = n; i-- > 0;) {
        const SupportGeneratorLayer &overlap = *overlapping_layers[i];
        const Polygons trimming = offset(union_ex(overlap.polygons, ClipperLib::pftNonZero), float(0.5 * scale_(double(width))),
                                         ClipperLib::jtMiter, 3.);
        fragments[i].polylines = intersection_pl(fragments[n].polylines, trimming);
        fragments[n].polylines = diff_pl(fragments[n].polylines, trimming);
        fragments[i].height = float(this_layer.print_z - overlap.print_z);
        const float h = fragments[i].height;
        fragments[i].mm3_per_mm =
            Flow(fragments[i].width, h, Flow::rounded_rectangle_extrusion_spacing(fragments[i].width, h), -1.f, false).mm3_per_mm();
    }

    ClosestPointInRadiusLookup<ExtrusionPathFragmentEnd, ExtrusionPathFragmentEndPointAccessor> lookup(
        7., ExtrusionPathFragmentEndPointAccessor { &fragments });
    size_t n_ends = 0;
    for (size_t i = 0; i <= n; ++i)
        for (size_t j = 0; j < fragments[i].polylines.size(); ++j)
            if (fragments[i].polylines[j].points.size() >= 2) {
                lookup.insert(ExtrusionPathFragmentEnd { i, j, true });
                lookup.insert(ExtrusionPathFragmentEnd { i, j, false });
                n_ends += 2;
            }

    for (const auto &[first, last] : path_ends) {
        if (n_ends == 0)
            break;
        Point current = first;
        ExtrusionPaths multi;
        for (;;) {
            const auto [found, d2] = lookup.find(current);
            if (found == nullptr)
                break;
            const ExtrusionPathFragmentEnd end = *found;
            ExtrusionPathFragment &frag = fragments[end.layer_idx];
            Polyline &piece = frag.polylines[end.polyline_idx];
            if (multi.empty() || multi.back().height != frag.height || multi.back().mm3_per_mm != frag.mm3_per_mm)
                multi.emplace_back(role, frag.mm3_per_mm, frag.width, frag.height);
            if (!end.is_start)
                piece.reverse();
            piece.points.front() = current;
            Polyline &target = multi.back().polyline;
            if (!target.points.empty())
                target.points.pop_back();
            target.append(std::move(piece));
            piece.points.clear();
            n_ends -= 2;
            current = target.points.back();
            if (current == last)
                break;
        }
        if (multi.size() == 1)
            extrusions.push_back(new ExtrusionPath(std::move(multi.front())));
        else if (!multi.empty())
            extrusions.push_back(new ExtrusionMultiPath(std::move(multi)));
    }

    for (ExtrusionPathFragment &f : fragments)
        extrusion_entities_append_paths(extrusions, std::move(f.polylines), role, f.mm3_per_mm, f.width, f.height, true);
}

} // namespace Kerfa
