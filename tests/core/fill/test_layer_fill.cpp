#include "LayerFillFixture.hpp"

#include "core/Exception.hpp"
#include "core/fill/LayerFill.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/utils/Parallel.hpp"

#include <cmath>
#include <memory>
#include <set>
#include <string>

using namespace FillTest;

namespace {

ExtrusionPath gap_path(double x0, double x1)
{
    ExtrusionPath attributes(ExtrusionRole::GapInfill, 0.02, 0.3f, 0.2f);
    return ExtrusionPath(Polyline({ Point(coord_t(scale_(x0)), 0), Point(coord_t(scale_(x1)), 0) }), attributes);
}

// Leaf paths of one collection, nested collections looked through.
std::vector<const ExtrusionPath *> paths_of(const ExtrusionEntity *entity)
{
    std::vector<const ExtrusionPath *> out;
    if (const auto *c = dynamic_cast<const ExtrusionEntityCollection *>(entity)) {
        for (const ExtrusionEntity *e : c->entities) {
            const auto sub = paths_of(e);
            out.insert(out.end(), sub.begin(), sub.end());
        }
    } else if (const auto *p = dynamic_cast<const ExtrusionPath *>(entity)) {
        out.push_back(p);
    }
    return out;
}

double length_mm(const std::vector<const ExtrusionPath *> &paths, ExtrusionRole role)
{
    double len = 0.;
    for (const ExtrusionPath *p : paths)
        if (p->role() == role)
            len += p->polyline.length() * SCALING_FACTOR;
    return len;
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

double angle_diff(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 180.);
    return std::min(d, 180. - d);
}

bool all_inside(const std::vector<const ExtrusionPath *> &paths, const ExPolygon &area, double tolerance_mm)
{
    const ExPolygons grown = offset_ex(area, float(scale_(tolerance_mm)));
    for (const ExtrusionPath *p : paths)
        for (const Point &pt : p->polyline.points)
            if (std::none_of(grown.begin(), grown.end(), [&](const ExPolygon &e) { return e.contains(pt); }))
                return false;
    return true;
}

} // namespace

TEST(LayerFill, FillsAreClearedAndThinFillsComeLast)
{
    for (bool with_infill : { false, true }) {
        SCOPED_TRACE(with_infill);
        LayerFillFixture f;
        f.add_plain_region();
        Layer *layer = f.add_layer();
        LayerRegion *region = layer->get_region(0);
        if (with_infill)
            add_fill(layer, 0, surface(SurfaceType::Internal, square_mm(0, 0, 20)));
        region->thin_fills.append(gap_path(30, 31));
        region->thin_fills.append(gap_path(32, 33));
        // Left over from an earlier run: must go.
        region->fills.append(gap_path(50, 51));

        for (int run = 0; run < 2; ++run) {
            layer->make_fills(nullptr, nullptr, nullptr);
            const ExtrusionEntitiesPtr &out = region->fills.entities;
            ASSERT_EQ(out.size(), with_infill ? 3u : 2u);
            for (size_t k = 0; k < 2; ++k) {
                const auto *thin = dynamic_cast<const ExtrusionEntityCollection *>(out[out.size() - 2 + k]);
                ASSERT_TRUE(thin);
                ASSERT_EQ(thin->entities.size(), 1u);
                EXPECT_EQ(thin->entities[0]->role(), ExtrusionRole::GapInfill);
                EXPECT_EQ(thin->entities[0]->first_point().x(), coord_t(scale_(30. + 2. * double(k))));
            }
            if (with_infill) {
                EXPECT_GT(length_mm(paths_of(out[0]), ExtrusionRole::SparseInfill), 100.);
            }
        }
        // The thin fills themselves stay where they were.
        EXPECT_EQ(region->thin_fills.entities.size(), 2u);
    }
}

