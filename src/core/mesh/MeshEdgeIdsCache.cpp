#include "core/mesh/MeshEdgeIdsCache.hpp"

#include <algorithm>

#include "core/mesh/TriangleMesh.hpp"

namespace Kerfa {

MeshEdgeIdsCache::EdgeIds MeshEdgeIdsCache::get(const std::shared_ptr<const TriangleMesh> &mesh, bool flipped,
                                                const std::function<void()> &throw_on_cancel)
{
    if (!mesh)
        return nullptr;
    const size_t facets = mesh->its.indices.size();
    auto find = [&]() -> EdgeIds {
        for (const Entry &e : m_entries)
            if (e.mesh == mesh && e.flipped == flipped && e.ids->size() == facets)
                return e.ids;
        return nullptr;
    };
    {
        std::scoped_lock lock(m_mutex);
        if (EdgeIds ids = find())
            return ids;
    }
    // Numbered outside the lock: other meshes need not wait. Two threads
    // asking for one mesh at once both number it and the first one is kept;
    // the numbering depends on the faces alone, so both agree.
    const std::function<void()> cancel = throw_on_cancel ? throw_on_cancel : std::function<void()>([] {});
    EdgeIds ids;
    if (flipped) {
        indexed_triangle_set copy;
        copy.indices = mesh->its.indices;
        copy.vertices = mesh->its.vertices;
        its_flip_triangles(copy);
        ids = std::make_shared<const std::vector<Vec3i>>(its_face_edge_ids(copy, cancel));
    } else
        ids = std::make_shared<const std::vector<Vec3i>>(its_face_edge_ids(mesh->its, cancel));

    std::scoped_lock lock(m_mutex);
    ++m_numberings;
    if (EdgeIds existing = find())
        return existing;
    m_entries.push_back({ mesh, flipped, ids });
    return ids;
}

void MeshEdgeIdsCache::retain(const std::vector<std::shared_ptr<const TriangleMesh>> &meshes)
{
    std::scoped_lock lock(m_mutex);
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&meshes](const Entry &e) { return std::find(meshes.begin(), meshes.end(), e.mesh) == meshes.end(); }),
                    m_entries.end());
}

void MeshEdgeIdsCache::clear()
{
    std::scoped_lock lock(m_mutex);
    m_entries.clear();
}

size_t MeshEdgeIdsCache::size() const
{
    std::scoped_lock lock(m_mutex);
    return m_entries.size();
}

size_t MeshEdgeIdsCache::numberings() const
{
    std::scoped_lock lock(m_mutex);
    return m_numberings;
}

} // namespace Kerfa
