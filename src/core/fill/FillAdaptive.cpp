#include "core/fill/FillAdaptive.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <boost/pool/object_pool.hpp>
#include <tbb/parallel_for.h>

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"
#include "core/print/Flow.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

namespace Kerfa {
namespace FillAdaptive {

struct OctreeStorage
{
    boost::object_pool<Cube> pool { 32, 0 };
};

const std::array<Vec3d, 8> child_center_offsets = {
    Vec3d(-1, -1, -1), Vec3d(1, -1, -1), Vec3d(-1, 1, -1), Vec3d(1, 1, -1),
    Vec3d(-1, -1, 1),  Vec3d(1, -1, 1),  Vec3d(-1, 1, 1),  Vec3d(1, 1, 1),
};

Octree::Octree(const Vec3d &origin_, const std::vector<CubeProperties> &properties)
    : storage(std::make_unique<OctreeStorage>()), origin(origin_), cube_properties(properties)
{
    root_cube = storage->pool.construct();
    root_cube->center = origin_;
}

Octree::~Octree() = default;

void OctreeDeleter::operator()(Octree *p) const
{
    // Cubes have no destructor of their own: the pool frees its blocks at once.
    delete p;
}

Eigen::Quaterniond transform_to_world()
{
    return Eigen::Quaterniond(0.33985019131983807, -0.17591690243690664, -0.4247078060856845, -0.8204744787906313);
}

Eigen::Quaterniond transform_to_octree()
{
    return Eigen::Quaterniond(0.33985019131983807, 0.17591690243690664, 0.4247078060856845, 0.8204744787906313);
}

namespace {

CubeProperties make_cube_properties(double edge)
{
    return CubeProperties { edge, edge * 1.7320508075688772, edge * 1.4142135623730951, edge / 1.7320508075688772,
                            edge / 2.449489742783178 };
}

// Upward direction of the object seen in the octree frame.
const Vec3d octree_up(0.5773447159812637, 0.5773530457737769, 0.577353045773777);

void transform_center(Cube *cube, const Matrix3d &rot)
{
    cube->center = rot * cube->center;
    for (Cube *child : cube->children)
        if (child)
            transform_center(child, rot);
}

} // namespace

std::pair<double, double> adaptive_fill_line_spacing(const PrintObject &print_object)
{
    enum class State { Yes, No, Maybe };
    struct RegionFillData
    {
        State adaptive_state;
        State support_state;
        double density;
        double line_width;
    };

    const std::vector<double> &nozzles = print_object.print()->config().nozzle_diameter.values;
    const double max_nozzle = nozzles.empty() ? 0.4 : *std::max_element(nozzles.begin(), nozzles.end());
    const double default_width = double(Flow::auto_extrusion_width(frSparseInfill, float(max_nozzle)));

    std::vector<RegionFillData> data;
    bool any = false;
    for (size_t i = 0; i < print_object.num_printing_regions(); ++i) {
        const PrintRegionConfig &config = print_object.printing_region(i).config();
        const bool nonempty = config.sparse_infill_density.value > 0;
        const InfillPattern pattern = config.sparse_infill_pattern.value;
        const bool adaptive = nonempty && pattern == ipAdaptiveCubic;
        const bool support = nonempty && pattern == ipSupportCubic;
        double width = config.sparse_infill_line_width.get_abs_value(max_nozzle);
        if (width == 0.)
            width = default_width;
        data.push_back({ adaptive ? State::Maybe : State::No, support ? State::Maybe : State::No,
                         config.sparse_infill_density.value, width });
        any |= adaptive || support;
    }
    if (!any)
        return { 0., 0. };

    for (const Layer *layer : print_object.layers())
        for (size_t i = 0; i < layer->regions().size() && i < data.size(); ++i) {
            RegionFillData &rd = data[i];
            const bool has_fill = !layer->regions()[i]->fill_surfaces.empty();
            if (rd.adaptive_state == State::Maybe && has_fill)
                rd.adaptive_state = State::Yes;
            if (rd.support_state == State::Maybe && has_fill)
                rd.support_state = State::Yes;
        }

    double adaptive_density = 0., adaptive_width = 0., support_density = 0., support_width = 0.;
    int adaptive_n = 0, support_n = 0;
    for (const RegionFillData &rd : data) {
        if (rd.adaptive_state == State::Yes) {
            adaptive_density += rd.density;
            adaptive_width += rd.line_width;
            ++adaptive_n;
        } else if (rd.support_state == State::Yes) {
            support_density += rd.density;
            support_width += rd.line_width;
            ++support_n;
        }
    }
    const double third = double(1.f / 3.f);
    auto spacing = [third](double width_sum, double density_sum, int n) {
        return n == 0 ? 0. : (width_sum / n) / ((density_sum / n) / 100. * third);
    };
    return { spacing(adaptive_width, adaptive_density, adaptive_n), spacing(support_width, support_density, support_n) };
}

namespace {

// A triangle with everything the box test needs that does not depend on the box.
struct SatTriangle
{
    Vec3d a, b, c;
    Vec3d lo, hi;   // bounding box
    Vec3d n;        // plane normal, zero when degenerate
    Vec3d axes[9];  // edge x unit axis

