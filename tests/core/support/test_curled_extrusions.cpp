// The curl-up estimate of outer walls, piece by piece and over a stack of
// hand-made layers.

#include "core/print/PrintFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/support/SupportSpotsGenerator.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <string>
#include <vector>

using namespace Kerfa;
using namespace Kerfa::SupportSpotsGenerator;
using KerfaTest::PrintFixture;

namespace {

TEST(CurledExtrusions, CurlOfOnePiece)
{
    const Params params;
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char *what;
        float distance, curvature, curl_below, want;
    };
    // Flow width 0.4 mm, layer height 0.2 mm.
    const Case cases[] = {
        { "nothing below", inf, 1.f, 0.f, 0.f },
        { "in the band, straight", 0.3f, 0.f, 0.f, 0.025f },
        { "in the band, 1 mm radius left turn", 0.3f, 1.f, 0.f, 0.025f + std::sqrt(0.09f - 0.0016f) },
        { "right turns add nothing", 0.3f, -1.f, 0.f, 0.025f },
        { "gentle turns add nothing", 0.3f, 0.005f, 0.f, 0.025f },
        { "on the wall below: decayed curl only", 0.f, 1.f, 0.5f, 0.35f },
        { "inside the material below", -0.3f, 1.f, 0.5f, 0.35f },
        { "decay stops at zero", 0.f, 0.f, 0.1f, 0.f },
        { "too far out to rest on the curl below", 1.3f, 0.f, 0.5f, 0.f },
        { "just below the band", 0.07f, 1.f, 0.f, 0.f },
        { "band and curl below add up", 0.3f, 0.f, 0.5f, 0.375f },
        { "capped at ten layers", 0.43f, 50.f, 3.f, 2.f },
    };
    for (const Case &c : cases)
        EXPECT_NEAR(estimate_curled_up_height(c.distance, c.curvature, 0.2f, 0.4f, c.curl_below, params), c.want, 1e-5f)
            << c.what;
}

// A circle of radius r (mm) around (50, 50), counter-clockwise or clockwise.
Polygon circle(double r, bool ccw = true)
{
    Polygon p;
    const int n = 90;
    for (int i = 0; i < n; ++i) {
        const double a = 2. * M_PI * i / n;
        p.points.emplace_back(coord_t(scale_(50. + r * std::cos(a))), coord_t(scale_(50. + r * std::sin(a))));
    }
    if (!ccw)
        p.reverse();
    return p;
}

struct Stack : PrintFixture
{
    float w = 0.f;

    Stack() { add_region(); }

    // One layer whose single wall runs along a circle of radius r; the
    // layer's island is the wall's outer edge.
    Layer *add_wall_layer(double r, ExtrusionRole role = ExtrusionRole::OuterWall, bool ccw = true)
    {
        const size_t n = object->layer_count();
        Layer *layer = add_layer(0.2 * double(n + 1), 0.2);
        LayerRegion *region = layer->get_region(0);
        w = get_flow_width(*region, ExtrusionRole::OuterWall);
        ExtrusionPath path(role, 0.02, w, 0.2f);
        path.polyline = circle(r, ccw).split_at_first_point();
        // Nested as the wall generator nests them.
        ExtrusionEntityCollection group;
        group.append(ExtrusionLoop(path));
        region->perimeters.append(group);
        layer->sliced_polygons = { ExPolygon(circle(r + w / 2.)) };
        return layer;
    }

    std::vector<Layer *> layers() const { return object->layers(); }
};

double curled_length(const Layer &layer)
{
    double len = 0.;
    for (const CurledLine &l : layer.curled_lines)
        len += (l.b - l.a).cast<double>().norm() * SCALING_FACTOR;
    return len;
}

float max_curl(const Layer &layer)
{
    float m = 0.f;
    for (const CurledLine &l : layer.curled_lines)
        m = std::max(m, l.curled_height);
    return m;
}

