#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Slicing.hpp"
#include "core/print/SlicingAdaptive.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace Kerfa;

namespace {

SlicingParameters params_for(double height, double first = 0.2, double layer = 0.2, double min_h = 0.07,
                             double max_h = 0.3)
{
    SlicingParameters p;
    p.computed                   = true;
    p.layer_height               = layer;
    p.min_layer_height           = min_h;
    p.max_layer_height           = max_h;
    p.print_first_layer_height   = first;
    p.object_first_layer_height  = first;
    p.object_top_z               = height;
    p.object_top_z_uncompensated = height;
    return p;
}

void expect_profile(const std::vector<double> &actual, const std::vector<double> &expected)
{
    ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "value " << i << " of " << ::testing::PrintToString(actual);
}

// A model object standing on the bed (its lowest point at z = 0).
struct ObjectOnBed
{
    Model        model;
    ModelObject *object;

    explicit ObjectOnBed(indexed_triangle_set its)
    {
        object = model.add_object("part", "", TriangleMesh(std::move(its)));
        ModelInstance *instance = object->add_instance();
        instance->set_offset(Z, -object->instance_bounding_box(0).min.z());
    }
};

ModelConfig range_config(double layer_height)
{
    ModelConfig config;
    config.set("layer_height", layer_height);
    return config;
}

// Heights of the profile's points from index `from` on.
std::vector<double> heights_of(const std::vector<double> &profile, size_t from = 0)
{
    std::vector<double> out;
    for (size_t i = 2 * from + 1; i < profile.size(); i += 2)
        out.push_back(profile[i]);
    return out;
}

} // namespace

