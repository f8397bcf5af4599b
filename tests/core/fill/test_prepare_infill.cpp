// Fill-surface preparation through the real steps: generated meshes are
// applied to a print with the default process settings (classic walls, and
// plus the changes a case asks for), sliced, walled, prepared and filled. Checks the solid
// shells by layer count and by thickness, shells under steps and slopes in
// both shell modes, infill combination, and equal results on any thread count.

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Kerfa;

namespace {

using ST = SurfaceType;
using Edit = std::function<void(DynamicPrintConfig &)>;

DynamicPrintConfig default_config(const Edit &edit)
{
    DynamicPrintConfig config = DynamicPrintConfig::full_print_config();
    // Variable-width walls are not built yet, nor the variable-width fill of
    // narrow solid areas that uses them.
    config.option<ConfigOptionEnum<PerimeterGeneratorType>>("wall_generator")->value = pgtClassic;
    config.option<ConfigOptionBool>("detect_narrow_internal_solid_infill")->value = false;
    if (edit)
        edit(config);
    return config;
}

template<class T>
void set(DynamicPrintConfig &config, const char *key, const decltype(T::value) &value)
{
    config.option<T>(key, true)->value = value;
}

// A print of one object made of `mesh`, run through infill.
struct Sliced
{
    Model model;
    Print print;
    PrintObject *object { nullptr };

    Sliced(indexed_triangle_set mesh, const Edit &edit = nullptr, int threads = 0)
    {
        ModelObject *mo = model.add_object("part", "", TriangleMesh(std::move(mesh)));
        mo->add_instance()->set_offset(Vec3d(100, 100, 0));
        print.apply(model, default_config(edit));
        EXPECT_EQ(print.objects().size(), 1u);
        object = print.objects().front();
        auto run = [this] {
            object->make_perimeters();
            object->infill();
        };
        if (threads > 0)
            run_with_threads(threads, run);
        else
            run();
    }

    const LayerRegion &region(size_t layer) const { return *object->get_layer(layer)->get_region(0); }
    // Fill surface area (mm^2) per type.
    std::map<ST, double> fill_areas(size_t layer) const
    {
        std::map<ST, double> out;
        for (const Surface &s : region(layer).fill_surfaces)
            out[s.surface_type] += s.expolygon.area() * SCALING_FACTOR * SCALING_FACTOR;
        return out;
    }
    double area(size_t layer, ST type) const
    {
        const auto areas = fill_areas(layer);
        auto it = areas.find(type);
        return it == areas.end() ? 0. : it->second;
    }
    // Extruded length (mm) per role of the layer's infill.
    std::map<ExtrusionRole, double> fill_lengths(size_t layer) const
    {
        std::map<ExtrusionRole, double> out;
        const ExtrusionEntityCollection flat = region(layer).fills.flatten();
        for (const ExtrusionEntity *e : flat.entities)
            out[e->role()] += e->length() * SCALING_FACTOR;
        return out;
    }
};

// What a layer of a prismatic body is filled with.
enum class Kind { Bottom, Solid, Sparse, Top };

Kind kind_of(const Sliced &s, size_t layer)
{
    const auto areas = s.fill_areas(layer);
    if (areas.count(ST::Top))
        return Kind::Top;
    if (areas.count(ST::Bottom))
        return Kind::Bottom;
    if (areas.count(ST::Internal))
        return Kind::Sparse;
    return Kind::Solid;
}

std::string kinds(const Sliced &s)
{
    std::string out;
    for (size_t i = 0; i < s.object->layer_count(); ++i)
        out += "BSsT"[int(kind_of(s, i))];
    return out;
}

std::string expected_kinds(size_t layers, size_t bottom, size_t top)
{
    std::string out(layers, 's');
    out.front() = 'B';
    out.back()  = 'T';
    for (size_t i = 1; i < bottom; ++i)
        out[i] = 'S';
    for (size_t i = 1; i < top; ++i)
        out[layers - 1 - i] = 'S';
    return out;
}

// A square of side `size` mm with its lower left corner at (x, y) mm.
Polygon square_polygon(double x, double y, double size)
{
    auto c = [](double v) { return coord_t(scale_(v)); };
    return Polygon({ Point(c(x), c(y)), Point(c(x + size), c(y)), Point(c(x + size), c(y + size)), Point(c(x), c(y + size)) });
}

const char *mode_name(EnsureVerticalShellThickness mode)
{
    switch (mode) {
    case evstNone: return "none";
    case evstCriticalOnly: return "ensure_critical_only";
    case evstModerate: return "ensure_moderate";
    default: return "ensure_all";
    }
}

} // namespace

