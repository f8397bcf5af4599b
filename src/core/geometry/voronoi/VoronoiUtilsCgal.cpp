#include "core/geometry/voronoi/Voronoi.hpp"

#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/FPU.h>
#include <CGAL/Interval_nt.h>
#include <CGAL/MP_Float.h>
#include <CGAL/Surface_sweep_2_algorithms.h>
#include <CGAL/Uncertain.h>

#include <iterator>

namespace Kerfa::Geometry {

namespace {

template <typename NT>
struct V2
{
    NT x, y;
};

template <typename NT>
V2<NT> to_nt(const Vec2f64 &v) { return {NT(v.x()), NT(v.y())}; }

// The tangent without division, so the exact stage needs only + and *.
template <typename NT>
V2<NT> tangent(const V2<NT> &V, const V2<NT> &F, const V2<NT> &Sa, const V2<NT> &Sb, int o)
{
    const NT dx = Sb.x - Sa.x, dy = Sb.y - Sa.y;
    const NT dd = dx * dx + dy * dy;
    const NT t = dx * (V.x - Sa.x) + dy * (V.y - Sa.y);
    const NT nx = dd * (F.x - Sa.x) - t * dx;
    const NT ny = dd * (F.y - Sa.y) - t * dy;
    if (o == 1)
        return {-ny, nx};
    return {ny, -nx};
}

template <typename NT>
NT cross(const V2<NT> &a, const V2<NT> &b) { return a.x * b.y - a.y * b.x; }

int sign_of(const CGAL::MP_Float &v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Evaluates f over intervals with the rounding mode protected; when the sign
// is not certain, again over exact multiprecision numbers.
template <typename F>
int filtered_sign(F f)
{
    {
        CGAL::Protect_FPU_rounding<true> protect;
        try {
            const CGAL::Interval_nt<false> r = f(CGAL::Interval_nt<false>());
            if (r.inf() > 0.)
                return 1;
            if (r.sup() < 0.)
                return -1;
            if (r.inf() == 0. && r.sup() == 0.)
                return 0;
        } catch (const CGAL::Uncertain_conversion_exception &) {
        }
    }
    return sign_of(f(CGAL::MP_Float()));
}

} // namespace

namespace impl {

Vec2f64 calculate_parabolic_tangent_vector(const Vec2f64 &V, const Vec2f64 &F, const Vec2f64 &Sa, const Vec2f64 &Sb, int o)
{
    const V2<double> t = tangent(to_nt<double>(V), to_nt<double>(F), to_nt<double>(Sa), to_nt<double>(Sb), o);
    return Vec2f64(t.x, t.y);
}

int parabolic_tangent_to_parabolic_tangent_orientation(const Vec2f64 &V, const Vec2f64 &F1, const Vec2f64 &Sa1,
                                                       const Vec2f64 &Sb1, int o1, const Vec2f64 &F2,
                                                       const Vec2f64 &Sa2, const Vec2f64 &Sb2, int o2)
{
    return filtered_sign([&](auto zero) {
        using NT = decltype(zero);
        const V2<NT> v = to_nt<NT>(V);
        return cross(tangent(v, to_nt<NT>(F1), to_nt<NT>(Sa1), to_nt<NT>(Sb1), o1),
                     tangent(v, to_nt<NT>(F2), to_nt<NT>(Sa2), to_nt<NT>(Sb2), o2));
    });
}

int parabolic_tangent_to_segment_orientation(const Vec2f64 &V, const Vec2f64 &W, const Vec2f64 &F, const Vec2f64 &Sa,
                                             const Vec2f64 &Sb, int o)
{
    return filtered_sign([&](auto zero) {
        using NT = decltype(zero);
        const V2<NT> v = to_nt<NT>(V), w = to_nt<NT>(W);
        const V2<NT> l{w.x - v.x, w.y - v.y};
        return cross(tangent(v, to_nt<NT>(F), to_nt<NT>(Sa), to_nt<NT>(Sb), o), l);
    });
}

} // namespace impl

bool VoronoiUtilsCgal::is_voronoi_diagram_planar_intersection(const VoronoiDiagram &diagram)
{
    using Kernel = CGAL::Epeck;
    using Traits = CGAL::Arr_segment_traits_2<Kernel>;
    using Segment = Traits::Curve_2;

    const auto &edges = diagram.edges();
    std::vector<Segment> segments;
    segments.reserve(edges.size());
    // The user colour marks pairs already taken; all colours are 0 afterwards.
    for (const VoronoiEdge &edge : edges) {
        if (edge.color() != 0 || edge.vertex0() == nullptr || !edge.is_linear() || edge.vertex1() == nullptr ||
            !VoronoiUtils::is_finite(*edge.vertex0()) || !VoronoiUtils::is_finite(*edge.vertex1()))
            continue;
        const Kernel::Point_2 p0(edge.vertex0()->x(), edge.vertex0()->y());
        const Kernel::Point_2 p1(edge.vertex1()->x(), edge.vertex1()->y());
        edge.color(1);
        edge.twin()->color(1);
        // A zero-length edge meets nothing; the sweep cannot take it.
        if (p0 != p1)
            segments.emplace_back(p0, p1);
    }
    for (const VoronoiEdge &edge : edges)
        edge.color(0);

    std::vector<Kernel::Point_2> crossings;
    Traits traits;
    CGAL::compute_intersection_points(segments.begin(), segments.end(), std::back_inserter(crossings), false, traits);
    return crossings.empty();
}

} // namespace Kerfa::Geometry
