// Ironing passes of a layer: which regions and areas get them, with what
// spacing, inset and extrusion values, and how regions are grouped.

#include "LayerFillFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Flow.hpp"

#include <cmath>
#include <string>

using namespace FillTest;

namespace {

std::vector<const ExtrusionPath *> ironing_paths(const LayerRegion &region)
{
    std::vector<const ExtrusionPath *> out;
    for (const ExtrusionEntity *entity : region.fills.entities) {
        const auto *collection = dynamic_cast<const ExtrusionEntityCollection *>(entity);
        if (collection == nullptr || collection->role() != ExtrusionRole::Ironing)
            continue;
        EXPECT_TRUE(collection->no_sort) << "passes are printed in the order the filler made them";
        for (const ExtrusionEntity *e : collection->entities)
            if (const auto *p = dynamic_cast<const ExtrusionPath *>(e))
                out.push_back(p);
    }
    return out;
}

std::vector<const ExtrusionPath *> ironing_paths(const Layer &layer)
{
    std::vector<const ExtrusionPath *> out;
    for (const LayerRegion *region : layer.regions()) {
        const auto sub = ironing_paths(*region);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

double length_mm(const std::vector<const ExtrusionPath *> &paths)
{
    double len = 0.;
    for (const ExtrusionPath *p : paths)
        len += p->polyline.length() * SCALING_FACTOR;
    return len;
}

// The area the passes cover: their length times the line spacing (mm²).
double ironed_area(const std::vector<const ExtrusionPath *> &paths, double spacing) { return length_mm(paths) * spacing; }

bool all_inside(const std::vector<const ExtrusionPath *> &paths, const ExPolygon &area, double tolerance_mm)
{
    const ExPolygons grown = offset_ex(area, float(scale_(tolerance_mm)));
    for (const ExtrusionPath *p : paths)
        for (const Point &pt : p->polyline.points)
            if (std::none_of(grown.begin(), grown.end(), [&](const ExPolygon &e) { return e.contains(pt); }))
                return false;
    return true;
}

// Direction (degrees, 0..180) of the longest segment of the paths.
double main_direction(const std::vector<const ExtrusionPath *> &paths)
{
    double best = -1., dir = 0.;
    for (const ExtrusionPath *p : paths)
        for (size_t i = 1; i < p->polyline.points.size(); ++i) {
            const Vec2d d = (p->polyline.points[i] - p->polyline.points[i - 1]).cast<double>();
            if (d.norm() > best) {
                best = d.norm();
                dir = std::fmod(std::atan2(d.y(), d.x()) * 180. / M_PI + 360., 180.);
            }
        }
    return dir;
}

// A two-layer object of one 10 mm square region; `edit` sets the region up.
struct IroningFixture : LayerFillFixture
{
    Layer *lower = nullptr;
    Layer *upper = nullptr;

    template<class Edit> explicit IroningFixture(Edit &&edit)
    {
        add_plain_region(edit);
        lower = add_layer(0.2);
        upper = add_layer(0.4);
        for (Layer *layer : { lower, upper }) {
            set_slices(layer->get_region(0), { square_mm(0, 0, 10) }, SurfaceType::Top);
            layer->make_slices();
        }
    }
};

} // namespace

// Each ironing type picks its own regions and areas; the passes stay half a
// nozzle inside the layer's outline.
TEST(LayerIroning, EachTypeIronsItsOwnAreas)
{
    const double inner = 9.6 * 9.6; // the 10 mm square less the 0.2 mm inset
    struct Case
    {
        const char *what;
        IroningType type;
        int top_shells;
        SurfaceType slice;
        std::vector<Surface> fill_surfaces;
        float density;
        double want_lower, want_upper; // mm² ironed
    };
    const Case cases[] = {
        { "no ironing", itNone, 3, SurfaceType::Top, {}, 20.f, 0., 0. },
        { "top: every top surface", itTopSurfaces, 3, SurfaceType::Top, {}, 20.f, inner, inner },
        { "top without top shells", itTopSurfaces, 0, SurfaceType::Top, {}, 20.f, 0., 0. },
        { "top: no top surface, nothing", itTopSurfaces, 3, SurfaceType::Internal, {}, 20.f, 0., 0. },
        { "topmost: only the last layer", itTopmost, 3, SurfaceType::Top, {}, 20.f, 0., inner },
        { "solid: nothing sparse inside, the whole slice", itAllSolid, 3, SurfaceType::Internal,
          { surface(SurfaceType::InternalSolid, square_mm(0, 0, 10)) }, 20.f, inner, inner },
        { "solid: the internal solid part beside sparse infill", itAllSolid, 3, SurfaceType::Internal,
          { surface(SurfaceType::InternalSolid, square_mm(0, 0, 5, 10)), surface(SurfaceType::Internal, square_mm(5, 0, 5, 10)) },
          20.f, 4.8 * 9.6, 4.8 * 9.6 },
        { "solid: dense infill counts as solid", itAllSolid, 3, SurfaceType::Internal,
          { surface(SurfaceType::InternalSolid, square_mm(0, 0, 5, 10)), surface(SurfaceType::Internal, square_mm(5, 0, 5, 10)) },
          100.f, inner, inner },
        { "solid: a void inside stops that even when dense", itAllSolid, 3, SurfaceType::Internal,
          { surface(SurfaceType::InternalVoid, square_mm(5, 0, 5, 10)) }, 100.f, 0., 0. },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IroningFixture f([&c](PrintRegionConfig &cfg) {
            cfg.ironing_type.value = c.type;
            cfg.top_shell_layers.value = c.top_shells;
            cfg.sparse_infill_density.value = c.density;
        });
        for (Layer *layer : { f.lower, f.upper }) {
            set_slices(layer->get_region(0), { square_mm(0, 0, 10) }, c.slice);
            for (const Surface &s : c.fill_surfaces)
                add_fill(layer, 0, s);
            layer->make_ironing();
        }
        const double spacing = 0.1;
        for (const auto &[layer, want] : { std::pair{ f.lower, c.want_lower }, std::pair{ f.upper, c.want_upper } }) {
            const auto paths = ironing_paths(*layer);
            if (want == 0.) {
                EXPECT_TRUE(layer->get_region(0)->fills.empty()) << "no collection at all on layer " << layer->id();
                continue;
            }
            EXPECT_NEAR(ironed_area(paths, spacing), want, 0.06 * want) << "layer " << layer->id();
            EXPECT_TRUE(all_inside(paths, square_mm(0.2, 0.2, 9.6), 0.01));
        }
    }
}

// Spacing, inset and extrusion values come from the region's settings; the
// strand is as thin as the flow percentage and the spacing make it.
TEST(LayerIroning, SpacingInsetAndFlow)
{
    struct Case
    {
        double spacing, inset, flow;
        double want_inset, want_height;
    };
    const Case cases[] = {
        { 0.1, 0., 10., 0.2, 0.1 * 0.02 / 0.4 }, // inset 0: half the 0.4 mm nozzle
        { 0.2, 0., 10., 0.2, 0.2 * 0.02 / 0.4 },
        { 0.1, 1., 15., 1.0, 0.1 * 0.03 / 0.4 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("spacing " + std::to_string(c.spacing) + ", inset " + std::to_string(c.inset));
        IroningFixture f([&c](PrintRegionConfig &cfg) {
            cfg.ironing_type.value = itTopSurfaces;
            cfg.ironing_spacing.value = c.spacing;
            cfg.ironing_inset.value = c.inset;
            cfg.ironing_flow.value = c.flow;
        });
        f.upper->make_ironing();
        const auto paths = ironing_paths(*f.upper);
        ASSERT_FALSE(paths.empty());
        const double side = 10. - 2. * c.want_inset;
        EXPECT_NEAR(ironed_area(paths, c.spacing), side * side, 0.06 * side * side);
        EXPECT_TRUE(all_inside(paths, square_mm(c.want_inset, c.want_inset, side), 0.01));
        EXPECT_FALSE(all_inside(paths, square_mm(c.want_inset + 0.15, c.want_inset + 0.15, side - 0.3), 0.))
            << "the passes reach the inset line";
        for (const ExtrusionPath *p : paths) {
            EXPECT_EQ(p->role(), ExtrusionRole::Ironing);
            EXPECT_NEAR(p->height, c.want_height, 1e-7);
            EXPECT_NEAR(p->mm3_per_mm, 0.4 * c.want_height, 1e-8);
            EXPECT_FLOAT_EQ(p->width, Flow::rounded_rectangle_extrusion_width_from_spacing(0.4f, float(c.want_height)));
        }
    }
    // 10 %, 0.2 mm layers, 0.1 mm spacing, 0.4 mm nozzle: 0.002 mm³ per mm.
    EXPECT_NEAR(0.4 * cases[0].want_height, 0.002, 1e-12);
}

// A negative ironing angle follows the region's infill direction.
TEST(LayerIroning, DirectionFromTheAngleOrTheInfillDirection)
{
    auto direction = [](double ironing_angle, double infill_direction) {
        IroningFixture f([&](PrintRegionConfig &cfg) {
            cfg.ironing_type.value = itTopSurfaces;
            cfg.ironing_angle.value = ironing_angle;
            cfg.infill_direction.value = infill_direction;
        });
        f.lower->make_ironing();
        return main_direction(ironing_paths(*f.lower));
    };
    EXPECT_NEAR(direction(-1., 30.), direction(30., 0.), 0.5);
    EXPECT_NEAR(direction(-1., 60.), direction(60., 0.), 0.5);
    EXPECT_GT(std::abs(direction(-1., 30.) - direction(-1., 60.)), 10.);
}

// Regions with equal ironing settings are ironed as one area, into the first
// region's fills; a difference in any setting makes separate groups.
TEST(LayerIroning, RegionsGroupedBySettings)
{
    for (const bool same : { true, false }) {
        SCOPED_TRACE(same ? "equal settings" : "different speeds");
        LayerFillFixture f;
        for (int i = 0; i < 2; ++i)
            f.add_plain_region([&](PrintRegionConfig &cfg) {
                cfg.ironing_type.value = itTopSurfaces;
                cfg.ironing_speed.value = same ? 20. : 20. + i;
            });
        Layer *layer = f.add_layer(0.2);
        set_slices(layer->get_region(0), { square_mm(0, 0, 10) }, SurfaceType::Top);
        set_slices(layer->get_region(1), { square_mm(10, 0, 10) }, SurfaceType::Top);
        layer->make_slices();
        layer->make_ironing();

        const auto first = ironing_paths(*layer->get_region(0));
        const auto second = ironing_paths(*layer->get_region(1));
        // Either way the whole 20 x 10 mm top, less the outline's inset.
        EXPECT_NEAR(ironed_area(first, 0.1) + ironed_area(second, 0.1), 19.6 * 9.6, 0.06 * 19.6 * 9.6);
        if (same) {
            EXPECT_TRUE(second.empty());
            EXPECT_EQ(layer->get_region(0)->fills.entities.size(), 1u) << "one area, one collection";
        } else {
            EXPECT_TRUE(all_inside(first, square_mm(0, 0, 10), 0.01));
            EXPECT_TRUE(all_inside(second, square_mm(10, 0, 10), 0.01));
            EXPECT_FALSE(second.empty());
        }
    }
}

// Too narrow to iron after the inset, or nothing left to iron: no passes and
// no empty collections. Ironing again replaces the earlier passes.
TEST(LayerIroning, NarrowAreasAndRepeatedRuns)
{
    IroningFixture f([](PrintRegionConfig &cfg) { cfg.ironing_type.value = itTopSurfaces; });
    set_slices(f.lower->get_region(0), { square_mm(0, 0, 10, 0.3) }, SurfaceType::Top);
    f.lower->make_slices();
    f.lower->make_ironing();
    EXPECT_TRUE(f.lower->get_region(0)->fills.empty());

    f.upper->make_ironing();
    const size_t entities = f.upper->get_region(0)->fills.entities.size();
    const double length = length_mm(ironing_paths(*f.upper));
    ASSERT_GT(entities, 0u);
    f.upper->make_ironing();
    EXPECT_EQ(f.upper->get_region(0)->fills.entities.size(), entities);
    EXPECT_DOUBLE_EQ(length_mm(ironing_paths(*f.upper)), length);
}
