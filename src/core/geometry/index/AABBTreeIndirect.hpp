#pragma once
// A balanced tree of axis-aligned boxes kept in one flat array, built once over
// primitives it does not own (triangles of a mesh, segments, boxes) and read-only
// afterwards. Children of slot i are 2i+1 and 2i+2. Queries on a built tree may
// run from any number of threads at once; the primitives must outlive the tree
// and stay unchanged.
//
// Over a triangle mesh (float vertices in millimetres, int vertex triples) the
// tree answers the first hit and all hits of a ray and the nearest triangle.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Geometry>

#include "core/Exception.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/index/RayHit.hpp"

namespace Kerfa::AABBTreeIndirect {

template<int ANumDimensions, typename ACoordType>
class Tree
{
public:
    static constexpr int NumDimensions = ANumDimensions;
    using CoordType = ACoordType;
    using VectorType = Eigen::Matrix<CoordType, NumDimensions, 1, Eigen::DontAlign>;
    using BoundingBox = Eigen::AlignedBox<CoordType, NumDimensions>;

    // Slot never written by the build.
    static constexpr size_t npos = std::numeric_limits<size_t>::max();
    // Inner node: the box of everything below it.
    static constexpr size_t inner = npos - 1;

    struct Node
    {
        size_t idx = npos;
        BoundingBox bbox; // default-constructed empty: min at highest, max at lowest

        bool is_valid() const { return idx != npos; }
        bool is_inner() const { return idx == inner; }
        bool is_leaf() const { return is_valid() && !is_inner(); }
    };

    // Input items offer idx(), bbox() and centroid(); the vector is left empty.
    template<typename SourceNode>
    void build(std::vector<SourceNode> &&input)
    {
        if (input.empty()) {
            clear();
        } else {
            size_t slots = 1;
            while (slots < input.size())
                slots <<= 1;
            m_nodes.assign(2 * slots - 1, Node());
            build_recursive(input, 0, 0, input.size() - 1);
        }
        input.clear();
    }

    const std::vector<Node> &nodes() const { return m_nodes; }
    const Node &node(size_t idx) const { return m_nodes[idx]; }
    bool empty() const { return m_nodes.empty(); }
    void clear() { m_nodes.clear(); }

    static size_t left_child_idx(size_t idx) { return idx * 2 + 1; }
    static size_t right_child_idx(size_t idx) { return idx * 2 + 2; }

    template<typename SourceNode>
    void build_recursive(std::vector<SourceNode> &input, size_t node, size_t left, size_t right)
    {
        // Recurses on the left half and loops on the right one.
        for (;;) {
            assert(node < m_nodes.size());
            if (left == right) {
                m_nodes[node].idx = input[left].idx();
                m_nodes[node].bbox = input[left].bbox();
                return;
            }
            BoundingBox bbox(input[left].bbox());
            for (size_t i = left + 1; i <= right; ++i)
                bbox.extend(input[i].bbox());
            int dimension = 0;
            {
                const auto size = bbox.sizes();
                for (int d = 1; d < NumDimensions; ++d)
                    if (size(d) > size(dimension))
                        dimension = d;
            }
            const size_t center = (left + right) / 2;
            partition_input(input, dimension, left, right, center);
            m_nodes[node].idx = inner;
            m_nodes[node].bbox = bbox;
            build_recursive(input, left_child_idx(node), left, center);
            node = right_child_idx(node);
            left = center + 1;
        }
    }

