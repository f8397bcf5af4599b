// Painted facets of one volume: stored data, the readers that restore them
// into a private selector per call, and the per-facet hexadecimal form.
// The overloads taking a ModelVolume live with the model and call the mesh
// overloads here.

#include "core/model/FacetsAnnotation.hpp"

#include "core/mesh/TriangleMesh.hpp"
#include "core/model/TriangleSelector.hpp"

#include <algorithm>

namespace Kerfa {

namespace {

// Readers restore everything the data hold, up to the highest colour.
void restore(TriangleSelector &selector, const TriangleSplittingData &data)
{
    selector.deserialize(data, false, EnforcerBlockerType::ExtruderMax, EnforcerBlockerType::NONE,
                         EnforcerBlockerType::NONE);
}

} // namespace

bool FacetsAnnotation::set(const TriangleSelector &selector)
{
    TriangleSplittingData data = selector.serialize();
    if (data == m_data)
        return false;
    m_data = std::move(data);
    this->bump_timestamp();
    return true;
}

void FacetsAnnotation::reset()
{
    m_data.triangles_to_split.clear();
    m_data.bitstream.clear();
    this->bump_timestamp();
}

void FacetsAnnotation::set_enforcer_block_type_limit(const TriangleMesh &mesh, EnforcerBlockerType max_state,
                                                     EnforcerBlockerType state_to_delete,
                                                     EnforcerBlockerType replace_state)
{
    TriangleSelector selector(mesh, 0.6f);
    selector.deserialize(m_data, false, max_state, state_to_delete, replace_state);
    this->set(selector);
}

indexed_triangle_set FacetsAnnotation::get_facets(const TriangleMesh &mesh, EnforcerBlockerType state) const
{
    TriangleSelector selector(mesh, 0.6f);
    restore(selector, m_data);
    return selector.get_facets(state);
}

void FacetsAnnotation::get_facets(const TriangleMesh &mesh, std::vector<indexed_triangle_set> &out) const
{
    TriangleSelector selector(mesh, 0.6f);
    restore(selector, m_data);
    selector.get_facets(out);
}

indexed_triangle_set FacetsAnnotation::get_facets_strict(const TriangleMesh &mesh, EnforcerBlockerType state) const
{
    TriangleSelector selector(mesh, 0.6f);
    restore(selector, m_data);
    return selector.get_facets_strict(state);
}

bool FacetsAnnotation::has_facets(const ModelVolume & /*volume*/, EnforcerBlockerType state) const
{
    return TriangleSelector::has_facets(m_data, state);
}

std::string FacetsAnnotation::get_triangle_as_string(int triangle_idx) const
{
    const auto &entries = m_data.triangles_to_split;
    const auto it = std::lower_bound(entries.begin(), entries.end(), triangle_idx,
                                     [](const TriangleBitStreamMapping &m, int idx) { return m.triangle_idx < idx; });
    if (it == entries.end() || it->triangle_idx != triangle_idx)
        return {};

    // Offsets come from stored data: keep them inside the stream.
    const size_t size = m_data.bitstream.size();
    if (it->bitstream_start_idx < 0 || size_t(it->bitstream_start_idx) > size)
        return {};
    const size_t start = size_t(it->bitstream_start_idx);
    size_t end = std::next(it) == entries.end() ? size : size_t(std::max(0, std::next(it)->bitstream_start_idx));
    end = std::clamp(end, start, size);

    std::string out;
    out.reserve((end - start + 3) / 4);
    for (size_t offset = start; offset < end; offset += 4) {
        int digit = 0;
        for (size_t i = 0; i < 4; ++i)
            if (offset + i < end && m_data.bitstream[offset + i])
                digit |= 1 << i;
        out.push_back(char(digit < 10 ? '0' + digit : 'A' + digit - 10));
    }
    // The first group of bits is the last character.
    std::reverse(out.begin(), out.end());
    return out;
}

void FacetsAnnotation::set_triangle_from_string(int triangle_idx, const std::string &text)
{
    const size_t start = m_data.bitstream.size();
    m_data.triangles_to_split.push_back({triangle_idx, int(start)});
    m_data.bitstream.reserve(start + 4 * text.size());
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        const char c = *it;
        // Anything but "0"-"9" and "A"-"F" reads as 0, lower case included.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
        for (int i = 0; i < 4; ++i)
            m_data.bitstream.push_back(((digit >> i) & 1) != 0);
    }
    m_data.update_used_states(start);
}

} // namespace Kerfa
