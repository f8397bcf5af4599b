// The stored form of painting: trees written as a bit stream of 4- and 8-bit
// records (pre-order, children last to first, fields LSB first) and rebuilt
// from it with state remapping. Readers check every offset against the
// stream, since stored data come from project files and undo snapshots.

#include "core/model/TriangleSelector.hpp"

#include "core/mesh/TriangleMesh.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <optional>

namespace Kerfa {

namespace {

// One record of the stream: a split (split_sides 1..3 and special_side) or a
// leaf with its state.
struct Record
{
    int split_sides = 0;
    int special_side = 0;
    int state = 0;
    size_t length = 4;
};

// nullopt when the record runs past the end of the stream.
std::optional<Record> read_record(const std::vector<bool> &bits, size_t p)
{
    if (p + 4 > bits.size())
        return std::nullopt;
    Record r;
    r.split_sides = int(bits[p]) | (int(bits[p + 1]) << 1);
    const int q = int(bits[p + 2]) | (int(bits[p + 3]) << 1);
    if (r.split_sides != 0) {
        r.special_side = q;
        return r;
    }
    r.state = q;
    if (q == 3) {
        if (p + 8 > bits.size())
            return std::nullopt;
        r.state = 3 + (int(bits[p + 4]) | (int(bits[p + 5]) << 1) | (int(bits[p + 6]) << 2) | (int(bits[p + 7]) << 3));
        r.length = 8;
    }
    return r;
}

void append_bits(std::vector<bool> &bits, int value, int count)
{
    for (int i = 0; i < count; ++i)
        bits.push_back(((value >> i) & 1) != 0);
}

EnforcerBlockerType remap_state(int8_t m, int8_t max_state, int8_t state_to_delete, int8_t replace_state)
{
    const auto none = EnforcerBlockerType::NONE;
    if (m == state_to_delete)
        return replace_state > max_state ? none : EnforcerBlockerType(replace_state);
    if (state_to_delete != int8_t(none) && m != int8_t(none)) {
        const int8_t t = m > state_to_delete ? int8_t(m - 1) : m;
        return t > max_state ? none : EnforcerBlockerType(t);
    }
    return m > max_state ? none : EnforcerBlockerType(m);
}

} // namespace

void TriangleSplittingData::update_used_states(size_t start)
{
    for (size_t p = start; p < bitstream.size();) {
        const std::optional<Record> r = read_record(bitstream, p);
        if (!r)
            break;
        if (r->split_sides == 0 && size_t(r->state) < used_states.size())
            used_states[size_t(r->state)] = true;
        p += r->length;
    }
}

TriangleSplittingData TriangleSelector::serialize() const
{
    TriangleSplittingData out;
    out.triangles_to_split.reserve(size_t(m_orig_triangle_count));

    // Pre-order, children last to first, with an explicit stack so deep trees
    // cannot exhaust the call stack.
    std::vector<int> stack;
    for (int root = 0; root < m_orig_triangle_count; ++root) {
        const Triangle &rt = m_triangles[root];
        if (!rt.is_split() && rt.state == EnforcerBlockerType::NONE)
            continue;
        out.triangles_to_split.push_back({root, int(out.bitstream.size())});
        stack.push_back(root);
        while (!stack.empty()) {
            const Triangle &tr = m_triangles[stack.back()];
            stack.pop_back();
            append_bits(out.bitstream, tr.split_sides, 2);
            if (tr.is_split()) {
                append_bits(out.bitstream, tr.special_side, 2);
                // Pushed first to last so the last child is written first.
                for (int c = 0; c <= tr.split_sides; ++c)
                    stack.push_back(tr.children[c]);
                continue;
            }
            int n = int(tr.state);
            // States without an encoding are stored unpainted.
            if (n < 0 || n > int(EnforcerBlockerType::ExtruderMax))
                n = 0;
            out.used_states[size_t(n)] = true;
            if (n <= 2)
                append_bits(out.bitstream, n, 2);
            else {
                append_bits(out.bitstream, 3, 2);
                append_bits(out.bitstream, n - 3, 4);
            }
        }
    }
    out.triangles_to_split.shrink_to_fit();
    out.bitstream.shrink_to_fit();
    return out;
}

void TriangleSelector::deserialize(const TriangleSplittingData &data, bool needs_reset, EnforcerBlockerType max_state,
                                   EnforcerBlockerType state_to_delete, EnforcerBlockerType replace_state)
{
    if (needs_reset)
        reset();

    for (const TriangleBitStreamMapping &entry : data.triangles_to_split)
        // Only roots may be named; a negative index would reach outside too.
        if (entry.triangle_idx >= int(m_triangles.size()) || entry.triangle_idx < 0 ||
            entry.triangle_idx >= m_orig_triangle_count) {
            BOOST_LOG_TRIVIAL(info) << "deserialize" << "array bound:error:triangle_id >= int(m_triangles.size())";
            return;
        }

    m_triangles.reserve(std::max(size_t(m_orig_triangle_count), data.bitstream.size() / 4));
    m_vertices.reserve(std::max(size_t(m_orig_vertex_count), m_triangles.size() / 2));

    const auto remap = [&](int m) {
        return remap_state(int8_t(m), int8_t(max_state), int8_t(state_to_delete), int8_t(replace_state));
    };

    struct Frame
    {
        int triangle;
        Vec3i neighbors;
        int done;
        int children;
    };
    std::vector<Frame> stack;

    for (const TriangleBitStreamMapping &entry : data.triangles_to_split) {
        if (entry.bitstream_start_idx < 0)
            continue;
        const int root = entry.triangle_idx;
        // Keeps the arrays consistent should the data name a root twice.
        undivide_triangle(root);
        size_t p = size_t(entry.bitstream_start_idx);
        std::optional<Record> r = read_record(data.bitstream, p);
        if (!r)
            continue;
        p += r->length;
        if (r->split_sides == 0) {
            m_triangles[root].state = remap(r->state);
            continue;
        }
        m_triangles[root].set_division(r->split_sides, r->special_side % 3);
        perform_split(root, m_neighbors[root], EnforcerBlockerType::NONE);
        stack.assign(1, Frame{root, m_neighbors[root], 0, r->split_sides + 1});

        while (!stack.empty()) {
            // A truncated stream leaves the rest of this tree unpainted.
            r = read_record(data.bitstream, p);
            if (!r) {
                stack.clear();
                break;
            }
            p += r->length;
            const Frame &top = stack.back();
            const int child_idx = top.children - top.done - 1;
            const int child = m_triangles[top.triangle].children[child_idx];
            if (r->split_sides != 0) {
                const Vec3i nb = child_neighbors(m_triangles[top.triangle], top.neighbors, child_idx);
                m_triangles[child].set_division(r->split_sides, r->special_side % 3);
                perform_split(child, nb, EnforcerBlockerType::NONE);
                stack.push_back(Frame{child, nb, 0, r->split_sides + 1});
                continue;
            }
            m_triangles[child].state = remap(r->state);
            ++stack.back().done;
            while (!stack.empty() && stack.back().done == stack.back().children) {
                stack.pop_back();
                if (!stack.empty())
                    ++stack.back().done;
            }
        }
    }
}

bool TriangleSelector::has_facets(const TriangleSplittingData &data, EnforcerBlockerType state)
{
    std::vector<int> remaining;
    for (const TriangleBitStreamMapping &entry : data.triangles_to_split) {
        if (entry.bitstream_start_idx < 0)
            continue;
        size_t p = size_t(entry.bitstream_start_idx);
        remaining.clear();
        do {
            const std::optional<Record> r = read_record(data.bitstream, p);
            if (!r)
                break;
            p += r->length;
            if (!remaining.empty())
                --remaining.back();
            if (r->split_sides != 0)
                remaining.push_back(r->split_sides + 1);
            else if (r->state == int(state))
                return true;
            while (!remaining.empty() && remaining.back() == 0)
                remaining.pop_back();
        } while (!remaining.empty());
    }
    return false;
}

} // namespace Kerfa
