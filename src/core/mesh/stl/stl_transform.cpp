// Geometric transforms of an STL record (translation, per-axis scaling,
// rotations about the axes, mirroring) and of an indexed triangle set
// (rotations). Angles are in degrees.

#include "core/mesh/stl/stl.hpp"

#include <cmath>

namespace {

// Rotates the (a, b) coordinate pair of v by the angle whose cosine and sine
// are given: a' = c a - s b, b' = s a + c b, in double, rounded to float once.
inline void rotate_pair(stl_vertex &v, int a, int b, double c, double s)
{
    const double x = v(a), y = v(b);
    v(a) = float(c * x - s * y);
    v(b) = float(s * x + c * y);
}

struct SinCos
{
    double c, s;
};

inline SinCos sin_cos_degrees(float angle)
{
    const double radians = double(angle) / 180. * M_PI;
    return { std::cos(radians), std::sin(radians) };
}

// The coordinate pairs rotated about x, y and z: about y the pair is (z, x),
// so that x' = c x + s z and z' = c z - s x.
constexpr int pair_about[3][2] = { { 1, 2 }, { 2, 0 }, { 0, 1 } };

void stl_rotate(stl_file *stl, float angle, int axis)
{
    const SinCos r = sin_cos_degrees(angle);
    for (stl_facet &f : stl->facets)
        for (stl_vertex &v : f.vertex)
            rotate_pair(v, pair_about[axis][0], pair_about[axis][1], r.c, r.s);
    if (!stl->facets.empty())
        stl_get_size(stl);
    calculate_normals(stl);
}

void its_rotate(Kerfa::indexed_triangle_set &its, float angle, int axis)
{
    const SinCos r = sin_cos_degrees(angle);
    for (stl_vertex &v : its.vertices)
        rotate_pair(v, pair_about[axis][0], pair_about[axis][1], r.c, r.s);
}

void stl_mirror(stl_file *stl, int axis)
{
    for (stl_facet &f : stl->facets)
        for (stl_vertex &v : f.vertex)
            v(axis) = -v(axis); // flips the sign bit: 0 becomes -0
    const float old_min = stl->stats.bbox_min(axis);
    stl->stats.bbox_min(axis) = -stl->stats.bbox_max(axis);
    stl->stats.bbox_max(axis) = -old_min;
    // Mirroring turns every facet inside out; turn them back. That is not a
    // repair, so the reversal counter is restored afterwards.
    if (stl->neighbors.size() < stl->facets.size())
        stl->neighbors.resize(stl->facets.size());
    const int32_t reversed = stl->stats.facets_reversed;
    for (size_t i = 0; i < stl->facets.size(); ++i) {
        reverse_facet(stl, int(i));
        stl->facets[i].normal = stl_facet_normal(stl->facets[i]);
    }
    stl->stats.facets_reversed = reversed;
}

} // namespace

void stl_translate(stl_file *stl, float x, float y, float z)
{
    const stl_vertex target(x, y, z);
    const stl_vertex shift = target - stl->stats.bbox_min;
    for (stl_facet &f : stl->facets)
        for (stl_vertex &v : f.vertex)
            v += shift;
    stl->stats.bbox_min = target;
    stl->stats.bbox_max += shift;
}

void stl_translate_relative(stl_file *stl, float x, float y, float z)
{
    const stl_vertex shift(x, y, z);
    for (stl_facet &f : stl->facets)
        for (stl_vertex &v : f.vertex)
            v += shift;
    stl->stats.bbox_min += shift;
    stl->stats.bbox_max += shift;
}

void stl_scale_versor(stl_file *stl, const stl_vertex &versor)
{
    stl->stats.bbox_min = stl->stats.bbox_min.cwiseProduct(versor);
    stl->stats.bbox_max = stl->stats.bbox_max.cwiseProduct(versor);
    stl->stats.bbox_size = stl->stats.bbox_size.cwiseProduct(versor);
    if (stl->stats.volume > 0.f)
        stl->stats.volume *= versor(0) * versor(1) * versor(2);
    for (stl_facet &f : stl->facets)
        for (stl_vertex &v : f.vertex)
            v = v.cwiseProduct(versor);
}

void stl_rotate_x(stl_file *stl, float angle) { stl_rotate(stl, angle, 0); }
void stl_rotate_y(stl_file *stl, float angle) { stl_rotate(stl, angle, 1); }
void stl_rotate_z(stl_file *stl, float angle) { stl_rotate(stl, angle, 2); }

void stl_mirror_yz(stl_file *stl) { stl_mirror(stl, 0); }
void stl_mirror_xz(stl_file *stl) { stl_mirror(stl, 1); }
void stl_mirror_xy(stl_file *stl) { stl_mirror(stl, 2); }

void calculate_normals(stl_file *stl)
{
    for (stl_facet &f : stl->facets)
        f.normal = stl_facet_normal(f);
}

void its_rotate_x(Kerfa::indexed_triangle_set &its, float angle) { its_rotate(its, angle, 0); }
void its_rotate_y(Kerfa::indexed_triangle_set &its, float angle) { its_rotate(its, angle, 1); }
void its_rotate_z(Kerfa::indexed_triangle_set &its, float angle) { its_rotate(its, angle, 2); }