// A wall leaning out 0.3 mm per layer curls all around; the straight wall
// above it inherits the curl, settling by 0.15 mm a layer.
TEST(CurledExtrusions, OverhangingWallCurlsAndTheCurlSettlesAbove)
{
    Stack s;
    for (int i = 0; i < 6; ++i)
        s.add_wall_layer(5. + 0.3 * i);
    for (int i = 0; i < 7; ++i)
        s.add_wall_layer(5. + 0.3 * 5);
    // Stale lines go.
    s.layers()[0]->curled_lines.push_back({ Point(0, 0), Point(1, 1), 5.f });
    estimate_malformations(s.layers(), Params());

    const std::vector<Layer *> layers = s.layers();
    EXPECT_TRUE(layers[0]->curled_lines.empty()) << "nothing under the first layer";
    for (size_t i = 1; i < 6; ++i) {
        SCOPED_TRACE("leaning layer " + std::to_string(i));
        const double circumference = 2. * M_PI * (5. + 0.3 * double(i));
        EXPECT_GT(curled_length(*layers[i]), 0.9 * circumference);
        EXPECT_GT(max_curl(*layers[i]), max_curl(*layers[i - 1])) << "curl builds up while the wall leans out";
        for (const CurledLine &l : layers[i]->curled_lines)
            EXPECT_GT(l.curled_height, 0.1f);
    }
    for (size_t i = 6; i < layers.size(); ++i) {
        SCOPED_TRACE("straight layer " + std::to_string(i));
        const float expected = max_curl(*layers[i - 1]) - 0.15f;
        if (expected > 0.1f)
            EXPECT_NEAR(max_curl(*layers[i]), expected, 0.01f);
        else
            EXPECT_TRUE(layers[i]->curled_lines.empty());
    }
    EXPECT_TRUE(layers.back()->curled_lines.empty()) << "settled after a few layers";
}

// Only outer walls that turn left over the overhang curl: holes, inner walls,
// overhang walls and walls standing on or inside the one below never do.
TEST(CurledExtrusions, OnlyOuterWallsLeaningOutCurl)
{
    struct Case
    {
        const char *what;
        ExtrusionRole role;
        bool ccw;
        double lean;
        bool curls;
    };
    const Case cases[] = {
        { "outer wall leaning out", ExtrusionRole::OuterWall, true, 0.3, true },
        { "outer wall standing straight", ExtrusionRole::OuterWall, true, 0., false },
        // As far from the wall below, but inside the material: carried.
        { "outer wall leaning in", ExtrusionRole::OuterWall, true, -0.3, false },
        { "outer wall turning right", ExtrusionRole::OuterWall, false, 0.3, false },
        { "inner wall", ExtrusionRole::InnerWall, true, 0.3, false },
        { "overhang wall", ExtrusionRole::OverhangWall, true, 0.3, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Stack s;
        for (int i = 0; i < 5; ++i)
            s.add_wall_layer(5. + c.lean * i, c.role, c.ccw);
        estimate_malformations(s.layers(), Params());
        size_t lines = 0;
        for (const Layer *layer : s.layers())
            lines += layer->curled_lines.size();
        EXPECT_EQ(lines > 0, c.curls) << lines << " curled lines";
    }
}

TEST(CurledExtrusions, SameLinesOnOneAndManyThreads)
{
    auto run = [](int threads) {
        Stack s;
        for (int i = 0; i < 8; ++i)
            s.add_wall_layer(4. + 0.25 * (i % 5));
        std::vector<std::vector<std::tuple<coord_t, coord_t, coord_t, coord_t, float>>> out;
        run_with_threads(threads, [&]() { estimate_malformations(s.layers(), Params()); });
        for (const Layer *layer : s.layers()) {
            out.emplace_back();
            for (const CurledLine &l : layer->curled_lines)
                out.back().emplace_back(l.a.x(), l.a.y(), l.b.x(), l.b.y(), l.curled_height);
        }
        return out;
    };
    const auto one = run(1);
    EXPECT_FALSE(one[1].empty());
    EXPECT_EQ(one, run(8));
}

} // namespace
