#include "core/mesh/Tesselate.hpp"

#include <algorithm>
#include <new>

#include <GL/glu.h>

namespace Kerfa {

namespace {

using TessCallback = void (*)();

constexpr unsigned PRIMITIVE_TRIANGLES = GL_TRIANGLES;
constexpr unsigned PRIMITIVE_TRIANGLE_STRIP = GL_TRIANGLE_STRIP;
constexpr unsigned PRIMITIVE_TRIANGLE_FAN = GL_TRIANGLE_FAN;

size_t point_count(const ExPolygon &expoly)
{
    size_t n = expoly.contour.points.size();
    for (const Polygon &hole : expoly.holes)
        n += hole.points.size();
    return n;
}

} // namespace

GluTessWrapper::GluTessWrapper() : m_tesselator(gluNewTess())
{
    if (m_tesselator == nullptr)
        throw std::bad_alloc();
    gluTessCallback(m_tesselator, GLU_TESS_BEGIN_DATA, reinterpret_cast<TessCallback>(tessBeginCB));
    gluTessCallback(m_tesselator, GLU_TESS_END_DATA, reinterpret_cast<TessCallback>(tessEndCB));
    gluTessCallback(m_tesselator, GLU_TESS_ERROR_DATA, reinterpret_cast<TessCallback>(tessErrorCB));
    gluTessCallback(m_tesselator, GLU_TESS_VERTEX_DATA, reinterpret_cast<TessCallback>(tessVertexCB));
    gluTessCallback(m_tesselator, GLU_TESS_COMBINE_DATA, reinterpret_cast<TessCallback>(tessCombineCB));
}

GluTessWrapper::~GluTessWrapper()
{
    if (m_tesselator)
        gluDeleteTess(m_tesselator);
}

void GluTessWrapper::add_contour(const Polygon &polygon, std::vector<Vec3d> &buffer)
{
    gluTessBeginContour(m_tesselator);
    for (const Point &p : polygon.points) {
        // The buffer was reserved up front: these addresses stay valid until
        // the polygon ends.
        buffer.emplace_back(double(p.x()) * SCALING_FACTOR, double(p.y()) * SCALING_FACTOR, 0.);
        double *xyz = buffer.back().data();
        gluTessVertex(m_tesselator, xyz, xyz);
    }
    gluTessEndContour(m_tesselator);
}

void GluTessWrapper::tesselate_one(const ExPolygon &expoly, std::vector<Vec3d> &buffer)
{
    buffer.clear();
    gluTessBeginPolygon(m_tesselator, this);
    add_contour(expoly.contour, buffer);
    for (const Polygon &hole : expoly.holes)
        add_contour(hole, buffer);
    gluTessEndPolygon(m_tesselator);
}

std::vector<Vec3d> GluTessWrapper::tesselate3d(const ExPolygon &expoly, double z, bool flipped)
{
    m_z = z;
    m_flipped = flipped;
    m_output_triangles.clear();
    std::vector<Vec3d> buffer;
    buffer.reserve(point_count(expoly));
    tesselate_one(expoly, buffer);
    m_intersection_points.clear();
    return std::move(m_output_triangles);
}

std::vector<Vec3d> GluTessWrapper::tesselate3d(const ExPolygons &expolys, double z, bool flipped)
{
    m_z = z;
    m_flipped = flipped;
    m_output_triangles.clear();
    size_t largest = 0;
    for (const ExPolygon &expoly : expolys)
        largest = std::max(largest, point_count(expoly));
    std::vector<Vec3d> buffer;
    buffer.reserve(largest);
    for (const ExPolygon &expoly : expolys)
        tesselate_one(expoly, buffer);
    m_intersection_points.clear();
    return std::move(m_output_triangles);
}

void GluTessWrapper::tessBeginCB(unsigned type, void *data)
{
    auto *self = static_cast<GluTessWrapper *>(data);
    self->m_primitive_type = type;
    self->m_num_points = 0;
}

void GluTessWrapper::tessEndCB(void *data) { static_cast<GluTessWrapper *>(data)->m_num_points = 0; }

// Errors are not reported; whatever was triangulated stays in the result.
void GluTessWrapper::tessErrorCB(unsigned, void *) {}

void GluTessWrapper::tessVertexCB(const void *vertex, void *data) { static_cast<GluTessWrapper *>(data)->tessVertex(vertex); }

void GluTessWrapper::tessCombineCB(const double *coords, const double **, const float *, double **out, void *data)
{
    auto *self = static_cast<GluTessWrapper *>(data);
    self->m_intersection_points.emplace_back(coords[0], coords[1], self->m_z);
    *out = self->m_intersection_points.back().data();
}

void GluTessWrapper::tessVertex(const void *vertex)
{
    if (vertex == nullptr)
        return;
    const auto *xyz = static_cast<const double *>(vertex);
    const Vec3d pt(xyz[0], xyz[1], m_z);
    const int n = m_num_points++;
    if (n == 0) {
        m_pt0 = pt;
        return;
    }
    if (n == 1) {
        m_pt1 = pt;
        return;
    }
    bool flip = m_flipped;
    if (m_primitive_type == PRIMITIVE_TRIANGLE_STRIP && n == 3) {
        // Successive strip triangles alternate their winding.
        m_num_points = 2;
        flip = !m_flipped;
    }
    m_output_triangles.emplace_back(m_pt0.x(), m_pt0.y(), m_z);
    if (flip) {
        m_output_triangles.push_back(pt);
        m_output_triangles.emplace_back(m_pt1.x(), m_pt1.y(), m_z);
    } else {
        m_output_triangles.emplace_back(m_pt1.x(), m_pt1.y(), m_z);
        m_output_triangles.push_back(pt);
    }
    switch (m_primitive_type) {
    case PRIMITIVE_TRIANGLE_FAN: m_pt1 = pt; break;
    case PRIMITIVE_TRIANGLE_STRIP:
        m_pt0 = m_pt1;
        m_pt1 = pt;
        break;
    case PRIMITIVE_TRIANGLES: m_num_points = 0; break;
    default: break;
    }
}

std::vector<Vec3d> triangulate_expolygon_3d(const ExPolygon &poly, double z, bool flip)
{
    GluTessWrapper tess;
    return tess.tesselate3d(poly, z, flip);
}

std::vector<Vec3d> triangulate_expolygons_3d(const ExPolygons &polys, double z, bool flip)
{
    GluTessWrapper tess;
    return tess.tesselate3d(polys, z, flip);
}

namespace {

std::vector<Vec2d> to_2d(const std::vector<Vec3d> &pts)
{
    std::vector<Vec2d> out;
    out.reserve(pts.size());
    for (const Vec3d &p : pts)
        out.emplace_back(p.x(), p.y());
    return out;
}

std::vector<Vec2f> to_2f(const std::vector<Vec3d> &pts)
{
    std::vector<Vec2f> out;
    out.reserve(pts.size());
    for (const Vec3d &p : pts)
        out.emplace_back(float(p.x()), float(p.y()));
    return out;
}

} // namespace

std::vector<Vec2d> triangulate_expolygon_2d(const ExPolygon &poly, bool flip) { return to_2d(triangulate_expolygon_3d(poly, 0., flip)); }
std::vector<Vec2d> triangulate_expolygons_2d(const ExPolygons &polys, bool flip) { return to_2d(triangulate_expolygons_3d(polys, 0., flip)); }
std::vector<Vec2f> triangulate_expolygon_2f(const ExPolygon &poly, bool flip) { return to_2f(triangulate_expolygon_3d(poly, 0., flip)); }
std::vector<Vec2f> triangulate_expolygons_2f(const ExPolygons &polys, bool flip) { return to_2f(triangulate_expolygons_3d(polys, 0., flip)); }

} // namespace Kerfa
