// Boxes, heights, joined meshes, hulls and counts of an object.
#include "ModelObject.hpp"

#include <cmath>
#include <limits>
#include <ostream>

#include "core/Exception.hpp"
#include "core/geometry/primitives/ConvexHull.hpp"

namespace Kerfa {

namespace {

// The eight corners merged point by point: a flat box stays defined (the
// point-list rule would drop a box of zero extent on one axis).
BoundingBoxf3 transformed_box(const BoundingBoxf3 &bb, const Transform3d &m)
{
    BoundingBoxf3 out;
    if (!bb.defined)
        return out;
    for (int i = 0; i < 8; ++i)
        out.merge(Vec3d(m * Vec3d((i & 1) ? bb.max.x() : bb.min.x(), (i & 2) ? bb.max.y() : bb.min.y(),
                                  (i & 4) ? bb.max.z() : bb.min.z())));
    return out;
}

} // namespace

const BoundingBoxf3 &ModelObject::raw_mesh_bounding_box() const
{
    if (!m_raw_mesh_box_valid) {
        m_raw_mesh_box_valid = true;
        m_raw_mesh_box.reset();
        for (const auto &v : volumes)
            if (v->is_model_part())
                m_raw_mesh_box.merge(v->mesh().transformed_bounding_box(v->get_matrix()));
    }
    return m_raw_mesh_box;
}

BoundingBoxf3 ModelObject::full_raw_mesh_bounding_box() const
{
    BoundingBoxf3 bb;
    for (const auto &v : volumes)
        bb.merge(v->mesh().transformed_bounding_box(v->get_matrix()));
    return bb;
}

const BoundingBoxf3 &ModelObject::raw_bounding_box() const
{
    if (!m_raw_box_valid) {
        if (instances.empty())
            throw InvalidArgument("Can't call raw_bounding_box() with no instances");
        m_raw_box.reset();
        m_raw_box_valid = true;
        const Transform3d inst = instances.front()->get_matrix_no_offset();
        for (const auto &v : volumes)
            if (v->is_model_part())
                m_raw_box.merge(v->mesh().transformed_bounding_box(inst * v->get_matrix()));
    }
    return m_raw_box;
}

const BoundingBoxf3 &ModelObject::bounding_box_approx() const
{
    if (!m_approx_box_valid) {
        const BoundingBoxf3 &raw = raw_mesh_bounding_box();
        m_approx_box.reset();
        for (const auto &i : instances)
            m_approx_box.merge(transformed_box(raw, i->get_matrix()));
        m_approx_box_valid = true;
    }
    return m_approx_box;
}

const BoundingBoxf3 &ModelObject::bounding_box_exact() const
{
    if (!m_exact_box_valid) {
        m_exact_box.reset();
        for (const auto &i : instances)
            m_exact_box.merge(instance_bounding_box(*i, false));
        m_exact_box_valid = true;
        m_z_extent_valid = true;
    }
    return m_exact_box;
}

BoundingBoxf3 ModelObject::instance_bounding_box(size_t instance_idx, bool dont_translate) const
{
    return instance_bounding_box(*instances[instance_idx], dont_translate);
}

BoundingBoxf3 ModelObject::instance_bounding_box(const ModelInstance &instance, bool dont_translate) const
{
    const Transform3d inst = dont_translate ? instance.get_matrix_no_offset() : instance.get_matrix();
    BoundingBoxf3 bb;
    for (const auto &v : volumes)
        if (v->is_model_part())
            bb.merge(v->mesh().transformed_bounding_box(inst * v->get_matrix()));
    return bb;
}

BoundingBoxf3 ModelObject::instance_convex_hull_bounding_box(size_t instance_idx, bool dont_translate) const
{
    return instance_convex_hull_bounding_box(instances[instance_idx].get(), dont_translate);
}

BoundingBoxf3 ModelObject::instance_convex_hull_bounding_box(const ModelInstance *instance, bool dont_translate) const
{
    const Transform3d inst = dont_translate ? instance->get_matrix_no_offset() : instance->get_matrix();
    BoundingBoxf3 bb;
    for (const auto &v : volumes)
        if (v->is_model_part())
            bb.merge(v->get_convex_hull().transformed_bounding_box(inst * v->get_matrix()));
    return bb;
}

void ModelObject::update_min_max_z() const
{
    if (m_z_extent_valid || instances.empty())
        return;
    m_z_extent_valid = true;
    const Transform3d &inst = instances.front()->get_matrix();
    double min_z = std::numeric_limits<double>::max();
    double max_z = std::numeric_limits<double>::lowest();
    for (const auto &v : volumes) {
        if (!v->is_model_part())
            continue;
        // Only the z row of the combined matrix is needed per vertex.
        const Transform3d m = inst * v->get_matrix();
        const Eigen::RowVector3d row = m.matrix().block<1, 3>(2, 0);
        const double shift = m.matrix()(2, 3);
        double lo = std::numeric_limits<double>::max();
        double hi = std::numeric_limits<double>::lowest();
        for (const Vec3f &p : v->mesh().its.vertices) {
            const double z = row.dot(p.cast<double>());
            lo = std::min(lo, z);
            hi = std::max(hi, z);
        }
        min_z = std::min(min_z, lo + shift);
        max_z = std::max(max_z, hi + shift);
    }
    m_exact_box.min.z() = min_z;
    m_exact_box.max.z() = max_z;
}

double ModelObject::min_z() const
{
    update_min_max_z();
    return m_exact_box.min.z();
}

double ModelObject::max_z() const
{
    update_min_max_z();
    return m_exact_box.max.z();
}

double ModelObject::get_instance_min_z(size_t instance_idx) const
{
    const ModelInstance &instance = *instances[instance_idx];
    const Transform3d inst = instance.get_matrix_no_offset();
    double min_z = std::numeric_limits<double>::max();
    bool any = false;
    for (const auto &v : volumes) {
        if (!v->is_model_part())
            continue;
        const Transform3d m = inst * v->get_matrix();
        const TriangleMesh &hull = v->get_convex_hull();
        const indexed_triangle_set &its = hull.its.indices.empty() ? v->mesh().its : hull.its;
        for (const Vec3i &f : its.indices)
            for (int k = 0; k < 3; ++k) {
                min_z = std::min(min_z, (m * its.vertices[size_t(f[k])].cast<double>()).z());
                any = true;
            }
    }
    return (any ? min_z : 0.) + instance.get_offset(Z);
}

double ModelObject::get_instance_max_z(size_t instance_idx) const
{
    const ModelInstance &instance = *instances[instance_idx];
    const Transform3d inst = instance.get_matrix_no_offset();
    double max_z = std::numeric_limits<double>::lowest();
    for (const auto &v : volumes) {
        if (!v->is_model_part())
            continue;
        const Transform3d m = inst * v->get_matrix();
        const indexed_triangle_set &its = v->get_convex_hull().its;
        for (const Vec3i &f : its.indices)
            for (int k = 0; k < 3; ++k)
                max_z = std::max(max_z, (m * its.vertices[size_t(f[k])].cast<double>()).z());
    }
    return max_z + instance.get_offset(Z);
}

TriangleMesh ModelObject::raw_mesh() const
{
    TriangleMesh mesh;
    for (const auto &v : volumes)
        if (v->is_model_part()) {
            TriangleMesh part = v->mesh();
            part.transform(v->get_matrix(), false);
            mesh.merge(part);
        }
    return mesh;
}

indexed_triangle_set ModelObject::raw_indexed_triangle_set() const
{
    size_t num_vertices = 0;
    size_t num_faces = 0;
    for (const auto &v : volumes)
        if (v->is_model_part()) {
            num_vertices += v->mesh().its.vertices.size();
            num_faces += v->mesh().its.indices.size();
        }
    indexed_triangle_set out;
    out.vertices.reserve(num_vertices);
    out.indices.reserve(num_faces);
    for (const auto &v : volumes) {
        if (!v->is_model_part())
            continue;
        const indexed_triangle_set &its = v->mesh().its;
        const int base = int(out.vertices.size());
        const Transform3d &m = v->get_matrix();
        const bool flip = m.linear().determinant() < 0;
        for (const Vec3f &p : its.vertices)
            out.vertices.emplace_back((m * p.cast<double>()).cast<float>());
        for (const Vec3i &f : its.indices) {
            Vec3i g = f + Vec3i(base, base, base);
            if (flip)
                std::swap(g[0], g[1]);
            out.indices.emplace_back(g);
        }
    }
    return out;
}

TriangleMesh ModelObject::mesh() const
{
    TriangleMesh out;
    const TriangleMesh raw = raw_mesh();
    for (const auto &i : instances) {
        TriangleMesh m = raw;
        i->transform_mesh(&m);
        out.merge(m);
    }
    return out;
}

Polygon ModelObject::convex_hull_2d(const Transform3d &trafo_instance) const
{
    Points pts;
    for (const auto &v : volumes)
        if (v->is_model_part()) {
            const Polygon &hull = v->get_convex_hull_2d(trafo_instance);
            pts.insert(pts.end(), hull.points.begin(), hull.points.end());
        }
    return Geometry::convex_hull(std::move(pts));
}

size_t ModelObject::facets_count() const
{
    size_t n = 0;
    for (const auto &v : volumes)
        if (v->is_model_part())
            n += v->mesh().stats().number_of_facets;
    return n;
}

size_t ModelObject::parts_count() const
{
    size_t n = 0;
    for (const auto &v : volumes)
        if (v->is_model_part())
            ++n;
    return n;
}

bool ModelObject::has_solid_mesh() const
{
    for (const auto &v : volumes)
        if (v->is_model_part())
            return true;
    return false;
}

TriangleMeshStats ModelObject::get_object_stl_stats() const
{
    TriangleMeshStats out;
    out.volume = 0.f;
    for (const auto &v : volumes) {
        const TriangleMeshStats &s = v->mesh().stats();
        out.open_edges += s.open_edges;
        out.repaired_errors.merge(s.repaired_errors);
        if (!v->is_model_part())
            continue;
        Transform3d m = v->get_matrix();
        if (!instances.empty())
            m = v->get_matrix() * instances.front()->get_matrix();
        // A stored volume below zero means "not computed yet".
        const double mesh_volume = s.volume < 0.f ? double(its_volume(v->mesh().its)) : double(s.volume);
        out.volume = float(double(out.volume) + mesh_volume * std::abs(m.linear().determinant()));
        out.number_of_parts += s.number_of_parts;
    }
    return out;
}

int ModelObject::get_repaired_errors_count(int vol_idx) const
{
    if (vol_idx >= 0)
        return volumes[size_t(vol_idx)]->get_repaired_errors_count();
    const RepairedMeshErrors &e = get_object_stl_stats().repaired_errors;
    return e.degenerate_facets + e.edges_fixed + e.facets_removed + e.facets_reversed + e.backwards_edges;
}

void ModelObject::print_info(std::ostream &out) const
{
    const std::string file = input_file.substr(input_file.find_last_of("/\\") == std::string::npos
                                                   ? 0
                                                   : input_file.find_last_of("/\\") + 1);
    out << std::fixed;
    out << "[" << file << "]" << std::endl;
    TriangleMesh mesh = raw_mesh();
    const BoundingBoxf3 bb = mesh.bounding_box();
    const Vec3d size = bb.size();
    out << "size_x = " << size.x() << std::endl;
    out << "size_y = " << size.y() << std::endl;
    out << "size_z = " << size.z() << std::endl;
    out << "min_x = " << bb.min.x() << std::endl;
    out << "min_y = " << bb.min.y() << std::endl;
    out << "min_z = " << bb.min.z() << std::endl;
    out << "max_x = " << bb.max.x() << std::endl;
    out << "max_y = " << bb.max.y() << std::endl;
    out << "max_z = " << bb.max.z() << std::endl;
    const TriangleMeshStats &s = mesh.stats();
    out << "number_of_facets = " << s.number_of_facets << std::endl;
    out << "manifold = " << (s.open_edges == 0 ? "yes" : "no") << std::endl;
    if (s.open_edges > 0)
        out << "open_edges = " << s.open_edges << std::endl;
    const RepairedMeshErrors &e = s.repaired_errors;
    if (e.degenerate_facets > 0)
        out << "degenerate_facets = " << e.degenerate_facets << std::endl;
    if (e.edges_fixed > 0)
        out << "edges_fixed = " << e.edges_fixed << std::endl;
    if (e.facets_removed > 0)
        out << "facets_removed = " << e.facets_removed << std::endl;
    if (e.facets_reversed > 0)
        out << "facets_reversed = " << e.facets_reversed << std::endl;
    if (e.backwards_edges > 0)
        out << "backwards_edges = " << e.backwards_edges << std::endl;
    out << "number_of_parts =  " << s.number_of_parts << std::endl;
    out << "volume = " << mesh.volume() << std::endl;
}

} // namespace Kerfa