    // Quickselect on the centroid along `dimension`: item k lands at its sorted place.
    template<typename SourceNode>
    static void partition_input(std::vector<SourceNode> &input, int dimension, size_t left, size_t right, size_t k)
    {
        auto key = [&input, dimension](size_t i) { return input[i].centroid()(dimension); };
        while (left < right) {
            size_t center = (left + right) / 2;
            if (key(left) > key(center))
                std::swap(input[left], input[center]);
            if (key(left) > key(right))
                std::swap(input[left], input[right]);
            if (key(center) > key(right))
                std::swap(input[center], input[right]);
            if (right <= left + 2)
                return;
            const auto pivot = key(center);
            std::swap(input[center], input[right - 1]);
            size_t i = left;
            size_t j = right - 1;
            for (;;) {
                while (key(++i) < pivot) {}
                while (key(--j) > pivot && i < j) {}
                if (i >= j)
                    break;
                std::swap(input[i], input[j]);
            }
            std::swap(input[i], input[right - 1]);
            if (i > k)
                right = i - 1;
            else if (i == k)
                return;
            else
                left = i + 1;
        }
    }

private:
    std::vector<Node> m_nodes;
};

// Input item of the 2D box trees over regions: an object index and its box,
// grown by the scaled geometry epsilon on every side.
struct BoundingBoxWrapper
{
    using BoundingBox = Eigen::AlignedBox<int64_t, 2>;
    using Vector = Eigen::Matrix<int64_t, 2, 1, Eigen::DontAlign>;
    size_t m_idx;
    BoundingBox m_bbox;
    Vector m_centroid;

    BoundingBoxWrapper(size_t idx, const Kerfa::BoundingBox &bbox) : m_idx(idx)
    {
        const int64_t grow = std::llround(GEOMETRY_EPSILON / SCALING_FACTOR);
        m_bbox = BoundingBox(Vector(bbox.min.x() - grow, bbox.min.y() - grow), Vector(bbox.max.x() + grow, bbox.max.y() + grow));
        // Only orders the boxes along an axis.
        m_centroid = (m_bbox.min() + m_bbox.max()) / 2;
    }
    size_t idx() const { return m_idx; }
    const BoundingBox &bbox() const { return m_bbox; }
    const Vector &centroid() const { return m_centroid; }
};

using Tree3f = Tree<3, float>;
using Tree3d = Tree<3, double>;
using Tree2f = Tree<2, float>;
using Tree2d = Tree<2, double>;

namespace detail {

// Triangle input item of the mesh tree.
template<typename CoordType>
struct TriangleInput
{
    using Vector = Eigen::Matrix<CoordType, 3, 1, Eigen::DontAlign>;
    size_t m_idx;
    Eigen::AlignedBox<CoordType, 3> m_bbox;
    Vector m_centroid;

    size_t idx() const { return m_idx; }
    const Eigen::AlignedBox<CoordType, 3> &bbox() const { return m_bbox; }
    const Vector &centroid() const { return m_centroid; }
};

// Moeller-Trumbore without back-face culling. u and v are written as soon as
// they are known, also when the test then fails.
template<typename V>
inline bool intersect_triangle(const V &origin, const V &dir, const V &a, const V &b, const V &c,
                               double &t, double &u, double &v, double eps)
{
    const V e1 = b - a;
    const V e2 = c - a;
    const V p = dir.cross(e2);
    const double det = e1.dot(p);
    const V s = origin - a;
    const V q = s.cross(e1);
    if (det > eps) {
        u = s.dot(p);
        if (u < 0. || u > det)
            return false;
        v = dir.dot(q);
        if (v < 0. || u + v > det)
            return false;
    } else if (det < -eps) {
        u = s.dot(p);
        if (u > 0. || u < det)
            return false;
        v = dir.dot(q);
        if (v > 0. || u + v < det)
            return false;
    } else {
        return false;
    }
    t = e2.dot(q) / det;
    u /= det;
    v /= det;
    return true;
}

// Slab test of a ray against a box over the interval [t0, t1], in double.
template<typename Box>
inline bool ray_box_intersect_invdir(const Eigen::Vector3d &origin, const Eigen::Vector3d &invdir, const Box &box_in,
                                     double t0, double t1)
{
    const Eigen::Vector3d bmin = box_in.min().template cast<double>();
    const Eigen::Vector3d bmax = box_in.max().template cast<double>();
    auto near_far = [&](int axis, double &tn, double &tf) {
        const double w = invdir(axis);
        const double n = w >= 0. ? bmin(axis) : bmax(axis);
        const double f = w >= 0. ? bmax(axis) : bmin(axis);
        tn = w * (n - origin(axis));
        tf = w * (f - origin(axis));
    };
    double tmin, tmax, tymin, tymax, tzmin, tzmax;
    near_far(0, tmin, tmax);
    near_far(1, tymin, tymax);
    if (tmin > tymax || tymin > tmax)
        return false;
    tmin = std::max(tmin, tymin);
    tmax = std::min(tmax, tymax);
    near_far(2, tzmin, tzmax);
    if (tzmin > tmax || tmin > tzmax)
        return false;
    tmin = std::max(tmin, tzmin);
    tmax = std::min(tmax, tzmax);
    return tmin < t1 && tmax > t0;
}

template<typename VertexType, typename IndexedFaceType, typename TreeType>
struct RayIntersector
{
    const std::vector<VertexType> &vertices;
    const std::vector<IndexedFaceType> &faces;
    const TreeType &tree;
    Eigen::Vector3d origin;
    Eigen::Vector3d dir;
    Eigen::Vector3d invdir;
    double eps;