TEST(FillShells, DefaultBoxHasSolidShellsAndSparseInfill)
{
    // 4 mm box, 0.2 mm layers: 20 layers. Defaults: 3 bottom and 4 top shell
    // layers, shells from the vertical shell stage.
    Sliced s(its_make_cube(20, 20, 4));
    ASSERT_TRUE(s.object->is_step_done(PrintObjectStep::Infill));
    ASSERT_EQ(s.object->layer_count(), 20u);
    EXPECT_EQ(kinds(s), expected_kinds(20, 3, 4));

    for (size_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const auto lengths = s.fill_lengths(i);
        const Kind kind    = kind_of(s, i);
        if (kind == Kind::Sparse) {
            EXPECT_GT(lengths.count(ExtrusionRole::SparseInfill) ? lengths.at(ExtrusionRole::SparseInfill) : 0., 50.);
            // Under the rim of an internal bridge the sparse fill along the
            // walls turns solid; elsewhere a sparse layer has no solid fill.
            const double solid = lengths.count(ExtrusionRole::InternalSolidInfill) ? lengths.at(ExtrusionRole::InternalSolidInfill) : 0.;
            if (i + 1 < 20 && kind_of(s, i + 1) == Kind::Solid)
                EXPECT_LT(solid, lengths.at(ExtrusionRole::SparseInfill));
            else
                EXPECT_EQ(solid, 0.);
            // The whole fill area is sparse inside the walls.
            EXPECT_GT(s.area(i, ST::Internal), 300.);
        } else if (kind == Kind::Solid) {
            // Solid lines 0.45 mm apart over about 18 x 18 mm; the first solid
            // layer over sparse infill is an internal bridge.
            auto length_of = [&](ExtrusionRole role) { return lengths.count(role) ? lengths.at(role) : 0.; };
            EXPECT_GT(length_of(ExtrusionRole::InternalSolidInfill) + length_of(ExtrusionRole::InternalBridge), 500.);
            EXPECT_FALSE(lengths.count(ExtrusionRole::SparseInfill));
        } else {
            const ExtrusionRole role = kind == Kind::Top ? ExtrusionRole::TopSurface : ExtrusionRole::BottomSurface;
            EXPECT_GT(lengths.count(role) ? lengths.at(role) : 0., 500.);
        }
    }
}

TEST(FillShells, ShellDepthByLayersAndByThicknessInEveryMode)
{
    struct Case
    {
        int top_layers;
        double top_thickness;
        int bottom_layers;
        double bottom_thickness;
        size_t top_expected;    // layers from the top, the top surface included
        size_t bottom_expected; // layers from the bottom, the bottom surface included
    };
    const Case cases[] = {
        { 4, 0., 3, 0., 4, 3 },
        { 2, 0., 5, 0., 2, 5 },
        // The thickness wins when it asks for more layers than the count.
        { 1, 1.0, 1, 0.8, 5, 4 },
        { 3, 0.3, 2, 0.1, 3, 2 },
    };
    for (EnsureVerticalShellThickness mode : { evstAll, evstNone, evstModerate }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(mode_name(mode)) + " top " + std::to_string(c.top_layers) + "/" +
                         std::to_string(c.top_thickness) + " bottom " + std::to_string(c.bottom_layers) + "/" +
                         std::to_string(c.bottom_thickness));
            Sliced s(its_make_cube(20, 20, 4), [&](DynamicPrintConfig &config) {
                set<ConfigOptionEnum<EnsureVerticalShellThickness>>(config, "ensure_vertical_shell_thickness", mode);
                set<ConfigOptionInt>(config, "top_shell_layers", c.top_layers);
                set<ConfigOptionFloat>(config, "top_shell_thickness", c.top_thickness);
                set<ConfigOptionInt>(config, "bottom_shell_layers", c.bottom_layers);
                set<ConfigOptionFloat>(config, "bottom_shell_thickness", c.bottom_thickness);
            });
            EXPECT_EQ(kinds(s), expected_kinds(20, c.bottom_expected, c.top_expected));
        }
    }
}

