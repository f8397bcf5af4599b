// Variable-width walls on random star-shaped islands with holes (fixed
// seed): walls stay inside the island and the infill inside the walls' reach.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "WallsFixture.hpp"

using namespace Kerfa;
using namespace KerfaTest;

namespace {

Polygon star(std::mt19937 &rng, double cx, double cy, double r_min, double r_max, int points)
{
    std::uniform_real_distribution<double> radius(r_min, r_max);
    Polygon p;
    for (int i = 0; i < points; ++i) {
        const double a = 2. * M_PI * double(i) / double(points);
        const double r = radius(rng);
        p.points.emplace_back(mm(cx + r * std::cos(a)), mm(cy + r * std::sin(a)));
    }
    return p;
}

} // namespace

TEST(ArachneWallsRandom, StarsWithHolesKeepWallsInside)
{
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> points(5, 40), loops(1, 4);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        WallsFixture f;
        f.region.wall_loops.value = loops(rng);
        f.region.wall_sequence.value = WallSequence(round % 3);
        Polygon outer = star(rng, 0., 0., 1. + 0.05 * round, 6., points(rng));
        Polygon hole = star(rng, 0., 0., 0.2, 0.9, points(rng));
        hole.reverse();
        ExPolygons island = diff_ex(ExPolygons{ ExPolygon(outer) }, ExPolygons{ ExPolygon(hole) });
        for (const ExPolygon &e : island)
            f.add(e);
        f.has_lower = round % 2 == 1;
        f.lower = { square(-3., -3., 4.) };
        f.loops.clear();
        f.fill_surfaces.surfaces.clear();
        f.fill_no_overlap.clear();
        f.generator()->process_arachne();

        const ExPolygons grown = offset_ex(island, float(mm(0.02)));
        Polylines lines;
        f.loops.collect_polylines(lines);
        for (const Polyline &line : lines)
            for (const Point &p : line.points) {
                bool inside = false;
                for (const ExPolygon &e : grown)
                    inside = inside || e.contains(p);
                ASSERT_TRUE(inside) << p.x() << "," << p.y();
            }
        EXPECT_TRUE(diff_ex(f.fill_areas(), grown).empty());
    }
}