    bool hit_face(size_t face_idx, double &t, double &u, double &v) const
    {
        const IndexedFaceType &face = faces[face_idx];
        return intersect_triangle(origin, dir, Eigen::Vector3d(vertices[face(0)].template cast<double>()),
                                  Eigen::Vector3d(vertices[face(1)].template cast<double>()),
                                  Eigen::Vector3d(vertices[face(2)].template cast<double>()), t, u, v, eps);
    }
};

template<typename RayIntersectorType>
bool intersect_ray_recursive_first_hit(const RayIntersectorType &ray, size_t node_idx, double min_t, RayHit &hit)
{
    const auto &node = ray.tree.node(node_idx);
    if (!ray_box_intersect_invdir(ray.origin, ray.invdir, node.bbox, 0., min_t))
        return false;
    if (node.is_leaf()) {
        double t, u, v;
        if (ray.hit_face(node.idx, t, u, v) && t > 0.) {
            hit = RayHit{int(node.idx), -1, float(u), float(v), float(t)};
            return true;
        }
        return false;
    }
    RayHit hit_left;
    bool left = intersect_ray_recursive_first_hit(ray, Tree<3, float>::left_child_idx(node_idx), min_t, hit_left);
    if (left && double(hit_left.t) < min_t) {
        hit = hit_left;
        min_t = hit_left.t;
    } else
        left = false;
    RayHit hit_right;
    bool right = intersect_ray_recursive_first_hit(ray, Tree<3, float>::right_child_idx(node_idx), min_t, hit_right);
    if (right && double(hit_right.t) < min_t)
        hit = hit_right;
    else
        right = false;
    return left || right;
}

template<typename RayIntersectorType>
void intersect_ray_recursive_all_hits(const RayIntersectorType &ray, size_t node_idx, std::vector<RayHit> &hits)
{
    const auto &node = ray.tree.node(node_idx);
    if (!ray_box_intersect_invdir(ray.origin, ray.invdir, node.bbox, 0., std::numeric_limits<double>::infinity()))
        return;
    if (node.is_leaf()) {
        double t, u, v;
        if (ray.hit_face(node.idx, t, u, v) && t > 0.)
            hits.push_back(RayHit{int(node.idx), -1, float(u), float(v), float(t)});
        return;
    }
    intersect_ray_recursive_all_hits(ray, Tree<3, float>::left_child_idx(node_idx), hits);
    intersect_ray_recursive_all_hits(ray, Tree<3, float>::right_child_idx(node_idx), hits);
}

// Squared distance from a point to the outside of a box: per axis the amount the
// point lies outside, computed in the query precision, summed in the box scalar.
template<typename Box, typename Vector>
inline typename Box::Scalar squared_exterior_distance(const Box &box, const Vector &p)
{
    using BoxScalar = typename Box::Scalar;
    using QueryScalar = typename Vector::Scalar;
    BoxScalar sum = 0;
    for (int axis = 0; axis < Box::AmbientDimAtCompileTime; ++axis) {
        const QueryScalar q = p(axis);
        QueryScalar d = 0;
        if (q < QueryScalar(box.min()(axis)))
            d = QueryScalar(box.min()(axis)) - q;
        else if (q > QueryScalar(box.max()(axis)))
            d = q - QueryScalar(box.max()(axis));
        const BoxScalar db = BoxScalar(d);
        sum += db * db;
    }
    return sum;
}

template<typename Box, typename Vector>
inline bool box_contains(const Box &box, const Vector &p)
{
    using BoxScalar = typename Box::Scalar;
    for (int axis = 0; axis < Box::AmbientDimAtCompileTime; ++axis) {
        const BoxScalar q = BoxScalar(p(axis));
        if (q < box.min()(axis) || q > box.max()(axis))
            return false;
    }
    return true;
}

// Nearest point of a triangle's faces to a query point ("origin"), in the
// precision of the query vector.
template<typename VertexType, typename IndexedFaceType, typename TreeType, typename VectorType>
struct IndexedTriangleSetDistancer
{
    using Vector = VectorType;
    using Scalar = typename VectorType::Scalar;
    const std::vector<VertexType> &vertices;
    const std::vector<IndexedFaceType> &faces;
    const TreeType &tree;
    const VectorType origin;

