#pragma once
// Regions and checks shared by the fill tests (millimetre inputs, scaled output).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fill/FillBase.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"

namespace FillTest {

using namespace Kerfa;

inline Point P(double x_mm, double y_mm) { return Point(coord_t(scale_(x_mm)), coord_t(scale_(y_mm))); }

inline Polygon rect(double x0, double y0, double x1, double y1)
{
    return Polygon({ P(x0, y0), P(x1, y0), P(x1, y1), P(x0, y1) });
}

inline ExPolygon square(double size, double x0 = 0., double y0 = 0.)
{
    return ExPolygon(rect(x0, y0, x0 + size, y0 + size));
}

inline ExPolygon ring(double outer, double inner)
{
    ExPolygon e(rect(0, 0, outer, outer));
    const double m = 0.5 * (outer - inner);
    Polygon hole = rect(m, m, m + inner, m + inner);
    hole.reverse();
    e.holes.push_back(hole);
    return e;
}

inline ExPolygon l_shape(double size, double arm)
{
    return ExPolygon(Polygon({ P(0, 0), P(size, 0), P(size, arm), P(arm, arm), P(arm, size), P(0, size) }));
}

struct NamedRegion
{
    std::string name;
    ExPolygons regions;
};

// Squares, rings, L-shapes, thin strips and many islands.
inline std::vector<NamedRegion> test_regions()
{
    ExPolygons islands;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            islands.push_back(square(3., i * 5., j * 5.));
    return {
        { "square", { square(20.) } },
        { "ring", { ring(20., 8.) } },
        { "l_shape", { l_shape(20., 6.) } },
        { "thin_strip", { ExPolygon(rect(0, 0, 30, 1.2)) } },
        { "islands", islands },
    };
}

// Every point and segment midpoint lies inside `region` grown by `tol_mm`.
inline ::testing::AssertionResult all_inside(const ExPolygons &region, const Polylines &polylines, double tol_mm)
{
    const ExPolygons grown = offset_ex(region, float(scale_(tol_mm)));
    auto inside = [&grown](const Point &p) {
        for (const ExPolygon &e : grown)
            if (e.contains(p))
                return true;
        return false;
    };
    for (size_t i = 0; i < polylines.size(); ++i) {
        const Points &pts = polylines[i].points;
        for (size_t k = 0; k < pts.size(); ++k) {
            if (!inside(pts[k]))
                return ::testing::AssertionFailure() << "polyline " << i << " point " << k << " (" << pts[k].x() << ", "
                                                     << pts[k].y() << ") outside";
            if (k + 1 < pts.size()) {
                const Point mid((pts[k].x() + pts[k + 1].x()) / 2, (pts[k].y() + pts[k + 1].y()) / 2);
                if (!inside(mid))
                    return ::testing::AssertionFailure() << "polyline " << i << " segment " << k << " leaves the region";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

inline double total_length(const Polylines &polylines)
{
    double len = 0.;
    for (const Polyline &pl : polylines)
        len += pl.length();
    return len;
}

inline FillParams params_for(float density, float anchor_max = 1000.f)
{
    FillParams p;
    p.density = density;
    p.anchor_length = 1000.f;
    p.anchor_length_max = anchor_max;
    p.flow = Flow(0.45f, 0.2f, 0.4f, 0.4f, false);
    p.extrusion_role = ExtrusionRole::SparseInfill;
    return p;
}

} // namespace FillTest