TEST(LayerFill, EachKindFilledWithItsRoleDensityAndDirection)
{
    LayerFillFixture f;
    f.add_plain_region([](PrintRegionConfig &c) {
        c.solid_infill_direction.value = 30;
        c.rotate_solid_infill_direction.value = false;
        c.infill_direction.value = 0;
        c.sparse_infill_density.value = 25;
        c.bridge_density.value = 100;
    });
    f.object->m_config.detect_narrow_internal_solid_infill.value = false;
    f.add_layer(0.2);
    Layer *layer = f.add_layer(0.4);
    struct Case
    {
        SurfaceType type;
        ExPolygon area;
        double bridge_angle;
        ExtrusionRole role;
        double density;
        double direction; // degrees
    };
    const Case cases[] = {
        { SurfaceType::Top, square_mm(0, 0, 20), -1., ExtrusionRole::TopSurface, 1., 30. },
        { SurfaceType::InternalSolid, square_mm(30, 0, 20), -1., ExtrusionRole::InternalSolidInfill, 1., 30. },
        { SurfaceType::BottomBridge, square_mm(60, 0, 20), 100. * M_PI / 180., ExtrusionRole::Bridge, 1., 100. },
        // Sparse zig-zag turns on odd layers.
        { SurfaceType::Internal, square_mm(90, 0, 20), -1., ExtrusionRole::SparseInfill, 0.25, 90. },
    };
    for (const Case &c : cases)
        add_fill(layer, 0, surface(c.type, c.area, c.bridge_angle));
    layer->make_fills(nullptr, nullptr, nullptr);

    const SurfaceFills groups = group_fills(*layer);
    const ExtrusionEntitiesPtr &out = layer->get_region(0)->fills.entities;
    ASSERT_EQ(out.size(), std::size(cases));
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        // The collection whose paths lie in this surface.
        const ExtrusionEntity *found = nullptr;
        for (const ExtrusionEntity *e : out)
            if (all_inside(paths_of(e), c.area, 0.01))
                found = e;
        ASSERT_TRUE(found);
        const auto paths = paths_of(found);
        const double len = length_mm(paths, c.role);
        ASSERT_GT(len, 0.);
        double spacing = 0.;
        for (const SurfaceFill &g : groups)
            if (g.params.extrusion_role == c.role)
                spacing = g.params.spacing;
        // Lines at `spacing / density` over a 20 mm square.
        EXPECT_NEAR(len, 400. * c.density / spacing, 0.2 * 400. * c.density / spacing);
        EXPECT_LT(angle_diff(main_direction(paths), c.direction), 1.) << main_direction(paths);
    }
}