TEST(LayerHeightProfile, FromRanges)
{
    struct Case
    {
        const char                                 *name;
        double                                      first, layer;
        size_t                                      raft;
        std::vector<std::pair<t_layer_height_range, double>> ranges;
        std::vector<double>                         expected;
    };
    const std::vector<Case> cases {
        { "first layer differs", 0.2, 0.15, 0, {}, { 0, 0.2, 0.2, 0.2, 0.2, 0.15, 10, 0.15 } },
        { "equal heights merge", 0.2, 0.2, 0, {}, { 0, 0.2, 10, 0.2 } },
        { "one range", 0.3, 0.2, 0, { { { 3, 5 }, 0.1 } },
          { 0, 0.3, 0.3, 0.3, 0.3, 0.2, 3, 0.2, 3, 0.1, 5, 0.1, 5, 0.2, 10, 0.2 } },
        { "overlap cut, contained dropped", 0.2, 0.2, 0, { { { 3, 6 }, 0.1 }, { { 4, 5 }, 0.25 }, { { 5, 8 }, 0.3 } },
          { 0, 0.2, 3, 0.2, 3, 0.1, 6, 0.1, 6, 0.3, 8, 0.3, 8, 0.2, 10, 0.2 } },
        { "range cut at the top", 0.2, 0.2, 0, { { { 8, 20 }, 0.1 } }, { 0, 0.2, 8, 0.2, 8, 0.1, 10, 0.1 } },
        { "raft: no fixed band", 0.3, 0.2, 2, {}, { 0, 0.2, 10, 0.2 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SlicingParameters p = params_for(10, c.first, c.layer);
        p.raft_base_layers  = c.raft;
        t_layer_config_ranges ranges;
        for (const auto &[range, h] : c.ranges)
            ranges.emplace(range, range_config(h));
        expect_profile(layer_height_profile_from_ranges(p, ranges), c.expected);
    }

    // A range without a layer height of its own takes the nominal one.
    t_layer_config_ranges ranges;
    ranges[{ 2., 4. }].set("extruder", 2);
    expect_profile(layer_height_profile_from_ranges(params_for(10), ranges), { 0, 0.2, 10, 0.2 });
}

TEST(LayerHeightProfile, DefaultShapeIsRecognised)
{
    const SlicingParameters p = params_for(10, 0.2, 0.15);
    struct Case
    {
        std::vector<double> profile;
        bool                fixed;
    };
    const std::vector<Case> cases {
        { layer_height_profile_from_ranges(p, {}), true },
        { { 0, 0.2, 10, 0.2 }, false },                            // constant height is not the nominal one
        { { 0, 0.2, 0.2, 0.2, 0.2, 0.15 }, false },                // three points
        { { 0, 0.2, 0.2, 0.2, 0.3, 0.15, 10, 0.15 }, false },     // middle points differ in z
        { { 0, 0.2, 0.2, 0.2, 0.2, 0.15, 10, 0.12 }, false },     // last two heights differ
        { { 0, 0.25, 0.2, 0.25, 0.2, 0.15, 10, 0.15 }, false },   // first height is not the first layer
        { { 0, 0.2, 0.2, 0.2, 0.2, 0.1, 10, 0.1 }, false },       // another constant height
        { { 0, 0.2, 0.25, 0.2 }, true },                           // lower than one layer above the first
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(check_object_layers_fixed(p, cases[i].profile), cases[i].fixed) << "case " << i;
    SlicingParameters same = params_for(10);
    EXPECT_TRUE(check_object_layers_fixed(same, layer_height_profile_from_ranges(same, {})));
}

TEST(SlicingAdaptive, FaceSlopesLimitTheLayer)
{
    SlicingParameters p = params_for(10, 0.2, 0.2, 0.1, 0.3);
    const auto vertical   = [](float lo, float hi) { return SlicingAdaptive::FaceZ { lo, hi, 0.f, 1.f }; };
    const float s45       = float(std::sqrt(0.5));
    struct Case
    {
        const char                          *name;
        std::vector<SlicingAdaptive::FaceZ> faces;
        float                                print_z, quality, expected;
    };
    const std::vector<Case> cases {
        // q = 0.25 gives a deviation of 0.15, q = 0.75 one of 0.25; a vertical face allows deviation / 0.184.
        { "vertical, q 0.25", { vertical(0, 10) }, 5.f, 0.25f, std::min(0.15f / 0.184f, 0.3f) },
        { "vertical, finest", { vertical(0, 10) }, 5.f, 0.f, std::min(0.1f / 0.184f, 0.3f) },
        { "45 degrees, q 0", { { 0.f, 10.f, s45, s45 } }, 5.f, 0.f, 0.144f },
        { "45 degrees, q 0.25", { { 0.f, 10.f, s45, s45 } }, 5.f, 0.25f, 0.216f },
        { "nearly flat", { { 4.f, 6.f, 0.999f, 0.045f } }, 5.f, 0.5f, 0.1f },
        { "flat face 0.15 above", { vertical(0, 10), { 5.15f, 5.15f, 1.f, 0.f } }, 5.f, 1.f, 0.15f },
        { "flat face 0.05 above, min wins", { vertical(0, 10), { 5.05f, 5.05f, 1.f, 0.f } }, 5.f, 1.f, 0.1f },
        { "face ending just above", { { 4.f, 5.00005f, 1.f, 0.f } }, 5.f, 1.f, 0.3f },
        { "degenerate face counts as vertical", { { 0.f, 10.f, 0.f, 0.f } }, 5.f, 1.f, 0.3f },
        { "no faces", {}, 5.f, 0.f, 0.3f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SlicingAdaptive adaptive;
        adaptive.set_slicing_parameters(p);
        adaptive.prepare(c.faces);
        size_t cursor = 0;
        EXPECT_NEAR(adaptive.next_layer_height(c.print_z, c.quality, cursor), c.expected, 1e-4);
    }
}

TEST(SlicingAdaptive, HorizontalFacetDistance)
{
    SlicingAdaptive adaptive;
    adaptive.set_slicing_parameters(params_for(10, 0.2, 0.2, 0.1, 0.3));
    adaptive.prepare({ { 0.f, 10.f, 0.f, 1.f }, { 5.1f, 5.1f, 1.f, 0.f }, { 10.f, 10.f, 1.f, 0.f } });
    EXPECT_NEAR(adaptive.horizontal_facet_distance(5.f), 0.1f, 1e-5);
    EXPECT_NEAR(adaptive.horizontal_facet_distance(7.f), 0.3f, 1e-5);    // nothing flat within reach
    EXPECT_NEAR(adaptive.horizontal_facet_distance(9.95f), 0.05f, 1e-5); // the flat top
    adaptive.prepare({ { 0.f, 10.f, 0.f, 1.f } });
    EXPECT_NEAR(adaptive.horizontal_facet_distance(9.8f), 0.2f, 1e-5);   // capped by the top
    EXPECT_EQ(adaptive.horizontal_facet_distance(10.5f), 0.f);          // never negative
}

TEST(LayerHeightProfile, AdaptiveOnGeneratedMeshes)
{
    // A cube's walls are vertical: heights climb by at most 0.04 to the maximum.
    {
        ObjectOnBed       cube(its_make_cube(10, 10, 10));
        SlicingParameters p = params_for(10, 0.2, 0.2, 0.07, 0.3);
        const auto        profile = layer_height_profile_adaptive(p, *cube.object, 0.5f);
        ASSERT_GE(profile.size(), 8u);
        EXPECT_EQ(profile[0], 0.);
        EXPECT_NEAR(profile[profile.size() - 2], 10., 1e-9);
        const auto h = heights_of(profile, 1);
        for (size_t i = 1; i + 1 < h.size(); ++i)
            EXPECT_LE(h[i] - h[i - 1], 0.04 + 1e-6) << i;
        EXPECT_NEAR(h[1], 0.24, 1e-6);
        EXPECT_NEAR(h[3], 0.3, 1e-6);
        EXPECT_NEAR(h[h.size() / 2], 0.3, 1e-6);

        // Inside a layer-height range its height holds, jump or not.
        cube.object->layer_config_ranges.emplace(t_layer_height_range { 4., 6. }, range_config(0.08));
        const auto ranged = layer_height_profile_adaptive(p, *cube.object, 0.5f);
        for (size_t i = 0; i < ranged.size(); i += 2)
            if (ranged[i] >= 4. && ranged[i] <= 6.) {
                EXPECT_DOUBLE_EQ(ranged[i + 1], 0.08) << ranged[i];
            }
    }
    // A sphere is flat at its poles and steep at its equator.
    {
        ObjectOnBed       sphere(its_make_sphere(10, 2. * M_PI / 128.));
        SlicingParameters p = params_for(20, 0.2, 0.2, 0.07, 0.3);
        const auto        profile = layer_height_profile_adaptive(p, *sphere.object, 0.5f);
        double            near_equator = 0., near_top = 1.;
        for (size_t i = 2; i < profile.size(); i += 2) {
            EXPECT_GE(profile[i], profile[i - 2]);
            EXPECT_GE(profile[i + 1], p.min_layer_height - 1e-6);
            EXPECT_LE(profile[i + 1], p.max_layer_height + 1e-6);
            if (std::abs(profile[i] - 10.) < 0.5)
                near_equator = std::max(near_equator, profile[i + 1]);
            if (profile[i] > 19.7 && profile[i] < 20.)
                near_top = std::min(near_top, profile[i + 1]);
        }
        EXPECT_NEAR(profile[profile.size() - 2], 20., 1e-6);
        EXPECT_NEAR(near_equator, 0.3, 1e-6);
        EXPECT_LT(near_top, 0.15);
        // Finer quality never gives thicker layers on the same object.
        const auto fine = layer_height_profile_adaptive(p, *sphere.object, 0.f);
        EXPECT_GT(fine.size(), profile.size());
    }
}

TEST(LayerHeightProfile, Smoothing)
{
    const SlicingParameters p = params_for(10, 0.2, 0.2, 0.1, 0.3);
    // Too short after the fixed band: unchanged.
    const std::vector<double> short_profile { 0, 0.2, 0.2, 0.2, 5, 0.1, 10, 0.3 };
    expect_profile(smooth_height_profile(short_profile, p, {}), short_profile);

    std::vector<double> profile { 0, 0.2, 0.2, 0.2 };
    for (int i = 1; i <= 9; ++i) {
        profile.push_back(i);
        profile.push_back(i == 5 ? 0.1 : 0.25);
    }
    const auto smoothed = smooth_height_profile(profile, p, { 2, false });
    ASSERT_EQ(smoothed.size(), profile.size());
    for (size_t i = 0; i < profile.size(); i += 2)
        EXPECT_EQ(smoothed[i], profile[i]); // z stays
    EXPECT_EQ(smoothed[1], 0.2);            // the fixed band stays
    EXPECT_EQ(smoothed[3], 0.2);
    const size_t thin = 2 * 6 + 1;          // the point at z = 5
    EXPECT_GT(smoothed[thin], 0.1 + 1e-3);
    EXPECT_LT(smoothed[thin - 2], 0.25 - 1e-3);
    EXPECT_LT(smoothed[thin + 2], 0.25 - 1e-3);

    const auto kept = smooth_height_profile(profile, p, { 2, true });
    for (size_t i = 1; i < profile.size(); i += 2)
        EXPECT_LE(kept[i], profile[i] + 1e-12) << i;
    EXPECT_DOUBLE_EQ(kept[thin], 0.1);
}

TEST(LayerHeightProfile, EditingStrokes)
{
    ObjectOnBed             cube(its_make_cube(10, 10, 10));
    const SlicingParameters p       = params_for(10, 0.2, 0.2, 0.1, 0.3);
    const std::vector<double> base  = { 0, 0.2, 10, 0.2 };
    using A                         = LayerHeightEditActionType;

    // Strokes that change nothing.
    struct NoOp
    {
        const char         *name;
        std::vector<double> profile;
        double              z;
        A                   action;
    };
    cube.object->layer_config_ranges.emplace(t_layer_height_range { 7., 8. }, range_config(0.1));
    const std::vector<NoOp> no_ops {
        { "below the first layer", base, 0.1, A::RaiseHeight },
        { "above the object", base, 10.5, A::RaiseHeight },
        { "near a range", base, 6.85, A::RaiseHeight },
        { "inside a range", base, 7.5, A::LowerHeight },
        { "already at the maximum", { 0, 0.2, 0.2, 0.2, 0.2, 0.3, 10, 0.3 }, 3, A::RaiseHeight },
        { "already at the minimum", { 0, 0.2, 0.2, 0.2, 0.2, 0.1, 10, 0.1 }, 3, A::LowerHeight },
        { "already at the base height", base, 3, A::TowardBaseHeight },
    };
    for (const NoOp &c : no_ops) {
        SCOPED_TRACE(c.name);
        std::vector<double> profile = c.profile;
        adjust_layer_height_profile(*cube.object, p, profile, c.z, 0.05, 2., c.action);
        expect_profile(profile, c.profile);
    }

    // Raising lifts the band most at its middle, within the maximum, and
    // keeps the rest and the top.
    std::vector<double> raised = base;
    adjust_layer_height_profile(*cube.object, p, raised, 3., 0.5, 2., A::RaiseHeight);
    EXPECT_EQ(raised[0], 0.);
    EXPECT_NEAR(raised[raised.size() - 2], 10., 1e-9);
    double peak = 0.;
    for (size_t i = 0; i < raised.size(); i += 2) {
        EXPECT_LE(raised[i + 1], 0.3 + 1e-12);
        if (std::abs(raised[i] - 3.) < 1e-6)
            peak = raised[i + 1];
        if (raised[i] < 2. || raised[i] > 4.) {
            EXPECT_NEAR(raised[i + 1], 0.2, 1e-9) << raised[i];
        }
        if (i > 0) {
            EXPECT_GE(raised[i], raised[i - 2]);
        }
    }
    EXPECT_NEAR(peak, 0.3, 1e-9);

    // Back toward the base height lands on it at the middle.
    std::vector<double> back = raised;
    adjust_layer_height_profile(*cube.object, p, back, 3., 0.2, 2., A::TowardBaseHeight);
    for (size_t i = 0; i < back.size(); i += 2)
        if (std::abs(back[i] - 3.) < 1e-6) {
            EXPECT_NEAR(back[i + 1], 0.2, 1e-9);
        }

    // Smoothing a raised band lowers its peak and raises its shoulders.
    std::vector<double> smoothed = raised;
    adjust_layer_height_profile(*cube.object, p, smoothed, 3., 0.1, 2., A::SmoothHeights);
    ASSERT_EQ(smoothed.size(), raised.size());
    for (size_t i = 0; i < raised.size(); i += 2)
        if (std::abs(raised[i] - 3.) < 1e-6) {
            EXPECT_LT(smoothed[i + 1], raised[i + 1]);
        }

    // A stroke reaching the top ends the profile at the top.
    std::vector<double> top = base;
    adjust_layer_height_profile(*cube.object, p, top, 9.8, 0.05, 1., A::RaiseHeight);
    EXPECT_NEAR(top[top.size() - 2], 10., 1e-9);
    for (size_t i = 2; i < top.size(); i += 2)
        EXPECT_GE(top[i], top[i - 2]);

    // On a raft the band may start at the first point and takes its height.
    SlicingParameters raft = p;
    raft.raft_base_layers  = 2;
    std::vector<double> low { 0, 0.15, 10, 0.15 };
    adjust_layer_height_profile(*cube.object, raft, low, 0.2, 0.05, 1., A::RaiseHeight);
    EXPECT_EQ(low[0], 0.);
    EXPECT_NEAR(low[1], 0.15 + 0.05 * (0.5 + 0.5 * std::cos(2. * M_PI * -0.2)), 1e-9);
}

TEST(ObjectLayers, GeneratedFromProfiles)
{
    // An empty profile gives layers of the minimum height.
    SlicingParameters p = params_for(1, 0.2, 0.2, 0.1, 0.3);
    auto layers = generate_object_layers(p, {}, false);
    ASSERT_EQ(layers.size(), 2u * 9);
    EXPECT_NEAR(layers[1], 0.2, 1e-9);
    for (size_t i = 2; i < layers.size(); i += 2) {
        EXPECT_DOUBLE_EQ(layers[i], layers[i - 1]);
        EXPECT_NEAR(layers[i + 1] - layers[i], 0.1, 1e-9);
    }

    // Constant 0.3 on a 10 mm object stops at 9.9; aligning stretches the
    // last five layers to 0.32 and ends at 10.
    p = params_for(10, 0.3, 0.3, 0.07, 0.4);
    const std::vector<double> constant { 0, 0.3, 10, 0.3 };
    layers = generate_object_layers(p, constant, false);
    EXPECT_NEAR(layers.back(), 9.9, 1e-9);
    const auto aligned = generate_object_layers(p, constant, true);
    ASSERT_EQ(aligned.size(), layers.size());
    EXPECT_NEAR(aligned.back(), 10., 1e-9);
    const size_t n = aligned.size() / 2;
    for (size_t i = n - 5; i < n; ++i) {
        EXPECT_NEAR(aligned[2 * i + 1] - aligned[2 * i], 0.32, 1e-9);
        EXPECT_DOUBLE_EQ(aligned[2 * i], aligned[2 * i - 1]);
    }
    EXPECT_EQ(std::vector<double>(aligned.begin(), aligned.end() - 10),
              std::vector<double>(layers.begin(), layers.end() - 10));

    // Z shrinkage compensation moves a profile step at 5 to 5.05.
    SlicingParameters shrunk        = params_for(10.1, 0.2, 0.2, 0.1, 0.3);
    shrunk.shrinkage_compensation_z = 1.01;
    layers = generate_object_layers(shrunk, { 0, 0.2, 5, 0.2, 5, 0.1, 10, 0.1 }, false);
    for (size_t i = 0; i < layers.size(); i += 2) {
        const double mid = layers[i] + 0.05;
        EXPECT_NEAR(layers[i + 1] - layers[i], mid < 5.05 ? 0.2 : 0.1, 1e-9) << layers[i];
    }
}

TEST(ObjectLayers, AlignmentLimits)
{
    const SlicingParameters p = params_for(10, 0.3, 0.3, 0.2, 0.3);
    // Fewer than six layers.
    std::vector<double> few { 0, 2, 2, 4, 4, 6, 6, 8, 8, 9.5 };
    const auto          few_before = few;
    EXPECT_FALSE(adjust_layer_series_to_align_object_height(p, few));
    EXPECT_EQ(few, few_before);
    // All five last layers already at the maximum while growing is needed.
    std::vector<double> full;
    for (int i = 0; i < 30; ++i) {
        full.push_back(0.3 * i);
        full.push_back(0.3 * (i + 1));
    }
    const auto full_before = full;
    EXPECT_FALSE(adjust_layer_series_to_align_object_height(p, full));
    EXPECT_EQ(full, full_before);
    // Already within 0.0001 of the top.
    std::vector<double> done { 0, 9.99995 };
    EXPECT_TRUE(adjust_layer_series_to_align_object_height(p, done));
    EXPECT_EQ(done.back(), 9.99995);
    // Shrinking to align against the minimum.
    std::vector<double> over;
    for (int i = 0; i < 34; ++i) {
        over.push_back(0.3 * i);
        over.push_back(0.3 * (i + 1));
    }
    SlicingParameters q = params_for(10.1, 0.3, 0.3, 0.2, 0.3);
    EXPECT_TRUE(adjust_layer_series_to_align_object_height(q, over));
    EXPECT_NEAR(over.back(), 10.1, 1e-9);
    for (size_t i = 0; i < over.size(); i += 2)
        EXPECT_GE(over[i + 1] - over[i], 0.2 - 1e-9);
}

TEST(LayerHeightTexture, CellsColoursAndLevels)
{
    constexpr int rows = 1024, cols = 1024;
    const size_t  bytes = size_t(rows) * cols * 4 + size_t(rows / 2) * (cols / 2) * 4;
    auto pixel = [](const std::vector<uint8_t> &buf, size_t i) {
        return std::vector<int> { buf[4 * i], buf[4 * i + 1], buf[4 * i + 2], buf[4 * i + 3] };
    };

    // 1 mm at min 0.1: 160 cells. One nominal layer sits halfway between
    // palette entries 3 and 4 at full brightness in its middle.
    SlicingParameters    p = params_for(1, 0.2, 0.2, 0.1, 0.3);
    std::vector<uint8_t> buf(bytes, 0);
    EXPECT_EQ(generate_layer_height_texture(p, { 0.4, 0.6 }, buf.data(), rows, cols, true), 160);
    const size_t middle = size_t(std::lround(0.5 * 159));
    const double bright = std::cos((0.5 - middle / 159.) * 0.7 * M_PI / 0.2);
    EXPECT_EQ(pixel(buf, middle), (std::vector<int> { int(std::floor(235.5 * bright + 0.5)),
                                                      int(std::floor(235.5 * bright + 0.5)),
                                                      int(std::floor(235. * bright + 0.5)), 255 }));
    EXPECT_EQ(pixel(buf, 0), (std::vector<int> { 0, 0, 0, 0 })); // below the layer: untouched

    // The larger deviation maps to the palette's ends.
    SlicingParameters thin = params_for(1, 0.2, 0.25, 0.1, 0.3); // below is the larger deviation
    std::fill(buf.begin(), buf.end(), 0);
    generate_layer_height_texture(thin, { 0.45, 0.55 }, buf.data(), rows, cols, false);
    EXPECT_EQ(pixel(buf, 79), (std::vector<int> { 26, 152, 80, 255 }));
    SlicingParameters thick = params_for(1, 0.2, 0.15, 0.1, 0.3); // above is the larger deviation
    std::fill(buf.begin(), buf.end(), 0);
    generate_layer_height_texture(thick, { 0.35, 0.65 }, buf.data(), rows, cols, false);
    EXPECT_EQ(pixel(buf, 79), (std::vector<int> { 215, 48, 39, 255 }));

    // A row's last pixel repeats the next row's first cell.
    SlicingParameters tall = params_for(64, 0.2, 0.2, 0.1, 0.3);
    std::fill(buf.begin(), buf.end(), 0);
    const int cells = generate_layer_height_texture(tall, generate_object_layers(tall, {}, false), buf.data(),
                                                    rows, cols, true);
    EXPECT_EQ(cells, 10240);
    EXPECT_EQ(pixel(buf, 1023), pixel(buf, 1024));
    EXPECT_EQ(pixel(buf, 1023)[3], 255);
}

TEST(LayerHeightTexture, SecondLevelStaysInsideItsBuffer)
{
    // Enough cells to fill the first level; the second level must not run past
    // its own (rows / 2) x (cols / 2) pixels. The buffer is sized exactly so
    // the address sanitizer catches a write beyond it.
    struct Case
    {
        int rows, cols;
    };
    for (const Case c : { Case { 1024, 1024 }, Case { 64, 64 }, Case { 16, 256 } }) {
        SCOPED_TRACE(c.rows);
        SlicingParameters p = params_for(1000, 0.2, 0.2, 0.01, 0.3);
        std::vector<double> layers;
        for (int i = 0; i < 5000; ++i) {
            layers.push_back(0.2 * i);
            layers.push_back(0.2 * (i + 1));
        }
        const size_t first = size_t(c.rows) * c.cols * 4, second = size_t(c.rows / 2) * (c.cols / 2) * 4;
        std::vector<uint8_t> buf(first + second + 4, 0xAB);
        const int cells = generate_layer_height_texture(p, layers, buf.data(), c.rows, c.cols, true);
        EXPECT_EQ(cells, c.rows * (c.cols - 1));
        for (size_t i = first + second; i < buf.size(); ++i)
            EXPECT_EQ(buf[i], 0xAB) << "byte past the second level written";
        EXPECT_EQ(buf[first + 3], 255); // the second level was painted
    }
}
