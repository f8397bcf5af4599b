#pragma once
// The plain indexed triangle mesh value shared by all mesh code, and the
// element types it is built from (the STL library's packed vertex, normal and
// index triple, kept in the global namespace with that library).

#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

using stl_vertex = Eigen::Matrix<float, 3, 1, Eigen::DontAlign>;
using stl_normal = Eigen::Matrix<float, 3, 1, Eigen::DontAlign>;
using stl_triangle_vertex_indices = Eigen::Matrix<int, 3, 1, Eigen::DontAlign>;

static_assert(sizeof(stl_vertex) == 12, "stl_vertex must be three packed floats");
static_assert(sizeof(stl_triangle_vertex_indices) == 12, "face index triple must be three packed ints");

namespace Kerfa {

// Per-face property carried alongside an indexed triangle set.
struct FaceProperty
{
    int type = 0;       // 0: none, 1..3: the defined kinds
    double area = 0.;

    std::string to_string() const;
    // Parses the form written by to_string; false (and this unchanged) on bad text.
    bool from_string(const std::string &text);
    bool operator==(const FaceProperty &rhs) const { return type == rhs.type && area == rhs.area; }
};

// The plain mesh value: faces wound counter-clockwise seen from outside,
// vertices in millimetres. `properties` may be shorter than `indices`.
struct indexed_triangle_set
{
    indexed_triangle_set() = default;
    indexed_triangle_set(std::vector<stl_triangle_vertex_indices> indices_, std::vector<stl_vertex> vertices_)
        : indices(std::move(indices_)), vertices(std::move(vertices_)), properties(indices.size()) {}

    void clear()
    {
        indices.clear();
        vertices.clear();
        properties.clear();
    }
    bool empty() const { return indices.empty() || vertices.empty(); }
    bool operator==(const indexed_triangle_set &rhs) const
    {
        return indices == rhs.indices && vertices == rhs.vertices && properties == rhs.properties;
    }

    std::vector<stl_triangle_vertex_indices> indices;
    std::vector<stl_vertex> vertices;
    std::vector<FaceProperty> properties;
};

} // namespace Kerfa
