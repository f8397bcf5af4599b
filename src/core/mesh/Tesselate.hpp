#pragma once
// Triangulation of regions with holes into flat triangle lists: every three
// consecutive entries are the corners of one triangle, in millimetres. A region
// with a counter-clockwise contour gives counter-clockwise triangles seen from
// +Z; `flip` reverses every triangle. Where contours cross, the areas covered
// an odd number of times are filled. Tessellator errors are not reported: the
// result holds whatever triangles were produced.

#include <deque>
#include <vector>

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"

struct GLUtesselator;

namespace Kerfa {

std::vector<Vec3d> triangulate_expolygon_3d(const ExPolygon &poly, double z = 0., bool flip = false);
// Each region is triangulated on its own, in list order; overlaps come twice.
std::vector<Vec3d> triangulate_expolygons_3d(const ExPolygons &polys, double z = 0., bool flip = false);
std::vector<Vec2d> triangulate_expolygon_2d(const ExPolygon &poly, bool flip = false);
std::vector<Vec2d> triangulate_expolygons_2d(const ExPolygons &polys, bool flip = false);
std::vector<Vec2f> triangulate_expolygon_2f(const ExPolygon &poly, bool flip = false);
std::vector<Vec2f> triangulate_expolygons_2f(const ExPolygons &polys, bool flip = false);

// One tessellation run; not copyable, not shared between threads.
class GluTessWrapper
{
public:
    GluTessWrapper();
    ~GluTessWrapper();
    GluTessWrapper(const GluTessWrapper &) = delete;
    GluTessWrapper &operator=(const GluTessWrapper &) = delete;

    std::vector<Vec3d> tesselate3d(const ExPolygon &expoly, double z, bool flipped);
    std::vector<Vec3d> tesselate3d(const ExPolygons &expolys, double z, bool flipped);

    // Tessellator callbacks; `data` is the wrapper.
    static void tessBeginCB(unsigned type, void *data);
    static void tessEndCB(void *data);
    static void tessErrorCB(unsigned error, void *data);
    static void tessVertexCB(const void *vertex, void *data);
    static void tessCombineCB(const double *coords, const double **vertex_data, const float *weights, double **out, void *data);

    // Assembles triangles from the fans, strips and separate triangles the
    // tessellator delivers; `pt` points at three doubles.
    void tessVertex(const void *pt);

    // Triangles assembled so far (for driving the callbacks directly).
    const std::vector<Vec3d> &output_triangles() const { return m_output_triangles; }
    void set_z(double z) { m_z = z; }
    void set_flipped(bool flipped) { m_flipped = flipped; }

private:
    void add_contour(const Polygon &polygon, std::vector<Vec3d> &buffer);
    // One begin/end polygon pass; `buffer` has room for all its points.
    void tesselate_one(const ExPolygon &expoly, std::vector<Vec3d> &buffer);

    GLUtesselator *m_tesselator = nullptr;
    unsigned m_primitive_type = 0;
    Vec3d m_pt0 = Vec3d::Zero();
    Vec3d m_pt1 = Vec3d::Zero();
    int m_num_points = 0;
    std::vector<Vec3d> m_output_triangles;
    // Vertices made at self-crossings: a deque, as the tessellator keeps
    // pointers to them while it grows.
    std::deque<Vec3d> m_intersection_points;
    double m_z = 0.;
    bool m_flipped = false;
};

} // namespace Kerfa