    VectorType closest_point_to_origin(size_t idx, Scalar &sqr_dist) const
    {
        const IndexedFaceType &face = faces[idx];
        const VertexType &va = vertices[face(0)];
        const VertexType &vb = vertices[face(1)];
        const VertexType &vc = vertices[face(2)];
        const VectorType a = va.template cast<Scalar>();
        const VectorType b = vb.template cast<Scalar>();
        const VectorType c = vc.template cast<Scalar>();
        const VectorType &p = origin;
        const VectorType ab = b - a;
        const VectorType ac = c - a;
        const VectorType ap = p - a;
        const Scalar d1 = ab.dot(ap);
        const Scalar d2 = ac.dot(ap);
        VectorType result;
        if (d1 <= 0 && d2 <= 0) {
            result = a;
        } else {
            const VectorType bp = p - b;
            const Scalar d3 = ab.dot(bp);
            const Scalar d4 = ac.dot(bp);
            const Scalar vcw = d1 * d4 - d3 * d2;
            if (d3 >= 0 && d4 <= d3) {
                result = b;
            } else if (va != vb && vcw <= 0 && d1 >= 0 && d3 <= 0) {
                result = a + ab * (d1 / (d1 - d3));
            } else {
                const VectorType cp = p - c;
                const Scalar d5 = ab.dot(cp);
                const Scalar d6 = ac.dot(cp);
                const Scalar vbw = d5 * d2 - d1 * d6;
                const Scalar vaw = d3 * d6 - d5 * d4;
                if (d6 >= 0 && d5 <= d6) {
                    result = c;
                } else if (vbw <= 0 && d2 >= 0 && d6 <= 0) {
                    result = a + ac * (d2 / (d2 - d6));
                } else if (vaw <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
                    result = b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
                } else {
                    const Scalar s = Scalar(1) / (vaw + vbw + vcw);
                    result = a + ab * (vbw * s) + ac * (vcw * s);
                }
            }
        }
        sqr_dist = (p - result).squaredNorm();
        return result;
    }
};

// Nearest primitive to the distancer's origin, visiting nearer boxes first.
template<typename Distancer, typename Scalar>
Scalar squared_distance_to_indexed_primitives_recursive(const Distancer &distancer, size_t node_idx, Scalar low_sqr_d,
                                                        Scalar up_sqr_d, size_t &i, typename Distancer::Vector &c)
{
    using TreeType = std::decay_t<decltype(distancer.tree)>;
    if (low_sqr_d > up_sqr_d)
        return low_sqr_d;
    const auto &node = distancer.tree.node(node_idx);
    if (node.is_leaf()) {
        Scalar sqr_dist;
        typename Distancer::Vector candidate = distancer.closest_point_to_origin(node.idx, sqr_dist);
        if (sqr_dist < up_sqr_d) {
            i = node.idx;
            c = candidate;
            up_sqr_d = sqr_dist;
        }
        return up_sqr_d;
    }
    const size_t left = TreeType::left_child_idx(node_idx);
    const size_t right = TreeType::right_child_idx(node_idx);
    bool looked_left = false;
    bool looked_right = false;
    auto look = [&](size_t child, bool &looked) {
        size_t i_child = i;
        typename Distancer::Vector c_child = c;
        const Scalar d = squared_distance_to_indexed_primitives_recursive(distancer, child, low_sqr_d, up_sqr_d,
                                                                          i_child, c_child);
        if (d < up_sqr_d) {
            up_sqr_d = d;
            i = i_child;
            c = c_child;
        }
        looked = true;
    };
    const auto &node_left = distancer.tree.node(left);
    const auto &node_right = distancer.tree.node(right);
    if (box_contains(node_left.bbox, distancer.origin))
        look(left, looked_left);
    if (box_contains(node_right.bbox, distancer.origin))
        look(right, looked_right);
    const Scalar d_left = Scalar(squared_exterior_distance(node_left.bbox, distancer.origin));
    const Scalar d_right = Scalar(squared_exterior_distance(node_right.bbox, distancer.origin));
    if (d_left < d_right) {
        if (!looked_left && d_left < up_sqr_d)
            look(left, looked_left);
        if (!looked_right && d_right < up_sqr_d)
            look(right, looked_right);
    } else {
        if (!looked_right && d_right < up_sqr_d)
            look(right, looked_right);
        if (!looked_left && d_left < up_sqr_d)
            look(left, looked_left);
    }
    return up_sqr_d;
}

// Every primitive closer than the limit (squared), left subtree first.
template<typename Distancer, typename Scalar>
void indexed_primitives_within_distance_squared_recurisve(const Distancer &distancer, size_t node_idx,
                                                          Scalar squared_distance_limit, std::vector<size_t> &found)
{
    using TreeType = std::decay_t<decltype(distancer.tree)>;
    const auto &node = distancer.tree.node(node_idx);
    if (node.is_leaf()) {
        Scalar sqr_dist;
        distancer.closest_point_to_origin(node.idx, sqr_dist);
        if (sqr_dist < squared_distance_limit)
            found.push_back(node.idx);
        return;
    }
    for (size_t child : {TreeType::left_child_idx(node_idx), TreeType::right_child_idx(node_idx)}) {
        const auto &child_node = distancer.tree.node(child);
        if (Scalar(squared_exterior_distance(child_node.bbox, distancer.origin)) < squared_distance_limit)
            indexed_primitives_within_distance_squared_recurisve(distancer, child, squared_distance_limit, found);
    }
}

template<typename TreeType, typename Predicate, typename Visitor>
bool traverse_recurse(const TreeType &tree, size_t node_idx, Predicate &&predicate, Visitor &&visitor)
{
    const auto &node = tree.node(node_idx);
    if (!predicate(node))
        return true;
    if (node.is_leaf())
        return visitor(node);
    if (!traverse_recurse(tree, TreeType::left_child_idx(node_idx), predicate, visitor))
        return false;
    return traverse_recurse(tree, TreeType::right_child_idx(node_idx), predicate, visitor);
}

} // namespace detail

// Tree over the faces of a triangle set; leaf indices are face positions. Every
// face must name existing vertices (checked, InvalidArgument otherwise), so the
// queries below can index without checks.
template<typename VertexType, typename IndexedFaceType>
Tree<3, typename VertexType::Scalar> build_aabb_tree_over_indexed_triangle_set(
    const std::vector<VertexType> &vertices, const std::vector<IndexedFaceType> &faces,
    typename VertexType::Scalar eps = 0)
{
    using CoordType = typename VertexType::Scalar;
    using Input = detail::TriangleInput<CoordType>;
    std::vector<Input> input;
    input.reserve(faces.size());
    const auto num_vertices = static_cast<long long>(vertices.size());
    const CoordType third = CoordType(1) / CoordType(3);
    for (size_t i = 0; i < faces.size(); ++i) {
        const IndexedFaceType &face = faces[i];
        for (int k = 0; k < 3; ++k)
            if (face(k) < 0 || static_cast<long long>(face(k)) >= num_vertices)
                throw InvalidArgument("Triangle " + std::to_string(i) + " refers to vertex " + std::to_string(face(k)) +
                                      ", but the mesh has " + std::to_string(num_vertices) + " vertices");
        const typename Input::Vector a = vertices[face(0)].template cast<CoordType>();
        const typename Input::Vector b = vertices[face(1)].template cast<CoordType>();
        const typename Input::Vector c = vertices[face(2)].template cast<CoordType>();
        Input item;
        item.m_idx = i;
        item.m_centroid = ((a + b) + c) * third;
        item.m_bbox = Eigen::AlignedBox<CoordType, 3>(a.cwiseMin(b).cwiseMin(c), a.cwiseMax(b).cwiseMax(c));
        item.m_bbox.min().array() -= eps;
        item.m_bbox.max().array() += eps;
        input.emplace_back(std::move(item));
    }
    Tree<3, CoordType> out;
    out.build(std::move(input));
    return out;
}

// Nearest hit in front of the origin (t > 0).
template<typename VertexType, typename IndexedFaceType, typename TreeType, typename VectorType>
inline bool intersect_ray_first_hit(const std::vector<VertexType> &vertices, const std::vector<IndexedFaceType> &faces,
                                    const TreeType &tree, const VectorType &origin, const VectorType &dir, RayHit &hit,
                                    double eps = 1e-6)
{
    if (tree.empty())
        return false;
    const Eigen::Vector3d d = dir.template cast<double>();
    detail::RayIntersector<VertexType, IndexedFaceType, TreeType> ray{
        vertices, faces, tree, origin.template cast<double>(), d, d.cwiseInverse(), eps};
    return detail::intersect_ray_recursive_first_hit(ray, 0, std::numeric_limits<double>::infinity(), hit);
}

// Every hit in front of the origin, sorted by t. A ray through a shared edge or
// vertex may report the same point once per adjacent face.
template<typename VertexType, typename IndexedFaceType, typename TreeType, typename VectorType>
inline bool intersect_ray_all_hits(const std::vector<VertexType> &vertices, const std::vector<IndexedFaceType> &faces,
                                   const TreeType &tree, const VectorType &origin, const VectorType &dir,
                                   std::vector<RayHit> &hits, double eps = 1e-6)
{
    hits.clear();
    if (tree.empty())
        return false;
    const Eigen::Vector3d d = dir.template cast<double>();
    detail::RayIntersector<VertexType, IndexedFaceType, TreeType> ray{
        vertices, faces, tree, origin.template cast<double>(), d, d.cwiseInverse(), eps};
    hits.reserve(std::max<size_t>(hits.capacity(), 8));
    detail::intersect_ray_recursive_all_hits(ray, 0, hits);
    std::sort(hits.begin(), hits.end(), [](const RayHit &l, const RayHit &r) { return l.t < r.t; });
    return !hits.empty();
}

// Squared distance to the nearest face, its index and the closest point on it;
// -1 with the outputs untouched on an empty tree.
template<typename VertexType, typename IndexedFaceType, typename TreeType, typename VectorType>
inline typename VectorType::Scalar squared_distance_to_indexed_triangle_set(
    const std::vector<VertexType> &vertices, const std::vector<IndexedFaceType> &faces, const TreeType &tree,
    const VectorType &point, size_t &hit_idx_out, VectorType &hit_point_out)
{
    using Scalar = typename VectorType::Scalar;
    if (tree.empty())
        return Scalar(-1);
    detail::IndexedTriangleSetDistancer<VertexType, IndexedFaceType, TreeType, VectorType> distancer{
        vertices, faces, tree, point};
    size_t idx = 0;
    VectorType closest = point;
    const Scalar d = detail::squared_distance_to_indexed_primitives_recursive(
        distancer, size_t(0), Scalar(0), std::numeric_limits<Scalar>::infinity(), idx, closest);
    hit_idx_out = idx;
    hit_point_out = closest;
    return d;
}

// Indices of every primitive whose distance to the distancer's origin is below
// sqrt(limit), in walk order.
template<typename Distancer, typename Scalar>
inline std::vector<size_t> all_indexed_primitives_within_distance_squared(const Distancer &distancer,
                                                                          Scalar squared_distance_limit)
{
    std::vector<size_t> found;
    if (!distancer.tree.empty() &&
        Scalar(detail::squared_exterior_distance(distancer.tree.node(0).bbox, distancer.origin)) < squared_distance_limit)
        detail::indexed_primitives_within_distance_squared_recurisve(distancer, size_t(0), squared_distance_limit, found);
    return found;
}

// Visits the leaves whose boxes pass the predicate; the visitor returns false to stop.
template<typename TreeType, typename Predicate, typename Visitor>
inline void traverse(const TreeType &tree, Predicate &&predicate, Visitor &&visitor)
{
    if (!tree.empty())
        detail::traverse_recurse(tree, size_t(0), predicate, visitor);
}

} // namespace Kerfa::AABBTreeIndirect
