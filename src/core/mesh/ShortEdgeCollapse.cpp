#include "core/mesh/ShortEdgeCollapse.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/Exception.hpp"
#include "core/mesh/NormalUtils.hpp"
#include "core/mesh/TriangleMesh.hpp"

namespace Kerfa {

namespace {

void check_input(const indexed_triangle_set &its)
{
    const size_t nv = its.vertices.size();
    for (size_t i = 0; i < its.indices.size(); ++i)
        for (int j = 0; j < 3; ++j) {
            const int v = its.indices[i][j];
            if (v < 0 || size_t(v) >= nv)
                throw InvalidArgument("Short edge collapse: face " + std::to_string(i) + " refers to vertex " + std::to_string(v) +
                                      ", but the mesh has " + std::to_string(nv) + " vertices");
            // An edge touching such a vertex never qualifies, which could keep
            // the passes from ever removing a face.
            if (!its.vertices[size_t(v)].allFinite())
                throw InvalidArgument("Short edge collapse: vertex " + std::to_string(v) + " of face " + std::to_string(i) +
                                      " has a coordinate that is not a finite number");
        }
}

// Forward uniform shuffle: position i swaps with i + j, j uniform in [0, remaining - 1].
void shuffle(std::vector<size_t> &list, std::mt19937_64 &generator)
{
    if (list.size() < 2)
        return;
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        std::uniform_int_distribution<size_t> dist(0, list.size() - i - 1);
        const size_t j = dist(generator);
        if (j != 0)
            std::swap(list[i], list[i + j]);
    }
}

} // namespace

void its_short_edge_collpase(indexed_triangle_set &mesh, size_t target_triangle_count)
{
    check_input(mesh);

    const size_t num_vertices = mesh.vertices.size();
    const size_t num_faces = mesh.indices.size();

    std::vector<size_t> merged_into(num_vertices);
    std::iota(merged_into.begin(), merged_into.end(), size_t(0));
    std::vector<size_t> visited;
    // Follows the merge chain of v and flattens it.
    auto final_vertex = [&](size_t v) {
        visited.clear();
        while (merged_into[v] != v) {
            visited.push_back(v);
            v = merged_into[v];
        }
        for (size_t u : visited)
            merged_into[u] = v;
        return v;
    };

    std::vector<size_t> face_order(num_faces);
    std::iota(face_order.begin(), face_order.end(), size_t(0));
    size_t count = num_faces;

    if (count > target_triangle_count) {
        std::vector<bool> removed(num_faces, false);
        std::vector<Vec3i> neighbors = its_face_neighbors_par(mesh);

        // A lower value marks a sharper spot of the surface.
        std::vector<float> flatness(num_vertices, 1.f);
        {
            const std::vector<Vec3f> face_normals = its_face_normals(mesh);
            const NormalUtils::Normals vertex_normals = NormalUtils::create_normals(mesh, NormalUtils::VertexNormalType::nelson_weighted);
            for (size_t f = 0; f < num_faces; ++f)
                for (int j = 0; j < 3; ++j) {
                    const size_t v = size_t(mesh.indices[f][j]);
                    flatness[v] = std::min(flatness[v], face_normals[f].dot(vertex_normals[v]));
                }
        }

        // Drops face f, linking the two faces across its other edges (those
        // other than `edge`) to each other.
        auto remove_face = [&](size_t f, int edge) {
            removed[f] = true;
            const Vec3i &n = neighbors[f];
            const int p = n[(edge + 1) % 3];
            const int r = n[(edge + 2) % 3];
            auto relink = [&](int face, int from, int to) {
                if (face < 0)
                    return;
                Vec3i &m = neighbors[size_t(face)];
                for (int j = 0; j < 3; ++j)
                    if (m[j] == from) {
                        m[j] = to;
                        break;
                    }
            };
            relink(p, int(f), r);
            relink(r, int(f), p);
        };

        std::mt19937_64 generator(27644437);
        float threshold = 0.2f;
        float fraction = 1.f;
        while (count > target_triangle_count) {
            shuffle(face_order, generator);
            threshold = float((2. - double(fraction)) * double(threshold));
            const float threshold_sq = threshold * threshold;
            int64_t budget = int64_t(count - target_triangle_count);

            for (size_t f : face_order) {
                if (removed[f])
                    continue;
                for (int k = 0; k < 3; ++k) {
                    const size_t a = final_vertex(size_t(mesh.indices[f][k]));
                    const size_t b = final_vertex(size_t(mesh.indices[f][(k + 1) % 3]));
                    const float d2 = (mesh.vertices[a] - mesh.vertices[b]).squaredNorm();
                    if (!(d2 <= threshold_sq))
                        continue;
                    if (flatness[b] < flatness[a])
                        merged_into[a] = b;
                    else
                        merged_into[b] = a;
                    const int g = neighbors[f][k];
                    remove_face(f, k);
                    // The face across the edge, found by its link back to f.
                    if (g >= 0 && size_t(g) != f && !removed[size_t(g)]) {
                        const Vec3i &ng = neighbors[size_t(g)];
                        const int back = ng[0] == int(f) ? 0 : ng[1] == int(f) ? 1 : ng[2] == int(f) ? 2 : -1;
                        if (back >= 0)
                            remove_face(size_t(g), back);
                        else
                            removed[size_t(g)] = true;
                    }
                    budget -= 2;
                    break;
                }
                if (budget < 1)
                    break;
            }

            const size_t before = count;
            face_order.erase(std::remove_if(face_order.begin(), face_order.end(), [&removed](size_t f) { return bool(removed[f]); }),
                             face_order.end());
            count = face_order.size();
            fraction = float(before - count) / float(before);
        }
    }

    // Output: faces with three distinct final vertices, vertices renumbered in
    // order of first use.
    constexpr size_t unmapped = std::numeric_limits<size_t>::max();
    std::vector<size_t> output_index(num_vertices, unmapped);
    std::vector<Vec3f> out_vertices;
    std::vector<Vec3i> out_faces;
    std::vector<FaceProperty> out_properties;
    out_faces.reserve(count);
    for (size_t f : face_order) {
        size_t v[3];
        for (int j = 0; j < 3; ++j)
            v[j] = final_vertex(size_t(mesh.indices[f][j]));
        if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0])
            continue;
        Vec3i face;
        for (int j = 0; j < 3; ++j) {
            if (output_index[v[j]] == unmapped) {
                output_index[v[j]] = out_vertices.size();
                out_vertices.push_back(mesh.vertices[v[j]]);
            }
            face[j] = int(output_index[v[j]]);
        }
        out_faces.push_back(face);
        if (!mesh.properties.empty())
            out_properties.push_back(f < mesh.properties.size() ? mesh.properties[f] : FaceProperty());
    }
    mesh.vertices = std::move(out_vertices);
    mesh.indices = std::move(out_faces);
    mesh.properties = std::move(out_properties);
}

} // namespace Kerfa
