// Plane-filling curves: the generators' visiting order, the scaled output and
// its pre-clipping, and how the curve is framed over the object or the area.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "FillTestShapes.hpp"
#include "core/fill/FillPlanePath.hpp"

using namespace FillTest;

namespace {

Points generate(FillPlanePath &f, coord_t min_x, coord_t min_y, coord_t max_x, coord_t max_y,
                double resolution = 0.01)
{
    InfillPolylineOutput out(1.);
    f.generate(min_x, min_y, max_x, max_y, resolution, out);
    return out.result();
}

Points generate_clipped(const BoundingBox &box, const std::vector<std::pair<double, double>> &points)
{
    InfillPolylineClipper out(box, 1.);
    for (const auto &[x, y] : points)
        out.add_point(x, y);
    return out.result();
}

template<class F>
Polylines fill(float density, const ExPolygon &area, const BoundingBox &object, size_t layer_id = 0,
               float anchor_max = 0.f)
{
    F f;
    f.spacing = 0.45;
    f.angle = 0.f;
    f.layer_id = layer_id;
    f.bounding_box = object;
    Surface surface(SurfaceType::Internal, area);
    return f.fill_surface(&surface, params_for(density, anchor_max));
}

} // namespace

TEST(FillPlanePath, HilbertCurveVisitsEveryCellOnceStepByStep)
{
    FillHilbertCurve f;
    // One or two cells wide: the 2 × 2 curve.
    const Points four { Point(0, 0), Point(0, 1), Point(1, 1), Point(1, 0) };
    EXPECT_EQ(generate(f, 0, 0, 0, 0), four);
    EXPECT_EQ(generate(f, 0, 0, 1, 1), four);
    const Points sixteen { Point(0, 0), Point(0, 1), Point(1, 1), Point(1, 0), Point(2, 0), Point(3, 0),
                           Point(3, 1), Point(2, 1), Point(2, 2), Point(3, 2), Point(3, 3), Point(2, 3),
                           Point(1, 3), Point(1, 2), Point(0, 2), Point(0, 3) };
    EXPECT_EQ(generate(f, 0, 0, 2, 3), sixteen);
    // Shifted by the box's min corner.
    Points shifted = generate(f, -5, 7, -3, 9);
    ASSERT_EQ(shifted.size(), 16u);
    EXPECT_EQ(shifted[4], Point(-3, 7));

    for (coord_t n : { 5, 8, 30 }) {
        SCOPED_TRACE(n);
        const Points curve = generate(f, 0, 0, n - 1, 2);
        size_t size = 2;
        while (size < size_t(n))
            size *= 2;
        ASSERT_EQ(curve.size(), size * size);
        std::set<std::pair<coord_t, coord_t>> seen;
        for (size_t i = 0; i < curve.size(); ++i) {
            EXPECT_TRUE(seen.insert({ curve[i].x(), curve[i].y() }).second) << "visited twice";
            if (i > 0) {
                ASSERT_EQ(std::abs(curve[i].x() - curve[i - 1].x()) + std::abs(curve[i].y() - curve[i - 1].y()), 1)
                    << "step " << i;
            }
        }
    }
}

TEST(FillPlanePath, SpiralsWindOutwardsPastTheBox)
{
    struct Case
    {
        const char *name;
        FillPlanePath *filler;
    };
    FillArchimedeanChords chords;
    FillOctagramSpiral octagram;
    for (const Case &c : { Case { "chords", &chords }, Case { "octagram", &octagram } }) {
        SCOPED_TRACE(c.name);
        InfillPolylineOutput out(1000.);
        c.filler->generate(-6, -4, 6, 4, 0.02, out);
        const Points curve = out.result();
        ASSERT_GT(curve.size(), 20u);
        EXPECT_EQ(curve.front(), Point(0, 0));
        // Reaches beyond the box's corner by half a diagonal and more.
        const double rmax = std::sqrt(36. + 16.) * std::sqrt(2.) + 1.5;
        double reach = 0.;
        for (const Point &p : curve)
            reach = std::max(reach, p.cast<double>().norm() / 1000.);
        EXPECT_GE(reach, rmax);
        EXPECT_LT(reach, 2. * rmax + 3.);
        // Each turn lies outside the previous one.
        double previous_turn = 0., turn = 0., angle_run = 0.;
        for (size_t i = 1; i < curve.size(); ++i) {
            const Vec2d a = curve[i - 1].cast<double>(), b = curve[i].cast<double>();
            if (a.norm() < 1. || b.norm() < 1.)
                continue;
            double d = std::atan2(b.y(), b.x()) - std::atan2(a.y(), a.x());
            if (d < -M_PI)
                d += 2. * M_PI;
            if (d > M_PI)
                d -= 2. * M_PI;
            EXPECT_GT(d, -1e-9) << "the curve turns one way only, at step " << i;
            angle_run += d;
            turn = std::max(turn, b.norm());
            if (angle_run >= 2. * M_PI) {
                EXPECT_GT(turn, previous_turn + 900.);
                previous_turn = turn;
                angle_run -= 2. * M_PI;
            }
        }
    }
    // The chords keep within the resolution of the arc they follow.
    InfillPolylineOutput out(1e6);
    chords.generate(0, 0, 5, 5, 0.01, out);
    const Points curve = out.result();
    for (size_t i = 2; i < curve.size(); ++i) {
        const Vec2d a = curve[i - 1].cast<double>() / 1e6, b = curve[i].cast<double>() / 1e6;
        const Vec2d mid = (a + b) * 0.5;
        const double r = 0.5 * (a.norm() + b.norm());
        ASSERT_LT(r - mid.norm(), 0.012) << i;
    }
}

