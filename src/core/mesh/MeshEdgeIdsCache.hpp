#pragma once
// Facet edge ids (its_face_edge_ids) of the meshes one owner cuts again and
// again, numbered once per mesh: the slicing of an object's volumes holds one
// for all its volumes, so volumes sharing a mesh (copies, mirrored copies)
// and every set of heights cut from one mesh share one numbering.
//
// Entries are keyed by the shared mesh itself (a shared mesh is constant: a
// change of geometry installs a new one). The cache keeps its meshes alive,
// so a mesh is never rewritten in place while its ids are held; `retain`
// lets the owner drop the meshes it no longer uses. Safe to use from several
// threads at once.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/geometry/primitives/Point.hpp"

namespace Kerfa {

class TriangleMesh;

class MeshEdgeIdsCache
{
public:
    using EdgeIds = std::shared_ptr<const std::vector<Vec3i>>;

    MeshEdgeIdsCache() = default;
    MeshEdgeIdsCache(const MeshEdgeIdsCache &) = delete;
    MeshEdgeIdsCache &operator=(const MeshEdgeIdsCache &) = delete;

    // The edge ids of `mesh`, or, when `flipped`, of a copy with every face
    // flipped (its_flip_triangles). Numbered on the first call, then shared.
    // Null for a null mesh.
    EdgeIds get(const std::shared_ptr<const TriangleMesh> &mesh, bool flipped,
                const std::function<void()> &throw_on_cancel = {});
    // Drops every entry whose mesh is not one of `meshes`.
    void retain(const std::vector<std::shared_ptr<const TriangleMesh>> &meshes);
    void clear();
    // Number of (mesh, flipped) entries held.
    size_t size() const;
    // How many numberings were computed since construction (clear() keeps
    // the count): a reuse computes none.
    size_t numberings() const;

private:
    struct Entry
    {
        std::shared_ptr<const TriangleMesh> mesh;
        bool flipped;
        EdgeIds ids;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    size_t m_numberings { 0 };
};

} // namespace Kerfa