TEST(LayerFill, BridgeDensities)
{
    struct Case
    {
        const char *what;
        SurfaceType type;
        size_t layer_id;
        double bridge_angle;
        ExtrusionRole role;
        bool internal; // which density option applies
    };
    const Case cases[] = {
        { "bottom bridge", SurfaceType::BottomBridge, 1, 0., ExtrusionRole::Bridge, false },
        { "internal bridge", SurfaceType::InternalBridge, 1, 0., ExtrusionRole::InternalBridge, true },
        // Not a bridge on the first layer, yet its density still applies.
        { "internal bridge, first layer", SurfaceType::InternalBridge, 0, -1., ExtrusionRole::InternalSolidInfill, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto length_at = [&](double bridge_density, double internal_bridge_density) {
            LayerFillFixture f;
            f.add_plain_region([&](PrintRegionConfig &r) { r.bridge_density.value = bridge_density; });
            f.object->m_config.internal_bridge_density.value = internal_bridge_density;
            Layer *layer = nullptr;
            for (size_t i = 0; i <= c.layer_id; ++i)
                layer = f.add_layer(0.2 * double(i + 1));
            add_fill(layer, 0, surface(c.type, square_mm(0, 0, 20), c.bridge_angle));
            layer->make_fills(nullptr, nullptr, nullptr);
            double len = 0.;
            for (const ExtrusionEntity *e : layer->get_region(0)->fills.entities)
                len += length_mm(paths_of(e), c.role);
            return len;
        };
        const double full = length_at(100, 100);
        ASSERT_GT(full, 0.);
        const double half = c.internal ? length_at(100, 50) : length_at(50, 100);
        const double other = c.internal ? length_at(50, 100) : length_at(100, 50);
        EXPECT_NEAR(half / full, 0.5, 0.05);
        EXPECT_NEAR(other / full, 1., 0.01);
    }
}

TEST(LayerFill, FillerSettings)
{
    LayerFillFixture f;
    f.add_plain_region([](PrintRegionConfig &c) {
        c.seam_gap.value = 15;
        c.seam_gap.percent = true;
        c.infill_shift_step.value = 0.4;
        c.sparse_infill_pattern.value = ipCrossZag;
        c.symmetric_infill_y_axis.value = true;
        c.sparse_infill_density.value = 85; // dense, yet sparse
    });
    // The corner tips of the solid square at 45 degrees would go to the
    // concentric internal filler; this test is about the lines alone.
    f.object->m_config.detect_narrow_internal_solid_infill.value = false;
    std::vector<Layer *> layers;
    for (int i = 0; i < 6; ++i)
        layers.push_back(f.add_layer(0.2 * (i + 1)));
    for (Layer *layer : layers) {
        add_fill(layer, 0, surface(SurfaceType::Internal, square_mm(0, 0, 10)));
        add_fill(layer, 0, surface(SurfaceType::InternalSolid, square_mm(20, 0, 10)));
        add_fill(layer, 0, surface(SurfaceType::BottomBridge, square_mm(40, 0, 10), 0.));
    }
    const int64_t shifts[] = { 0, 0, -1, 1, -2, 2 };
    const auto step = int64_t(0.4 / SCALING_FACTOR);
    for (size_t id = 0; id < layers.size(); ++id) {
        SCOPED_TRACE(id);
        for (const SurfaceFill &g : group_fills(*layers[id])) {
            std::unique_ptr<Fill> filler(Fill::new_from_type(g.params.pattern));
            FillParams params;
            setup_filler(*layers[id], g, BoundingBox(), nullptr, nullptr, *filler, params);
            // 15 % of a 0.4 mm nozzle.
            EXPECT_EQ(filler->loop_clip_length, 60000);
            EXPECT_EQ(filler->layer_id, id);
            EXPECT_DOUBLE_EQ(filler->z, layers[id]->print_z);
            EXPECT_EQ(filler->object_config, &f.object->config());
            EXPECT_FLOAT_EQ(params.density, 0.01f * g.params.density);
            EXPECT_FALSE(params.keep_spacing);
            EXPECT_DOUBLE_EQ(params.layer_height, layers[id]->height);
            if (g.params.bridge)
                EXPECT_EQ(filler->max_link_length, 0);
            else
                EXPECT_EQ(filler->max_link_length, int64_t(3. * g.params.spacing / SCALING_FACTOR));
            EXPECT_EQ(params.internal_flow, g.params.extrusion_role == ExtrusionRole::SparseInfill);
            if (g.params.pattern == ipCrossZag) {
                EXPECT_EQ(params.pattern_shift, shifts[id] * step);
                EXPECT_TRUE(params.symmetric_infill);
            } else {
                EXPECT_EQ(params.pattern_shift, 0);
                EXPECT_FALSE(params.symmetric_infill);
            }
        }
    }
    // A sparse group at 80 % or less links nothing; grid paths keep their direction.
    LayerFillFixture g;
    g.add_plain_region([](PrintRegionConfig &c) {
        c.sparse_infill_density.value = 80;
        c.sparse_infill_pattern.value = ipGrid;
    });
    Layer *layer = g.add_layer();
    add_fill(layer, 0, surface(SurfaceType::Internal, square_mm(0, 0, 10)));
    const SurfaceFills groups = group_fills(*layer);
    ASSERT_EQ(groups.size(), 1u);
    std::unique_ptr<Fill> filler(Fill::new_from_type(groups[0].params.pattern));
    FillParams params;
    setup_filler(*layer, groups[0], BoundingBox(), nullptr, nullptr, *filler, params);
    EXPECT_EQ(filler->max_link_length, 0);
    EXPECT_FALSE(params.reversible);
}

TEST(LayerFill, MirroredCrossZagStaysInsideItsArea)
{
    LayerFillFixture f;
    f.add_plain_region([](PrintRegionConfig &c) {
        c.sparse_infill_pattern.value = ipCrossZag;
        c.symmetric_infill_y_axis.value = true;
    });
    Layer *layer = f.add_layer();
    // Off-centre and lop-sided, so that a wrong axis shows.
    const ExPolygon area = union_ex(ExPolygons { square_mm(30, 0, 20), square_mm(50, 0, 5, 8) }).front();
    set_slices(layer->get_region(0), { area });
    layer->make_slices();
    add_fill(layer, 0, surface(SurfaceType::Internal, area));
    // The pattern box is centred on the origin whatever the object's position,
    // and holds the area.
    const BoundingBox box = fill_bounding_box(*f.object);
    ASSERT_TRUE(box.defined);
    EXPECT_EQ(box.min, Point(-box.max.x(), -box.max.y()));
    const BoundingBox extents = get_extents(area.contour);
    EXPECT_TRUE(box.contains(extents.min) && box.contains(extents.max));
    layer->make_fills(nullptr, nullptr, nullptr);
    const ExtrusionEntitiesPtr &out = layer->get_region(0)->fills.entities;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_GT(length_mm(paths_of(out[0]), ExtrusionRole::SparseInfill), 50.);
    EXPECT_TRUE(all_inside(paths_of(out[0]), area, 0.01));
}

TEST(LayerFill, AreasOfAGroupFilledInTheirOrder)
{
    LayerFillFixture f;
    f.add_plain_region();
    f.add_plain_region();
    Layer *layer = f.add_layer();
    add_fill(layer, 0, surface(SurfaceType::Internal, square_mm(0, 0, 10)));
    add_fill(layer, 1, surface(SurfaceType::Internal, square_mm(40, 0, 10)));
    add_fill(layer, 0, surface(SurfaceType::Internal, square_mm(20, 0, 10)));
    const SurfaceFills groups = group_fills(*layer);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].expolygons.size(), 3u);
    layer->make_fills(nullptr, nullptr, nullptr);
    // Everything goes to the group's first region.
    EXPECT_TRUE(layer->get_region(1)->fills.entities.empty());
    const ExtrusionEntitiesPtr &out = layer->get_region(0)->fills.entities;
    ASSERT_EQ(out.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_TRUE(all_inside(paths_of(out[k]), groups[0].expolygons[k], 0.01)) << k;
}