TEST(FillPlanePath, OutputScalesAndClipperDropsRunsOutsideTheBox)
{
    InfillPolylineOutput scaled(1000.);
    scaled.add_point(0.0005, -0.0005);
    scaled.add_point(-0.0015, 2.0004);
    EXPECT_EQ(scaled.result(), (Points { Point(1, 0), Point(-1, 2000) }));
    EXPECT_FALSE(InfillPolylineOutput(1.).clips());

    const BoundingBox box(Point(0, 0), Point(10, 10));
    EXPECT_TRUE(InfillPolylineClipper(box, 1.).clips());
    struct Case
    {
        std::vector<std::pair<double, double>> in;
        Points kept;
    };
    const Case cases[] = {
        // A run beyond the right side keeps its ends only.
        { { { 20, 5 }, { 30, 5 }, { 40, 5 } }, { Point(20, 5), Point(40, 5) } },
        { { { 20, 5 }, { 30, 5 }, { 40, 5 }, { 50, 6 }, { 60, 7 } }, { Point(20, 5), Point(60, 7) } },
        // Coming back through the box: all stay.
        { { { 20, 5 }, { 5, 5 }, { 20, 6 } }, { Point(20, 5), Point(5, 5), Point(20, 6) } },
        // Cutting the corner from the right side to the top: stays.
        { { { 20, 5 }, { 20, 20 }, { 5, 20 } }, { Point(20, 5), Point(20, 20), Point(5, 20) } },
        // Inside points are never dropped.
        { { { 1, 1 }, { 2, 2 }, { 3, 3 } }, { Point(1, 1), Point(2, 2), Point(3, 3) } },
        // A run below, then into the box.
        { { { -5, -5 }, { 3, -5 }, { 8, -5 }, { 8, 5 } }, { Point(-5, -5), Point(8, -5), Point(8, 5) } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kept.size());
        EXPECT_EQ(generate_clipped(box, c.in), c.kept);
    }
}

TEST(FillPlanePath, SparseCurvesFollowTheObjectDenseOnesTheArea)
{
    const ExPolygon area = square(12., 3., 2.);
    const BoundingBox object_a(P(-30, -30), P(30, 30));
    const BoundingBox object_b(P(-31, -27), P(26, 33));
    // Below 0.995 the frame is the object's box; from there on the area's own.
    EXPECT_NE((fill<FillHilbertCurve>(0.4f, area, object_a)), (fill<FillHilbertCurve>(0.4f, area, object_b)));
    EXPECT_NE((fill<FillOctagramSpiral>(0.4f, area, object_a)), (fill<FillOctagramSpiral>(0.4f, area, object_b)));
    EXPECT_EQ((fill<FillHilbertCurve>(0.995f, area, object_a)), (fill<FillHilbertCurve>(0.995f, area, object_b)));
    EXPECT_EQ((fill<FillArchimedeanChords>(1.f, area, object_a)), (fill<FillArchimedeanChords>(1.f, area, object_b)));

    // A dense Hilbert curve fills the area: one piece per pass, adjacent
    // passes one line distance apart.
    const Polylines dense = fill<FillHilbertCurve>(1.f, area, object_a);
    EXPECT_TRUE(all_inside({ area }, dense, 0.01));
    EXPECT_NEAR(total_length(dense) * SCALING_FACTOR * 0.45 / (11.55 * 11.55), 1., 0.1);
}

TEST(FillPlanePath, EveryLayerDrawsTheSameCurve)
{
    // No per-layer turn: odd and even layers agree.
    const ExPolygon area = square(10.);
    const BoundingBox object(P(-20, -20), P(20, 20));
    EXPECT_EQ((fill<FillHilbertCurve>(0.3f, area, object, 0)), (fill<FillHilbertCurve>(0.3f, area, object, 1)));
    EXPECT_EQ((fill<FillOctagramSpiral>(0.3f, area, object, 2)), (fill<FillOctagramSpiral>(0.3f, area, object, 7)));
}

TEST(FillPlanePath, PiecesAreJoinedOnlyBelowHalfDensity)
{
    const ExPolygon area = ring(20., 8.);
    const BoundingBox object(P(-5, -5), P(25, 25));
    for (float density : { 0.3f, 0.6f }) {
        SCOPED_TRACE(density);
        const Polylines loose = fill<FillArchimedeanChords>(density, area, object, 0, 0.f);
        const Polylines joined = fill<FillArchimedeanChords>(density, area, object, 0, 1000.f);
        ASSERT_GT(loose.size(), 1u);
        EXPECT_TRUE(all_inside({ area }, joined, 0.01));
        if (density > 0.5f)
            EXPECT_EQ(joined, loose);
        else
            EXPECT_LT(joined.size(), loose.size());
    }
}
