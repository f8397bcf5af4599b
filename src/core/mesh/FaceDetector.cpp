// Exterior faces by axis-parallel ray casts over the whole group.

#include "core/mesh/FaceDetector.hpp"

#include "core/Exception.hpp"
#include "core/mesh/IndexedMesh.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_set>

namespace Kerfa {

namespace {

struct FaceRange
{
    TriangleMesh *mesh;
    uint32_t first;
    uint32_t end;
};

// Grid coordinates from lo while below hi, each the previous plus step.
std::vector<double> grid_coordinates(double lo, double hi, double step)
{
    std::vector<double> out;
    for (double v = lo; v < hi; v += step)
        out.push_back(v);
    return out;
}

} // namespace

void FaceDetector::detect_exterior_face()
{
    if (!(m_sample_interval > 0.) || !std::isfinite(m_sample_interval))
        throw InvalidArgument("Exterior face detection: the sample interval must be a positive number of millimetres, not " +
                              std::to_string(m_sample_interval));
    if (m_transforms.size() < m_meshes.size())
        throw InvalidArgument("Exterior face detection: " + std::to_string(m_meshes.size()) + " meshes but only " +
                              std::to_string(m_transforms.size()) + " transformations");

    TriangleMesh combined;
    std::vector<FaceRange> ranges;
    ranges.reserve(m_meshes.size());
    for (size_t i = 0; i < m_meshes.size(); ++i) {
        TriangleMesh copy = m_meshes[i];
        const uint32_t first = uint32_t(combined.its.indices.size());
        ranges.push_back({&m_meshes[i], first, first + uint32_t(m_meshes[i].its.indices.size())});
        copy.transform(m_transforms[i], false);
        combined.merge(copy);
    }
    if (combined.its.indices.empty())
        return;

    const sla::IndexedMesh index(combined, false);
    const Vec3d lo = combined.bounding_box().min - Vec3d(2., 2., 2.);
    const Vec3d hi = combined.bounding_box().max + Vec3d(2., 2., 2.);
    std::array<std::vector<double>, 3> grid;
    for (int axis = 0; axis < 3; ++axis)
        grid[size_t(axis)] = grid_coordinates(lo[axis], hi[axis], m_sample_interval);

    // One sweep per ray axis over the other two: the outer loop is the lower
    // of them. Each outer row collects its own hits; the set is built after.
    std::unordered_set<uint64_t> hits;
    for (int axis = 0; axis < 3; ++axis) {
        const int outer = axis == 0 ? 1 : 0;
        const int inner = axis == 2 ? 1 : 2;
        const std::vector<double> &outer_coords = grid[size_t(outer)];
        const std::vector<double> &inner_coords = grid[size_t(inner)];
        std::vector<std::vector<uint64_t>> row_hits(outer_coords.size());
        parallel_for_chunks(size_t(0), outer_coords.size(), [&](size_t begin, size_t end) {
            for (size_t row = begin; row < end; ++row) {
                for (double v : inner_coords) {
                    Vec3d from_lo = Vec3d::Zero(), from_hi = Vec3d::Zero(), dir = Vec3d::Zero();
                    from_lo[outer] = from_hi[outer] = outer_coords[row];
                    from_lo[inner] = from_hi[inner] = v;
                    from_lo[axis] = lo[axis];
                    from_hi[axis] = hi[axis];
                    dir[axis] = 1.;
                    for (const auto &[source, direction] : {std::pair{from_lo, dir}, std::pair{from_hi, Vec3d(-dir)}}) {
                        const sla::IndexedMesh::hit_result hit = index.query_ray_hit(source, direction);
                        if (hit.is_hit())
                            row_hits[row].push_back(uint64_t(hit.face()));
                    }
                }
            }
        });
        for (const std::vector<uint64_t> &row : row_hits)
            hits.insert(row.begin(), row.end());
    }

    for (uint64_t h : hits) {
        const auto owner = std::find_if(ranges.begin(), ranges.end(),
                                        [h](const FaceRange &r) { return r.first <= h && h < r.end; });
        if (owner == ranges.end())
            continue;
        indexed_triangle_set &its = owner->mesh->its;
        if (its.properties.size() != its.indices.size())
            its.properties.assign(its.indices.size(), FaceProperty());
        its.properties[size_t(h - owner->first)].type = EXTERIOR_FACE;
    }
}

} // namespace Kerfa
