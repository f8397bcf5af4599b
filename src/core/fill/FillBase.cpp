#include "core/fill/FillBase.hpp"

#include <array>
#include <cmath>

#include <boost/log/trivial.hpp>

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/fill/Fill3DHoneycomb.hpp"
#include "core/fill/FillAdaptive.hpp"
#include "core/fill/FillConcentric.hpp"
#include "core/fill/FillConcentricInternal.hpp"
#include "core/fill/FillCrossHatch.hpp"
#include "core/fill/FillGyroid.hpp"
#include "core/fill/FillHoneycomb.hpp"
#include "core/fill/FillLightning.hpp"
#include "core/fill/FillLine.hpp"
#include "core/fill/FillPlanePath.hpp"
#include "core/fill/FillRectilinear.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

namespace Kerfa {

namespace {

using FillMaker = Fill *(*)();
template<class T> Fill *make_fill() { return new T(); }

struct PatternEntry
{
    const char *name;   // for messages only; the key map is the configuration's
    FillMaker make;     // null: the filler is not part of this build
};

// Indexed by pattern value; constant-initialised, so no thread ever sees it half built.
constexpr std::array<PatternEntry, 25> pattern_table {{
    { "concentric", &make_fill<FillConcentric> },
    { "zig-zag", &make_fill<FillRectilinear> },
    { "grid", &make_fill<FillGrid> },
    { "2dlattice", &make_fill<Fill2DLattice> },
    { "line", &make_fill<FillLine> },
    { "cubic", &make_fill<FillCubic> },
    { "triangles", &make_fill<FillTriangles> },
    { "tri-hexagon", &make_fill<FillStars> },
    { "gyroid", &make_fill<FillGyroid> },
    { "honeycomb", &make_fill<FillHoneycomb> },
    { "adaptivecubic", &make_fill<FillAdaptive::Filler> },
    { "monotonic", &make_fill<FillMonotonic> },
    { "monotonicline", &make_fill<FillMonotonicLines> },
    { "alignedrectilinear", &make_fill<FillAlignedRectilinear> },
    { "3dhoneycomb", &make_fill<Fill3DHoneycomb> },
    { "hilbertcurve", &make_fill<FillHilbertCurve> },
    { "archimedeanchords", &make_fill<FillArchimedeanChords> },
    { "octagramspiral", &make_fill<FillOctagramSpiral> },
    { "supportcubic", &make_fill<FillAdaptive::Filler> },
    { "support base", &make_fill<FillSupportBase> },
    { "concentric internal", &make_fill<FillConcentricInternal> },
    { "lightning", &make_fill<FillLightning::Filler> },
    { "crosshatch", &make_fill<FillCrossHatch> },
    { "crosszag", &make_fill<FillCrossZag> },
    { "quartercubic", &make_fill<FillQuarterCubic> },
}};

// Built on first use (thread-safe static); every filler answers false today,
// but the table follows whatever the classes say.
const std::array<bool, 25> &bridge_flow_table()
{
    static const std::array<bool, 25> table = [] {
        std::array<bool, 25> t {};
        for (size_t i = 0; i < t.size(); ++i)
            if (pattern_table[i].make) {
                std::unique_ptr<Fill> f(pattern_table[i].make());
                t[i] = f->use_bridge_flow();
            }
        return t;
    }();
    return table;
}

// Fills the table before any slicing thread runs.
[[maybe_unused]] const bool bridge_flow_table_ready = Fill::use_bridge_flow(ipGrid) || true;

} // namespace

Fill *Fill::new_from_type(InfillPattern type)
{
    const int value = int(type);
    if (value < 0 || value >= int(pattern_table.size()))
        throw InvalidArgument("unknown type");
    const PatternEntry &entry = pattern_table[size_t(value)];
    if (!entry.make)
        throw InvalidArgument(std::string("Infill pattern \"") + entry.name + "\" (" + std::to_string(value) +
                              ") has no filler in this build");
    return entry.make();
}

Fill *Fill::new_from_type(const std::string &name)
{
    const t_config_enum_values &keys = ConfigOptionEnum<InfillPattern>::get_enum_values();
    auto it = keys.find(name);
    return it == keys.end() ? nullptr : new_from_type(InfillPattern(it->second));
}

bool Fill::use_bridge_flow(InfillPattern type)
{
    return bridge_flow_table()[size_t(type)];
}

Polylines Fill::fill_surface(const Surface *surface, const FillParams &params)
{
    Polylines out;
    const float delta = float((overlap - 0.5 * spacing) / SCALING_FACTOR);
    for (ExPolygon &expoly : offset_ex(surface->expolygon, delta, ClipperLib::jtMiter, 3.))
        _fill_surface_single(params, surface->thickness_layers, _infill_direction(surface), std::move(expoly), out);
    return out;
}

ThickPolylines Fill::fill_surface_arachne(const Surface *surface, const FillParams &params)
{
    ThickPolylines out;
    const float delta = float((overlap - 0.5 * spacing) / SCALING_FACTOR);
    for (ExPolygon &expoly : offset_ex(surface->expolygon, delta, ClipperLib::jtMiter, 3.))
        _fill_surface_single(params, surface->thickness_layers, _infill_direction(surface), std::move(expoly), out);
    return out;
}

void Fill::fill_surface_extrusion(const Surface *surface, const FillParams &params, ExtrusionEntitiesPtr &out)
{
    Polylines polylines;
    ThickPolylines thick_polylines;
    try {
        if (params.use_arachne)
            thick_polylines = fill_surface_arachne(surface, params);
        else
            polylines = fill_surface(surface, params);
    } catch (const InfillFailedException &) {
        // Only this area stays unfilled.
        polylines.clear();
        thick_polylines.clear();
    }
    if (polylines.empty() && thick_polylines.empty())
        return;

    double mm3_per_mm = params.flow.mm3_per_mm();
    float width = params.flow.width();
    if (!params.internal_flow) {
        const Flow new_flow = params.flow.with_spacing(float(spacing));
        mm3_per_mm = new_flow.mm3_per_mm();
        width = new_flow.width();
    }

    auto *collection = new ExtrusionEntityCollection();
    out.push_back(collection);
    collection->no_sort = no_sort();

    const size_t first_new = collection->entities.size();
    if (params.use_arachne)
        gap_fill_extrusions_append(thick_polylines, params.extrusion_role, params.flow.with_spacing(float(spacing)),
                                   collection->entities);
    else
        extrusion_entities_append_paths(collection->entities, std::move(polylines), params.extrusion_role, mm3_per_mm,
                                        width, params.flow.height(), true);
    if (!params.reversible)
        for (size_t i = first_new; i < collection->entities.size(); ++i)
            collection->entities[i]->set_reverse();

    _create_gap_fill(surface, params, collection);
}

void Fill::_create_gap_fill(const Surface *surface, const FillParams &params, ExtrusionEntityCollection *collection)
{
    if (!object_config)
        return;
    const GapFillTarget target = object_config->gap_fill_target.value;
    if (target == gftNowhere || (target == gftTopBottom && surface->surface_type == SurfaceType::InternalSolid))
        return;

    if (no_overlap_areas.empty())
        return;
    Polygons covered;
    collection->polygons_covered_by_spacing(covered, 10.f);
    const Polygons covered_union = union_(covered);
    const ExPolygons gap_area = union_ex(diff_ex(no_overlap_areas, covered_union));
    if (gap_area.empty() || params.density < 1.f)
        return;

    const double s = double(coord_t(params.flow.spacing() / SCALING_FACTOR));
    const double min = 0.2 * s * 0.6;
    const double max = 2. * s;
    ExPolygons gaps = diff_ex(offset2_ex(gap_area, -float(min / 2.), float(min / 2.)),
                              offset2_ex(gap_area, -float(max / 2.), float(max / 2. + 10.)));

    Points firsts;
    firsts.reserve(gaps.size());
    for (const ExPolygon &gap : gaps)
        firsts.push_back(gap.contour.points.front());
    ThickPolylines thick;
    for (size_t idx : chain_points(firsts)) {
        ExPolygon gap = std::move(gaps[idx]);
        gap.douglas_peucker(0.0125 / SCALING_FACTOR * 0.1);
        gap.medial_axis(min, max, &thick);
    }
    if (thick.empty())
        return;
    if (!is_overhang_role(params.extrusion_role) && params.region_config) {
        const double threshold = params.region_config->filter_out_gap_fill.value / SCALING_FACTOR;
        ThickPolylines kept;
        for (ThickPolyline &tp : thick)
            if (!(tp.length() < threshold))
                kept.push_back(std::move(tp));
        thick = std::move(kept);
    }
    gap_fill_extrusions_append(thick, ExtrusionRole::GapInfill, params.flow, collection->entities);
}

InfillDirection Fill::_infill_direction(const Surface *surface) const
{
    float out_angle = angle;
    if (out_angle == ANGLE_UNDEFINED) {
        BOOST_LOG_TRIVIAL(warning) << "Using undefined infill angle";
        out_angle = 0.f;
    }

    Point ref;
    if (bounding_box.defined && bounding_box.min.x() < bounding_box.max.x() && bounding_box.min.y() < bounding_box.max.y())
        ref = bounding_box.center();
    else
        ref = get_extents(surface->expolygon.contour).center();

    if (surface->bridge_angle >= 0.)
        out_angle = float(surface->bridge_angle);
    else if (layer_id != LAYER_UNSET)
        out_angle += _layer_angle(surface->thickness_layers == 0 ? 0 : layer_id / surface->thickness_layers);

    out_angle += float(M_PI / 2.);
    return { out_angle, ref };
}

int64_t Fill::_adjust_solid_spacing(int64_t width, int64_t distance)
{
    const double w = double(width) - 0.0001;
    const double d = double(distance);
    const int64_t n = int64_t(w / d);
    const double new_distance = n == 0 ? d : double(int64_t(w / double(n)));
    const double factor = new_distance / d;
    if (factor > 1.2)
        return int64_t(std::floor(d * 1.2 + 0.5));
    return int64_t(new_distance);
}

void extrusion_entities_append_paths(ExtrusionEntitiesPtr &out, Polylines &&polylines, ExtrusionRole role,
                                     double mm3_per_mm, float width, float height, bool can_reverse)
{
    out.reserve(out.size() + polylines.size());
    for (Polyline &polyline : polylines) {
        if (polyline.size() < 2)
            continue;
        ExtrusionPath attributes(role, mm3_per_mm, width, height, can_reverse);
        if (can_reverse)
            out.push_back(new ExtrusionPath(std::move(polyline), attributes));
        else
            out.push_back(new ExtrusionPathOriented(ExtrusionPath(std::move(polyline), attributes)));
    }
    polylines.clear();
}

} // namespace Kerfa