TEST(FillShells, SteppedBoxGetsASolidShellUnderTheShoulder)
{
    // A 20 mm square 2 mm high with a 10 mm square tower 2 mm high in its middle.
    indexed_triangle_set mesh = its_make_cube(20, 20, 2);
    indexed_triangle_set tower = its_make_cube(10, 10, 2);
    for (stl_vertex &v : tower.vertices)
        v += stl_vertex(5, 5, 2);
    its_merge(mesh, tower);

    for (EnsureVerticalShellThickness mode : { evstAll, evstNone }) {
        SCOPED_TRACE(mode_name(mode));
        Sliced s(mesh, [&](DynamicPrintConfig &config) {
            set<ConfigOptionEnum<EnsureVerticalShellThickness>>(config, "ensure_vertical_shell_thickness", mode);
        });
        ASSERT_EQ(s.object->layer_count(), 20u);
        // Layer 9 carries the shoulder (300 mm^2 less the walls) as a top.
        EXPECT_GT(s.area(9, ST::Top), 200.);
        // Layers 6 to 8 are solid under the shoulder, sparse under the tower
        // (slices are centred on the object's box).
        const Polygons tower_area = { square_polygon(-5, -5, 10) };
        for (size_t i = 6; i <= 8; ++i) {
            SCOPED_TRACE(i);
            Polygons solid, sparse;
            for (const Surface &surface : s.region(i).fill_surfaces) {
                if (surface.surface_type == ST::InternalSolid || surface.surface_type == ST::InternalBridge)
                    polygons_append(solid, surface.expolygon);
                if (surface.surface_type == ST::Internal)
                    polygons_append(sparse, surface.expolygon);
            }
            const double mm2 = SCALING_FACTOR * SCALING_FACTOR;
            double solid_outside = 0;
            for (const Polygon &p : diff(solid, tower_area))
                solid_outside += p.area() * mm2;
            // The whole shoulder fill area (about 18^2 - 10^2 mm^2) is solid.
            EXPECT_GT(solid_outside, 200.);
            EXPECT_TRUE(diff(sparse, tower_area).empty() || [&] {
                double a = 0;
                for (const Polygon &p : diff(sparse, tower_area))
                    a += p.area() * mm2;
                return a < 0.5;
            }());
            double sparse_inside = 0;
            for (const Polygon &p : intersection(sparse, tower_area))
                sparse_inside += p.area() * mm2;
            EXPECT_GT(sparse_inside, 20.);
        }
        // Far below the shoulder the base is sparse again.
        EXPECT_EQ(kind_of(s, 4), Kind::Sparse);
        EXPECT_EQ(s.area(4, ST::InternalSolid), 0.);
    }
}

TEST(FillShells, SlopesGetSolidShellsInBothModes)
{
    // A roof 40 mm wide and 5 mm high: each layer steps in 0.8 mm per side.
    for (EnsureVerticalShellThickness mode : { evstAll, evstNone }) {
        SCOPED_TRACE(mode_name(mode));
        Sliced s(its_make_prism(40, 20, 5), [&](DynamicPrintConfig &config) {
            set<ConfigOptionEnum<EnsureVerticalShellThickness>>(config, "ensure_vertical_shell_thickness", mode);
        });
        ASSERT_EQ(s.object->layer_count(), 25u);
        for (size_t i = 4; i <= 12; ++i) {
            SCOPED_TRACE(i);
            const BoundingBox box = get_extents(s.object->get_layer(i)->sliced_polygons);
            // Solid fill along both sloped sides (the layer's own top strip
            // outside, the shell of the layers above inside it), sparse in
            // the middle.
            Polygons solid;
            for (const Surface &surface : s.region(i).fill_surfaces)
                if (surface.surface_type == ST::InternalSolid || surface.surface_type == ST::Top)
                    polygons_append(solid, surface.expolygon);
            const BoundingBox solid_box = get_extents(solid);
            ASSERT_TRUE(solid_box.defined);
            EXPECT_LT(unscale(double(solid_box.min.x() - box.min.x())), 1.5);
            EXPECT_LT(unscale(double(box.max.x() - solid_box.max.x())), 1.5);
            // Each side's strip covers at least the step of a few layers.
            EXPECT_GT(s.area(i, ST::InternalSolid), 2 * 0.7 * 18.);
            EXPECT_GT(s.area(i, ST::Internal), 50.);
            const auto lengths = s.fill_lengths(i);
            EXPECT_TRUE(lengths.count(ExtrusionRole::SparseInfill));
            EXPECT_TRUE(lengths.count(ExtrusionRole::InternalSolidInfill));
        }
    }
}