// A narrow solid strip gets variable-width concentric walls, kept in their
// order, inside the strip; closed walls start at their vertex nearest the
// origin. Without the split it gets ordinary solid infill.
TEST(LayerFill, NarrowSolidInfillGetsConcentricWalls)
{
    LayerFillFixture f;
    f.add_plain_region([](PrintRegionConfig &c) { c.solid_infill_direction.value = 0; });
    Layer *layer = f.add_layer();
    const ExPolygon strip = square_mm(0, 0, 2.5, 30);
    add_fill(layer, 0, surface(SurfaceType::InternalSolid, strip));
    // The walls fill the area the walls of the region leave, not the surface.
    layer->get_region(0)->fill_no_overlap_expolygons = { strip };
    layer->make_fills(nullptr, nullptr, nullptr);
    const ExtrusionEntitiesPtr &walls = layer->get_region(0)->fills.entities;
    ASSERT_EQ(walls.size(), 1u);
    const auto *collection = dynamic_cast<const ExtrusionEntityCollection *>(walls[0]);
    ASSERT_NE(collection, nullptr);
    EXPECT_TRUE(collection->no_sort) << "the walls keep the order they were made in";
    const auto paths = paths_of(walls[0]);
    ASSERT_FALSE(paths.empty());
    EXPECT_TRUE(all_inside(paths, strip, 0.01));
    // Both long sides are covered: about 2 × 30 mm per wall around the strip.
    EXPECT_GT(length_mm(paths, ExtrusionRole::InternalSolidInfill), 50.);
    std::set<double> widths;
    for (const ExtrusionPath *p : paths)
        widths.insert(std::round(p->width * 100.) / 100.);
    for (double w : widths) {
        EXPECT_GT(w, 0.1);
        EXPECT_LT(w, 1.2);
    }

    f.object->m_config.detect_narrow_internal_solid_infill.value = false;
    layer->make_fills(nullptr, nullptr, nullptr);
    ASSERT_EQ(layer->get_region(0)->fills.entities.size(), 1u);
    EXPECT_GT(length_mm(paths_of(layer->get_region(0)->fills.entities[0]), ExtrusionRole::InternalSolidInfill), 50.);
}

TEST(LayerFill, SameResultOnAnyThreadCount)
{
    LayerFillFixture f;
    f.object->m_config.detect_narrow_internal_solid_infill.value = false;
    f.add_plain_region();
    f.add_plain_region([](PrintRegionConfig &c) {
        c.sparse_infill_pattern.value = ipGrid;
        c.sparse_infill_density.value = 35;
    });
    constexpr int n = 40;
    for (int i = 0; i < n; ++i) {
        Layer *layer = f.add_layer(0.2 * (i + 1));
        const double w = 10. + double(i % 7);
        set_slices(layer->get_region(0), { square_mm(0, 0, w) });
        set_slices(layer->get_region(1), { square_mm(30, 0, 12) });
        layer->make_slices();
        add_fill(layer, 0, surface(i % 3 == 0 ? SurfaceType::InternalSolid : SurfaceType::Internal, square_mm(0, 0, w)));
        add_fill(layer, 0, surface(SurfaceType::Top, square_mm(0, 20, 5 + double(i % 4))));
        add_fill(layer, 1, surface(SurfaceType::Internal, square_mm(30, 0, 12)));
        layer->get_region(1)->thin_fills.append(gap_path(45, 46));
    }
    auto run = [&](int threads) {
        std::vector<Polylines> out(n);
        run_with_threads(threads, [&]() {
            parallel_for(size_t(0), size_t(n), [&](size_t i) {
                Layer *layer = f.object->get_layer(i);
                layer->make_fills(nullptr, nullptr, nullptr);
                for (const LayerRegion *region : layer->regions())
                    region->fills.collect_polylines(out[i]);
            });
        });
        return out;
    };
    const auto one = run(1);
    const auto many = run(8);
    ASSERT_EQ(one.size(), many.size());
    for (int i = 0; i < n; ++i) {
        EXPECT_FALSE(one[size_t(i)].empty());
        EXPECT_EQ(one[size_t(i)], many[size_t(i)]) << "layer " << i;
    }
}
