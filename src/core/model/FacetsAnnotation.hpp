#pragma once
// The painted facets of one model volume for one kind of painting (supports,
// seams or colours), kept in the stored form with an id and a timestamp that
// moves whenever the data change, so a print tells cheaply whether painting
// changed. Readers build a private TriangleSelector over the volume's mesh, so
// many threads may read one annotation at once; changes happen on one thread.

#include "core/mesh/IndexedTriangleSet.hpp"
#include "core/model/ObjectID.hpp"
#include "core/model/TriangleSplittingData.hpp"

#include <string>
#include <vector>

namespace Kerfa {

class ModelVolume;
class TriangleMesh;
class TriangleSelector;

class FacetsAnnotation final : public ObjectWithTimestamp
{
public:
    FacetsAnnotation() = default;
    FacetsAnnotation(const FacetsAnnotation &) = default;
    FacetsAnnotation &operator=(const FacetsAnnotation &) = default;

    // Stores the selector's painting; false (and no new timestamp) when it
    // equals what is stored.
    bool set(const TriangleSelector &selector);
    // Drops all painting (used-state flags stay) and moves the timestamp.
    void reset();
    // States above max_state become NONE (fewer extruders).
    void set_enforcer_block_type_limit(const ModelVolume &volume, EnforcerBlockerType max_state);
    // Leaves in state_to_delete take replace_state, higher states move down
    // by one (a deleted filament).
    void set_enforcer_block_type_limit(const ModelVolume &volume, EnforcerBlockerType max_state,
                                       EnforcerBlockerType state_to_delete, EnforcerBlockerType replace_state);

    // Facets painted in `state`, over the volume's mesh.
    indexed_triangle_set get_facets(const ModelVolume &volume, EnforcerBlockerType state) const;
    // 17 sets, one per state.
    void get_facets(const ModelVolume &volume, std::vector<indexed_triangle_set> &out) const;
    // As get_facets, further split where a neighbour is split more finely.
    indexed_triangle_set get_facets_strict(const ModelVolume &volume, EnforcerBlockerType state) const;
    bool has_facets(const ModelVolume &volume, EnforcerBlockerType state) const;

    // The same readers over a mesh (the volume's, or one equal to it).
    indexed_triangle_set get_facets(const TriangleMesh &mesh, EnforcerBlockerType state) const;
    void get_facets(const TriangleMesh &mesh, std::vector<indexed_triangle_set> &out) const;
    indexed_triangle_set get_facets_strict(const TriangleMesh &mesh, EnforcerBlockerType state) const;
    void set_enforcer_block_type_limit(const TriangleMesh &mesh, EnforcerBlockerType max_state,
                                       EnforcerBlockerType state_to_delete = EnforcerBlockerType::NONE,
                                       EnforcerBlockerType replace_state = EnforcerBlockerType::NONE);

    bool empty() const { return m_data.triangles_to_split.empty(); }
    // Compares the data only, not ids or timestamps.
    bool equals(const FacetsAnnotation &other) const { return m_data == other.m_data; }
    const TriangleSplittingData &get_data() const { return m_data; }

    // Per-facet hexadecimal form kept in project files: "" for an unpainted
    // facet. Loaders call set_triangle_from_string once per painted facet in
    // ascending facet order; it does not move the timestamp.
    std::string get_triangle_as_string(int triangle_idx) const;
    void set_triangle_from_string(int triangle_idx, const std::string &text);

private:
    TriangleSplittingData m_data;
};

} // namespace Kerfa