    SatTriangle(const Vec3d &a_, const Vec3d &b_, const Vec3d &c_) : a(a_), b(b_), c(c_)
    {
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = std::min({ a[axis], b[axis], c[axis] });
            hi[axis] = std::max({ a[axis], b[axis], c[axis] });
        }
        n = (b - a).cross(c - a);
        const Vec3d edges[3] = { b - a, c - a, c - b };
        for (int e = 0; e < 3; ++e)
            for (int k = 0; k < 3; ++k) {
                Vec3d unit = Vec3d::Zero();
                unit[k] = 1.;
                axes[3 * e + k] = edges[e].cross(unit);
            }
    }

    bool intersects(const BoundingBoxf3 &aabb) const
    {
        // Separating axes: the box's own axes first.
        for (int axis = 0; axis < 3; ++axis)
            if (lo[axis] >= aabb.max[axis] || hi[axis] <= aabb.min[axis])
                return false;

        const Vec3d center = (aabb.min + aabb.max) * 0.5;
        const Vec3d h = aabb.max - center;
        // The triangle's plane; a degenerate triangle never overlaps.
        if (std::abs(n.dot(a - center)) >= std::abs(n.x()) * h.x() + std::abs(n.y()) * h.y() + std::abs(n.z()) * h.z())
            return false;

        const Vec3d v[3] = { a - center, b - center, c - center };
        for (const Vec3d &axis : axes) {
            const double p0 = axis.dot(v[0]), p1 = axis.dot(v[1]), p2 = axis.dot(v[2]);
            const double lo_p = std::min({ p0, p1, p2 }), hi_p = std::max({ p0, p1, p2 });
            const double mid = 0.5 * (lo_p + hi_p), half = 0.5 * (hi_p - lo_p);
            const double r = std::abs(axis.x()) * h.x() + std::abs(axis.y()) * h.y() + std::abs(axis.z()) * h.z();
            if (std::abs(mid) > half + r)
                return false;
        }
        return true;
    }
};

BoundingBoxf3 child_box_of(const Cube &cube, const BoundingBoxf3 &box, size_t i)
{
    const Vec3d &offset = child_center_offsets[i];
    BoundingBoxf3 child_box;
    for (int k = 0; k < 3; ++k) {
        if (offset[k] > 0) {
            child_box.min[k] = cube.center[k] - 1e-4;
            child_box.max[k] = box.max[k];
        } else {
            child_box.min[k] = box.min[k];
            child_box.max[k] = cube.center[k] + 1e-4;
        }
    }
    child_box.defined = true;
    return child_box;
}

// Builds one root child's subtree; several run at once, sharing the pool
// under `pool_mutex`.
void insert_into_subtree(Octree &octree, std::mutex &pool_mutex, const SatTriangle &t, Cube *cube,
                         const BoundingBoxf3 &box, int depth)
{
    for (size_t i = 0; i < 8; ++i) {
        const BoundingBoxf3 child_box = child_box_of(*cube, box, i);
        if (!t.intersects(child_box))
            continue;
        Cube *&child = cube->children[i];
        if (child == nullptr) {
            std::scoped_lock lock(pool_mutex);
            child = octree.storage->pool.construct();
            child->center = cube->center + child_center_offsets[i] * (octree.cube_properties[size_t(depth - 1)].edge_length / 2.);
        }
        if (depth >= 2)
            insert_into_subtree(octree, pool_mutex, t, child, child_box, depth - 1);
    }
}

} // namespace

bool triangle_AABB_intersects(const Vec3d &a, const Vec3d &b, const Vec3d &c, const BoundingBoxf3 &aabb)
{
    return SatTriangle(a, b, c).intersects(aabb);
}

void Octree::insert_triangle(const Vec3d &a, const Vec3d &b, const Vec3d &c, Cube *current_cube,
                             const BoundingBoxf3 &current_bbox, int depth)
{
    std::mutex pool_mutex;
    insert_into_subtree(*this, pool_mutex, SatTriangle(a, b, c), current_cube, current_bbox, depth);
}

OctreePtr build_octree(const indexed_triangle_set &triangle_mesh, const std::vector<Vec3d> &overhang_triangles,
                       double line_spacing, bool support_overhangs_only)
{
    if (triangle_mesh.vertices.empty())
        throw InvalidArgument("Empty point set supplied to BoundingBox3Base constructor");

    Vec3f lo = triangle_mesh.vertices.front(), hi = lo;
    for (const Vec3f &v : triangle_mesh.vertices) {
        lo = lo.cwiseMin(v);
        hi = hi.cwiseMax(v);
    }
    const Vec3f center_f = (lo + hi) * 0.5f;
    const Vec3d origin = center_f.cast<double>();
    const Vec3f size = hi - lo;
    const float limit = std::max({ size.x(), size.y(), size.z() }) + 1e-4f;

    std::vector<CubeProperties> properties;
    for (double edge = line_spacing;;) {
        edge *= 2.;
        properties.push_back(make_cube_properties(edge));
        if (edge > double(limit))
            break;
    }

    OctreePtr octree(new Octree(origin, properties));
    const Matrix3d rot = transform_to_world().toRotationMatrix();
    if (properties.size() < 2) {
        // The lines read object-frame centres, also of a lone root.
        transform_center(octree->root_cube, rot);
        octree->origin = rot * octree->origin;
        return octree;
    }

    const double half = properties.back().edge_length / 2.;
    BoundingBoxf3 root_box(origin - Vec3d(half, half, half), origin + Vec3d(half, half, half));
    const int depth = int(properties.size()) - 1;
    // Which cubes exist does not depend on the order triangles arrive in, so
    // the root's eight subtrees are built apart, each from every triangle.
    std::mutex pool_mutex;
    Cube *root = octree->root_cube;
    tbb::parallel_for(size_t(0), size_t(8), [&](size_t i) {
        const BoundingBoxf3 child_box = child_box_of(*root, root_box, i);
        // The first separating axes without building the whole test: most
        // triangles are far smaller than a cube and miss seven of the eight.
        auto bbox_overlaps = [&child_box](const Vec3d &a, const Vec3d &b, const Vec3d &c) {
            for (int axis = 0; axis < 3; ++axis)
                if (std::min({ a[axis], b[axis], c[axis] }) >= child_box.max[axis] ||
                    std::max({ a[axis], b[axis], c[axis] }) <= child_box.min[axis])
                    return false;
            return true;
        };
        auto insert = [&](const SatTriangle &t) {
            if (!t.intersects(child_box))
                return;
            Cube *&child = root->children[i];
            if (child == nullptr) {
                std::scoped_lock lock(pool_mutex);
                child = octree->storage->pool.construct();
                child->center = root->center + child_center_offsets[i] * (properties[size_t(depth - 1)].edge_length / 2.);
            }
            if (depth >= 2)
                insert_into_subtree(*octree, pool_mutex, t, child, child_box, depth - 1);
        };
        for (const stl_triangle_vertex_indices &face : triangle_mesh.indices) {
            const Vec3d a = triangle_mesh.vertices[size_t(face[0])].cast<double>();
            const Vec3d b = triangle_mesh.vertices[size_t(face[1])].cast<double>();
            const Vec3d c = triangle_mesh.vertices[size_t(face[2])].cast<double>();
            if (support_overhangs_only) {
                const Vec3d n = (b - a).cross(c - b);
                if (!(n.dot(octree_up) > 0.707 * n.norm()))
                    continue;
            }
            if (!bbox_overlaps(a, b, c))
                continue;
            insert(SatTriangle(a, b, c));
        }
        for (size_t k = 0; k + 2 < overhang_triangles.size(); k += 3)
            insert(SatTriangle(overhang_triangles[k], overhang_triangles[k + 1], overhang_triangles[k + 2]));
    });

    transform_center(octree->root_cube, rot);
    octree->origin = rot * octree->origin;
    return octree;
}

namespace {

constexpr coord_t kFreeSlot = std::numeric_limits<coord_t>::max();

struct FillContext
{
    const std::vector<CubeProperties> &cube_properties;
    double layer_z;
    const int *child_order;
    double cos_a;
    double sin_a;
    std::vector<Line> pending;
    std::vector<Line> finished;
};

constexpr int child_traversal_order[3][8] = {
    { 2, 3, 0, 1, 6, 7, 4, 5 },
    { 4, 0, 6, 2, 5, 1, 7, 3 },
    { 1, 5, 0, 4, 3, 7, 2, 6 },
};

void generate_infill_lines_recursive(FillContext &ctx, const Cube *cube, int address, int depth)
{
    const CubeProperties &p = ctx.cube_properties[size_t(depth)];
    const double dz = ctx.layer_z - cube->center.z();
    const double d = std::abs(dz);
    if (d > p.vertical_extent / 2.)
        return;
    if (d < p.line_z_limit) {
        const double h = (p.line_z_limit - d) * (p.face_diagonal * 0.5) / p.line_z_limit;
        const double q = p.line_offset + (dz + p.line_z_limit) / -1.4142135623730951;
        auto rot = [&ctx](double u, double v) {
            return Vec2d(ctx.cos_a * u - ctx.sin_a * v, ctx.sin_a * u + ctx.cos_a * v);
        };
        const Vec2d c(cube->center.x(), cube->center.y());
        const Vec2d s = (c + rot(h, q)) / SCALING_FACTOR, e = (c + rot(-h, q)) / SCALING_FACTOR;
        const Point from(coord_t(s.x()), coord_t(s.y())), to(coord_t(e.x()), coord_t(e.y()));
        Line &slot = ctx.pending[size_t(address)];
        if (slot.a.x() == kFreeSlot) {
            slot.a = from;
        } else if (std::abs(from.x() - slot.b.x()) > 1000 || std::abs(from.y() - slot.b.y()) > 1000) {
            ctx.finished.push_back(slot);
            slot.a = from;
        }
        slot.b = to;
    }
    for (int i = 0; i < 8; ++i) {
        const Cube *child = cube->children[size_t(ctx.child_order[i])];
        if (child)
            generate_infill_lines_recursive(ctx, child, i < 4 ? 2 * address + 1 : 2 * address + 2, depth - 1);
    }
}

coord_t hook_length_scaled(float mm)
{
    float v = float(double(mm) / SCALING_FACTOR);
    v = std::min(v, 9.223372e18f);
    return coord_t(double(v));
}

} // namespace

void Filler::_fill_surface_single(const FillParams &params, unsigned int, const InfillDirection &, ExPolygon expolygon,
                                  Polylines &polylines_out)
{
    if (adaptive_octree == nullptr || adaptive_octree->root_cube == nullptr)
        return;
    const Octree &octree = *adaptive_octree;
    const size_t depths = octree.cube_properties.size();
    const size_t slots = (size_t(1) << depths) - 1;
    const double cosines[3] = { 1., -0.49999999999999983, -0.49999999999999983 };
    const double sines[3] = { 0., 0.8660254037844387, -0.8660254037844387 };

    Polylines lines;
    for (int dir = 0; dir < 3; ++dir) {
        FillContext ctx { octree.cube_properties, this->z, child_traversal_order[dir], cosines[dir], sines[dir],
                          std::vector<Line>(slots, Line(Point(kFreeSlot, kFreeSlot), Point(kFreeSlot, kFreeSlot))),
                          {} };
        generate_infill_lines_recursive(ctx, octree.root_cube, 0, int(depths) - 1);
        for (const Line &l : ctx.finished)
            lines.push_back(Polyline(l.a, l.b));
        for (const Line &l : ctx.pending)
            if (l.a.x() != kFreeSlot)
                lines.push_back(Polyline(l.a, l.b));
    }

    Polylines clipped = intersection_pl(lines, to_polygons(expolygon));
    for (Polyline &pl : clipped)
        if (pl.points.size() > 2)
            pl.points.erase(pl.points.begin() + 1, pl.points.end() - 1);

    if (clipped.size() >= 2)
        clipped = connect_lines_using_hooks(std::move(clipped), expolygon, this->spacing,
                                            hook_length_scaled(params.anchor_length),
                                            hook_length_scaled(params.anchor_length_max));
    if (params.anchor_length_max < 0.05f || clipped.size() < 2) {
        Polylines chained = chain_polylines(std::move(clipped));
        polylines_out.insert(polylines_out.end(), std::make_move_iterator(chained.begin()),
                             std::make_move_iterator(chained.end()));
    } else {
        Fill::connect_infill(std::move(clipped), expolygon, polylines_out, this->spacing, params);
    }
}

} // namespace FillAdaptive
} // namespace Kerfa