TEST(FillShells, InfillCombinationPrintsThickSparseInfillEveryOtherLayer)
{
    // 0.1 mm layers and a 0.3 mm limit: groups of three layers from layer 1.
    Sliced s(its_make_cube(20, 20, 4), [](DynamicPrintConfig &config) {
        set<ConfigOptionBool>(config, "infill_combination", true);
        config.option<ConfigOptionFloatOrPercent>("infill_combination_max_layer_height")->value   = 0.3;
        config.option<ConfigOptionFloatOrPercent>("infill_combination_max_layer_height")->percent = false;
        set<ConfigOptionFloat>(config, "layer_height", 0.1);
        set<ConfigOptionFloat>(config, "initial_layer_print_height", 0.1);
    });
    ASSERT_EQ(s.object->layer_count(), 40u);
    size_t combined = 0, voided = 0;
    for (size_t i = 1; i < 40; ++i) {
        SCOPED_TRACE(i);
        const bool top_of_group = i % 3 == 0;
        bool combined_here = false, voided_here = false;
        for (const Surface &surface : s.region(i).fill_surfaces) {
            if (surface.surface_type == ST::Internal && surface.thickness > 0) {
                EXPECT_TRUE(top_of_group);
                EXPECT_NEAR(surface.thickness, 0.3, 1e-6);
                EXPECT_EQ(surface.thickness_layers, 3);
                combined_here = true;
            }
            if (surface.surface_type == ST::InternalVoid) {
                EXPECT_FALSE(top_of_group);
                voided_here = true;
            }
        }
        combined += combined_here;
        voided += voided_here;
        // The lower layers of a group print no sparse infill; the top prints
        // it three layers thick.
        const ExtrusionEntityCollection flat = s.region(i).fills.flatten();
        for (const ExtrusionEntity *e : flat.entities)
            if (e->role() == ExtrusionRole::SparseInfill) {
                EXPECT_FALSE(voided_here);
                auto *path = dynamic_cast<const ExtrusionPath *>(e);
                if (combined_here && path != nullptr) {
                    EXPECT_NEAR(path->height, 0.3, 1e-4);
                }
            }
    }
    // Groups of sparse layers only: the shells cut the first and last ones.
    EXPECT_GE(combined, 9u);
    EXPECT_EQ(voided, 2 * combined);
}

TEST(FillShells, SameFillSurfacesOnOneAndManyThreads)
{
    indexed_triangle_set stepped = its_make_cube(20, 20, 2);
    indexed_triangle_set tower   = its_make_cube(8, 12, 3);
    for (stl_vertex &v : tower.vertices)
        v += stl_vertex(3, 4, 2);
    its_merge(stepped, tower);
    const indexed_triangle_set meshes[] = { stepped, its_make_prism(30, 20, 6), its_make_pyramid(30, 8) };
    for (EnsureVerticalShellThickness mode : { evstAll, evstModerate }) {
        for (const indexed_triangle_set &mesh : meshes) {
            SCOPED_TRACE(mode_name(mode));
            Edit edit = [&](DynamicPrintConfig &config) {
                set<ConfigOptionEnum<EnsureVerticalShellThickness>>(config, "ensure_vertical_shell_thickness", mode);
                set<ConfigOptionBool>(config, "infill_combination", true);
            };
            Sliced one(mesh, edit, 1);
            Sliced many(mesh, edit, 8);
            ASSERT_EQ(one.object->layer_count(), many.object->layer_count());
            for (size_t i = 0; i < one.object->layer_count(); ++i) {
                const Surfaces &a = one.region(i).fill_surfaces.surfaces;
                const Surfaces &b = many.region(i).fill_surfaces.surfaces;
                ASSERT_EQ(a.size(), b.size()) << "layer " << i;
                for (size_t k = 0; k < a.size(); ++k) {
                    EXPECT_EQ(a[k].surface_type, b[k].surface_type);
                    EXPECT_EQ(a[k].thickness, b[k].thickness);
                    EXPECT_EQ(to_polygons(a[k].expolygon), to_polygons(b[k].expolygon)) << "layer " << i;
                }
            }
        }
    }
}
