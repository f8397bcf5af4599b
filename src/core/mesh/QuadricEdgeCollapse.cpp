#include "core/mesh/QuadricEdgeCollapse.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/Exception.hpp"
#include "core/mesh/MutableSkipHeapPriorityQueue.hpp"
#include "core/utils/Parallel.hpp"

namespace Kerfa {
namespace QuadricEdgeCollapse {

namespace {

// Below this the quadric is treated as singular (double-precision epsilon).
constexpr double singular_determinant = 2.220446049250313e-16;
// Set-up reports progress and polls for cancelling once per this many faces.
constexpr size_t setup_report_step = 1000000;

double det3(double a00, double a01, double a02, double a10, double a11, double a12, double a20, double a21, double a22)
{
    return a00 * (a11 * a22 - a12 * a21) - a01 * (a10 * a22 - a12 * a20) + a02 * (a10 * a21 - a11 * a20);
}

// Edge choice of a face: equal errors go to the higher edge index.
uint8_t choose_edge(const Vec3d &e)
{
    if (std::min(e[0], e[1]) < e[2])
        return e[0] < e[1] ? 0 : 1;
    return 2;
}

} // namespace

Vec3d create_normal(const Triangle &triangle, const Vertices &vertices)
{
    const Vec3d v0 = vertices[triangle[0]].cast<double>();
    const Vec3d v1 = vertices[triangle[1]].cast<double>();
    const Vec3d v2 = vertices[triangle[2]].cast<double>();
    Vec3d n = (v1 - v0).cross(v2 - v0);
    const double sq = n.squaredNorm();
    if (sq > 0.)
        n /= std::sqrt(sq);
    return n;
}

SymMat create_quadric(const Triangle &triangle, const Vec3d &normal, const Vertices &vertices)
{
    const Vec3d v0 = vertices[triangle[0]].cast<double>();
    return SymMat(normal.x(), normal.y(), normal.z(), -normal.dot(v0));
}

double calculate_determinant(const SymMat &q)
{
    return q[0] * q[4] * q[7] + 2. * q[1] * q[2] * q[5] - q[2] * q[2] * q[4] - q[1] * q[1] * q[7] - q[5] * q[5] * q[0];
}

Vec3d calculate_vertex(double determinant, const SymMat &q)
{
    const double k = -1. / determinant;
    return Vec3d(k * det3(q[3], q[1], q[2], q[6], q[4], q[5], q[8], q[5], q[7]),
                 k * det3(q[0], q[3], q[2], q[1], q[6], q[5], q[2], q[8], q[7]),
                 k * det3(q[0], q[1], q[3], q[1], q[4], q[6], q[2], q[5], q[8]));
}

std::array<Vec3d, 3> create_vertices(uint32_t va, uint32_t vb, const Vertices &vertices)
{
    const Vec3d a = vertices[va].cast<double>();
    const Vec3d b = vertices[vb].cast<double>();
    return { a, b, (a + b) / 2. };
}

double vertex_error(const SymMat &q, const Vec3d &p)
{
    const double x = p.x(), y = p.y(), z = p.z();
    return q[0] * x * x + 2. * q[1] * x * y + 2. * q[2] * x * z + 2. * q[3] * x + q[4] * y * y + 2. * q[5] * y * z + 2. * q[6] * y +
           q[7] * z * z + 2. * q[8] * z + q[9];
}

Vec3d vertices_error(const SymMat &q, const std::array<Vec3d, 3> &points)
{
    return Vec3d(vertex_error(q, points[0]), vertex_error(q, points[1]), vertex_error(q, points[2]));
}

Vec3f calculate_vertex(uint32_t va, uint32_t vb, const SymMat &q, const Vertices &vertices)
{
    const double det = calculate_determinant(q);
    if (std::abs(det) < singular_determinant) {
        const std::array<Vec3d, 3> candidates = create_vertices(va, vb, vertices);
        const Vec3d err = vertices_error(q, candidates);
        size_t best = err[1] < err[0] ? 1 : 0;
        if (err[2] < err[0] && err[2] < err[1])
            best = 2;
        return candidates[best].cast<float>();
    }
    return calculate_vertex(det, q).cast<float>();
}

double calculate_error(uint32_t va, uint32_t vb, const SymMat &q, const Vertices &vertices)
{
    const double det = calculate_determinant(q);
    if (std::abs(det) < singular_determinant) {
        const Vec3d err = vertices_error(q, create_vertices(va, vb, vertices));
        return std::min(std::min(err[0], err[1]), err[2]);
    }
    return vertex_error(q, calculate_vertex(det, q));
}

Vec3d calculate_3errors(const Triangle &t, const Vertices &vertices, const VertexInfos &v_infos)
{
    Vec3d e;
    for (int k = 0; k < 3; ++k) {
        const uint32_t a = uint32_t(t[k]);
        const uint32_t b = uint32_t(t[(k + 1) % 3]);
        e[k] = calculate_error(a, b, v_infos[a].quadric + v_infos[b].quadric, vertices);
    }
    return e;
}

Error calculate_error(uint32_t face, const Triangle &t, const Vertices &vertices, const VertexInfos &v_infos, uint8_t &edge)
{
    const Vec3d e = calculate_3errors(t, vertices, v_infos);
    edge = choose_edge(e);
    return Error{ float(e[edge]), face };
}

InitResult init(const indexed_triangle_set &its, const std::function<void()> &cancel, const std::function<void(int)> &status)
{
    // Set-up covers the first 10 percent of the overall progress.
    auto report = [&status](int v) { status(int(std::round(float(v * 10) / 100.f))); };
    const size_t n = its.indices.size();
    const auto part = [n](size_t i, size_t span) { return int((i * span) / n); };

    InitResult r;
    r.triangle_infos.assign(n, TriangleInfo());
    r.vertex_infos.assign(its.vertices.size(), VertexInfo());
    std::vector<SymMat> face_quadrics(n);

    int s = 0;
    parallel_for_chunks(size_t(0), n, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const Triangle &t = its.indices[i];
            const Vec3d normal = create_normal(t, its.vertices);
            r.triangle_infos[i].normal = normal.cast<float>();
            face_quadrics[i] = create_quadric(t, normal, its.vertices);
            if (i % setup_report_step == 0) {
                cancel();
                report(s + part(i, 25));
            }
        }
    });

    s += 25;
    // Summed serially in face order so that the sums do not depend on scheduling.
    for (size_t i = 0; i < n; ++i) {
        const Triangle &t = its.indices[i];
        for (int j = 0; j < 3; ++j) {
            VertexInfo &v = r.vertex_infos[size_t(t[j])];
            v.quadric += face_quadrics[i];
            ++v.edge_count;
        }
        if (i % setup_report_step == 0) {
            cancel();
            report(s + part(i, 25));
        }
    }
    s += 25;
    std::vector<SymMat>().swap(face_quadrics);

    uint32_t sum = 0;
    for (VertexInfo &v : r.vertex_infos) {
        v.first_edge = sum;
        sum += v.edge_count;
        v.edge_count = 0;
    }

    s += 10;
    cancel();
    report(s);

    r.errors.assign(n, Error());
    parallel_for_chunks(size_t(0), n, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            uint8_t edge = 0;
            r.errors[i] = calculate_error(uint32_t(i), its.indices[i], its.vertices, r.vertex_infos, edge);
            r.triangle_infos[i].best_edge = edge;
            if (i % setup_report_step == 0) {
                cancel();
                report(s + part(i, 30));
                cancel();
            }
        }
    });
    s += 30;

    r.edge_infos.assign(3 * n, EdgeInfo());
    for (size_t i = 0; i < n; ++i) {
        const Triangle &t = its.indices[i];
        for (int j = 0; j < 3; ++j) {
            VertexInfo &v = r.vertex_infos[size_t(t[j])];
            r.edge_infos[v.first_edge + v.edge_count] = EdgeInfo{ uint32_t(i), uint8_t(j) };
            ++v.edge_count;
        }
        if (i % setup_report_step == 0) {
            cancel();
            report(s + part(i, 10));
        }
    }

    cancel();
    report(100);
    return r;
}

std::optional<uint32_t> find_triangle_index1(uint32_t other, const VertexInfo &info, uint32_t skip, const EdgeInfos &e_infos,
                                             const Indices &indices)
{
    for (uint32_t i = info.first_edge, end = info.first_edge + info.edge_count; i < end; ++i) {
        const EdgeInfo &e = e_infos[i];
        if (e.face == skip)
            continue;
        const Triangle &t = indices[e.face];
        if (uint32_t(t[(e.corner + 1) % 3]) == other || uint32_t(t[(e.corner + 2) % 3]) == other)
            return e.face;
    }
    return std::nullopt;
}

void reorder_edges(EdgeInfos &e_infos, const VertexInfo &info, uint32_t t0, uint32_t t1)
{
    if (info.edge_count < 2)
        return;
    const size_t last = size_t(info.first_edge) + info.edge_count - 1;
    const size_t before_last = last - 1;
    bool placed = false;
    for (size_t i = info.first_edge; i < before_last; ++i) {
        const uint32_t face = e_infos[i].face;
        if (face != t0 && face != t1)
            continue;
        const bool is_t0 = face == t0;
        std::swap(e_infos[i], e_infos[is_t0 ? before_last : last]);
        if (placed)
            return;
        placed = true;
        // The entry swapped in may be the other face of the pair.
        if (e_infos[i].face == (is_t0 ? t1 : t0)) {
            std::swap(e_infos[i], e_infos[is_t0 ? last : before_last]);
            return;
        }
    }
}

bool degenerate(uint32_t v, uint32_t /*t0*/, uint32_t /*t1*/, const VertexInfo &info, const EdgeInfos &e_infos, const Indices &indices)
{
    for (uint32_t i = info.first_edge, end = info.first_edge + info.edge_count - 2; i < end; ++i) {
        const Triangle &t = indices[e_infos[i].face];
        if (uint32_t(t[0]) == v || uint32_t(t[1]) == v || uint32_t(t[2]) == v)
            return true;
    }
    return false;
}

bool create_no_volume(uint32_t lo, uint32_t hi, uint32_t /*t0*/, uint32_t /*t1*/, const VertexInfo &info_lo, const VertexInfo &info_hi,
                      const EdgeInfos &e_infos, const Indices &indices)
{
    for (uint32_t i = info_lo.first_edge, end = info_lo.first_edge + info_lo.edge_count - 2; i < end; ++i) {
        const Triangle &a = indices[e_infos[i].face];
        // The first and the second corner of A that is not lo.
        int p = -1, q = -1;
        for (int j = 0; j < 3; ++j) {
            if (uint32_t(a[j]) == lo)
                continue;
            if (p < 0)
                p = a[j];
            else if (q < 0)
                q = a[j];
        }
        if (q < 0)
            continue;
        for (uint32_t k = info_hi.first_edge, end_hi = info_hi.first_edge + info_hi.edge_count - 2; k < end_hi; ++k) {
            const Triangle &b = indices[e_infos[k].face];
            for (int m = 0; m < 3; ++m) {
                if (b[m] != q)
                    continue;
                int r = b[(m + 1) % 3];
                if (uint32_t(r) == hi)
                    r = b[(m + 2) % 3];
                if (r == p)
                    return true;
                break;
            }
        }
    }
    return false;
}

bool breaks_link(uint32_t lo, uint32_t hi, uint32_t top0, uint32_t top1, const VertexInfo &info_lo, const VertexInfo &info_hi,
                 const EdgeInfos &e_infos, const Indices &indices)
{
    for (uint32_t i = info_lo.first_edge, end = info_lo.first_edge + info_lo.edge_count - 2; i < end; ++i) {
        const EdgeInfo &e = e_infos[i];
        const Triangle &a = indices[e.face];
        for (int step = 1; step < 3; ++step) {
            const int u = a[(e.corner + step) % 3];
            if (uint32_t(u) == top0 || uint32_t(u) == top1 || uint32_t(u) == hi || uint32_t(u) == lo)
                continue;
            for (uint32_t k = info_hi.first_edge, end_hi = info_hi.first_edge + info_hi.edge_count - 2; k < end_hi; ++k) {
                const Triangle &b = indices[e_infos[k].face];
                if (b[0] == u || b[1] == u || b[2] == u)
                    return true;
            }
        }
    }
    return false;
}

bool is_flipped(const Vec3f &p, uint32_t /*t0*/, uint32_t /*t1*/, const VertexInfo &info, const TriangleInfos &t_infos,
                const EdgeInfos &e_infos, const indexed_triangle_set &its)
{
    constexpr float dot_limit = 0.9999999f;
    constexpr float normal_limit = 0.2f;
    auto normalized = [](Vec3f v) {
        const float sq = v.squaredNorm();
        if (sq > 0.f)
            v /= std::sqrt(sq);
        return v;
    };
    for (uint32_t i = info.first_edge, end = info.first_edge + info.edge_count - 2; i < end; ++i) {
        const EdgeInfo &e = e_infos[i];
        const Triangle &t = its.indices[e.face];
        const Vec3f d1 = normalized(its.vertices[size_t(t[(e.corner + 1) % 3])] - p);
        const Vec3f d2 = normalized(its.vertices[size_t(t[(e.corner + 2) % 3])] - p);
        const float dot = d1.dot(d2);
        // Also rejects a dot product that is not a number.
        if (!(dot >= -dot_limit && dot <= dot_limit))
            return true;
        const Vec3f m = normalized(d1.cross(d2));
        if (m.dot(t_infos[e.face].normal) < normal_limit)
            return true;
    }
    return false;
}

void remove_triangle(EdgeInfos &e_infos, VertexInfo &info, uint32_t face)
{
    if (info.edge_count == 0)
        return;
    const uint32_t last = info.first_edge + info.edge_count - 1;
    for (uint32_t i = info.first_edge; i < last; ++i)
        if (e_infos[i].face == face) {
            e_infos[i] = e_infos[last];
            break;
        }
    --info.edge_count;
}

void change_neighbors(EdgeInfos &e_infos, VertexInfos &v_infos, uint32_t t0, uint32_t t1, uint32_t lo, uint32_t hi, uint32_t top0,
                      const Triangle &t1_corners, CopyEdgeInfos &moves, EdgeInfos &moved)
{
    uint32_t top1 = 0;
    for (int j = 0; j < 3; ++j)
        if (uint32_t(t1_corners[j]) != lo && uint32_t(t1_corners[j]) != hi) {
            top1 = uint32_t(t1_corners[j]);
            break;
        }

    VertexInfo &info_lo = v_infos[lo];
    VertexInfo &info_hi = v_infos[hi];
    const uint32_t count_lo_before = info_lo.edge_count;
    remove_triangle(e_infos, v_infos[top0], t0);
    remove_triangle(e_infos, v_infos[top1], t1);
    remove_triangle(e_infos, info_lo, t0);
    remove_triangle(e_infos, info_lo, t1);

    moved.clear();
    if (info_hi.edge_count > 2)
        moved.reserve(info_hi.edge_count - 2);
    for (uint32_t i = info_hi.first_edge, end = info_hi.first_edge + info_hi.edge_count; i < end; ++i)
        if (e_infos[i].face != t0 && e_infos[i].face != t1)
            moved.push_back(e_infos[i]);
    const uint32_t count_hi_before = info_hi.edge_count;
    info_hi.edge_count = 0;

    const int64_t need_signed = int64_t(count_lo_before) + int64_t(count_hi_before) - 4 - int64_t(info_lo.edge_count);
    uint32_t need = uint32_t(std::max<int64_t>(0, need_signed));
    moves.clear();
    moves.reserve(need);

    const uint32_t vertex_count = uint32_t(v_infos.size());
    const uint32_t list_size = uint32_t(e_infos.size());
    uint32_t j = lo + 1;
    uint32_t gap = v_infos[j].first_edge - (info_lo.first_edge + info_lo.edge_count);
    // Shifts slice j right by `need`, moves on to the next slice and returns the
    // free room between the old end of slice j and the next slice.
    auto shift_slice = [&]() {
        VertexInfo &vj = v_infos[j];
        const uint32_t end = vj.first_edge + vj.edge_count;
        vj.first_edge += need;
        ++j;
        return (j < vertex_count ? v_infos[j].first_edge : list_size) - end;
    };
    while (gap < need) {
        moves.push_back(CopyEdgeInfo{ v_infos[j].first_edge, v_infos[j].edge_count, need - gap });
        need -= gap;
        gap = shift_slice();
        while (gap == 0) {
            moves.back().count += v_infos[j].edge_count;
            gap = shift_slice();
        }
    }

    for (auto it = moves.rbegin(); it != moves.rend(); ++it)
        for (uint32_t i = it->count; i-- > 0;)
            e_infos[it->first + i + it->shift] = e_infos[it->first + i];

    for (const EdgeInfo &e : moved)
        e_infos[info_lo.first_edge + info_lo.edge_count++] = e;
}

void compact(const VertexInfos &v_infos, const TriangleInfos &t_infos, const EdgeInfos &e_infos, indexed_triangle_set &its)
{
    uint32_t new_index = 0;
    for (size_t v = 0; v < v_infos.size(); ++v) {
        const VertexInfo &info = v_infos[v];
        if (info.edge_count == 0)
            continue;
        for (uint32_t i = info.first_edge, end = info.first_edge + info.edge_count; i < end; ++i)
            its.indices[e_infos[i].face][e_infos[i].corner] = int(new_index);
        its.vertices[new_index++] = its.vertices[v];
    }
    its.vertices.resize(new_index);

    size_t kept = 0;
    for (size_t f = 0; f < its.indices.size(); ++f)
        if (!t_infos[f].is_deleted())
            its.indices[kept++] = its.indices[f];
    its.indices.resize(kept);
}

} // namespace QuadricEdgeCollapse

namespace {

using namespace QuadricEdgeCollapse;

void check_input(const indexed_triangle_set &its)
{
    // The incidence list holds three 32-bit indexed entries per face.
    if (its.indices.size() > std::numeric_limits<uint32_t>::max() / 3)
        throw InvalidArgument("Mesh decimation: the mesh has too many faces (" + std::to_string(its.indices.size()) + ")");
    const size_t nv = its.vertices.size();
    for (size_t i = 0; i < its.indices.size(); ++i)
        for (int j = 0; j < 3; ++j) {
            const int v = its.indices[i][j];
            if (v < 0 || size_t(v) >= nv)
                throw InvalidArgument("Mesh decimation: face " + std::to_string(i) + " refers to vertex " + std::to_string(v) +
                                      ", but the mesh has " + std::to_string(nv) + " vertices");
            if (!its.vertices[size_t(v)].allFinite())
                throw InvalidArgument("Mesh decimation: vertex " + std::to_string(v) + " of face " + std::to_string(i) +
                                      " has a coordinate that is not a finite number");
        }
}

bool has_distinct_corners(const Triangle &t) { return t[0] != t[1] && t[1] != t[2] && t[2] != t[0]; }

} // namespace

void its_quadric_edge_collapse(indexed_triangle_set &mesh, uint32_t triangle_count, float *max_error, std::function<void()> cancel,
                               std::function<void(int)> status)
{
    if (mesh.indices.size() <= triangle_count)
        return;
    if (max_error != nullptr && !(*max_error > 0.f))
        return;
    check_input(mesh);
    const float limit = max_error != nullptr ? *max_error : std::numeric_limits<float>::max();
    if (!cancel)
        cancel = [] {};
    if (!status)
        status = [](int) {};

    // Work on a copy, so that a cancellation (or any other exception) leaves
    // the caller's mesh as it was. Faces without three distinct corners have
    // no area and would break the incidence bookkeeping: drop them here.
    indexed_triangle_set its;
    its.vertices = mesh.vertices;
    its.indices.reserve(mesh.indices.size());
    std::vector<uint32_t> source_face;
    source_face.reserve(mesh.indices.size());
    for (size_t i = 0; i < mesh.indices.size(); ++i)
        if (has_distinct_corners(mesh.indices[i])) {
            its.indices.push_back(mesh.indices[i]);
            source_face.push_back(uint32_t(i));
        }

    InitResult data = init(its, cancel, status);
    TriangleInfos &t_infos = data.triangle_infos;
    VertexInfos &v_infos = data.vertex_infos;
    EdgeInfos &e_infos = data.edge_infos;
    cancel();
    status(10);

    const size_t n = its.indices.size();
    std::vector<size_t> face_pos(n, 0);
    auto less = [](const Error &a, const Error &b) { return a.value < b.value; };
    auto set_index = [&face_pos](const Error &e, size_t pos) { face_pos[e.face] = pos; };
    MutableSkipHeapPriorityQueue<Error, decltype(less), decltype(set_index), 32, false> queue(less, set_index);
    queue.reserve(n + (n + 31) / 31);
    for (const Error &e : data.errors)
        queue.push(e);
    Errors().swap(data.errors);

    CopyEdgeInfos moves;
    moves.reserve(50);
    EdgeInfos moved;
    moved.reserve(50);
    std::vector<uint32_t> changed;
    changed.reserve(100);

    uint32_t live = uint32_t(n);
    float last_error = 0.f;
    if (live > triangle_count) {
        const uint32_t reduction = live - triangle_count;
        const uint32_t status_interval = std::max<uint32_t>(16, (reduction / 2) / 45);
        uint32_t iteration = 0;
        while (live > triangle_count && !queue.empty()) {
            ++iteration;
            if (iteration % status_interval == 0)
                status(int(std::round(10. + 90. * (1. - double(live - triangle_count) / double(reduction)))));
            if (iteration % 16 == 0)
                cancel();

            const Error top = queue.top();
            if (limit <= top.value)
                break;
            queue.pop();
            const uint32_t ti = top.face;
            TriangleInfo &t_info = t_infos[ti];
            if (t_info.is_deleted() || t_info.best_edge > 2)
                continue;

            const Triangle t = its.indices[ti];
            const uint8_t k = t_info.best_edge;
            const uint32_t va = uint32_t(t[k]);
            const uint32_t vb = uint32_t(t[(k + 1) % 3]);
            const uint32_t lo = std::min(va, vb);
            const uint32_t hi = std::max(va, vb);
            const SymMat q = v_infos[lo].quadric + v_infos[hi].quadric;
            const Vec3f p = calculate_vertex(lo, hi, q, its.vertices);

            bool rejected = true;
            const bool search_lo = v_infos[lo].edge_count < v_infos[hi].edge_count;
            const std::optional<uint32_t> t1_opt = search_lo ? find_triangle_index1(hi, v_infos[lo], ti, e_infos, its.indices)
                                                             : find_triangle_index1(lo, v_infos[hi], ti, e_infos, its.indices);
            if (t1_opt) {
                const uint32_t t1 = *t1_opt;
                VertexInfo &info_lo = v_infos[lo];
                VertexInfo &info_hi = v_infos[hi];
                reorder_edges(e_infos, info_lo, ti, t1);
                reorder_edges(e_infos, info_hi, ti, t1);
                rejected = degenerate(lo, ti, t1, info_hi, e_infos, its.indices);
                if (!rejected && info_lo.edge_count > 2) {
                    const Triangle &t1_corners = its.indices[t1];
                    uint32_t top1 = 0;
                    for (int j = 0; j < 3; ++j)
                        if (uint32_t(t1_corners[j]) != lo && uint32_t(t1_corners[j]) != hi) {
                            top1 = uint32_t(t1_corners[j]);
                            break;
                        }
                    rejected = degenerate(hi, ti, t1, info_lo, e_infos, its.indices) ||
                               (info_hi.edge_count > 2 &&
                                (create_no_volume(lo, hi, ti, t1, info_lo, info_hi, e_infos, its.indices) ||
                                 breaks_link(lo, hi, uint32_t(t[(k + 2) % 3]), top1, info_lo, info_hi, e_infos, its.indices))) ||
                               is_flipped(p, ti, t1, info_lo, t_infos, e_infos, its);
                }
                if (!rejected)
                    rejected = is_flipped(p, ti, t1, info_hi, t_infos, e_infos, its);

                if (!rejected) {
                    changed.clear();
                    changed.reserve(info_lo.edge_count + info_hi.edge_count - 4);
                    for (uint32_t i = info_lo.first_edge, end = info_lo.first_edge + info_lo.edge_count - 2; i < end; ++i)
                        changed.push_back(e_infos[i].face);
                    for (uint32_t i = info_hi.first_edge, end = info_hi.first_edge + info_hi.edge_count - 2; i < end; ++i) {
                        its.indices[e_infos[i].face][e_infos[i].corner] = int(lo);
                        changed.push_back(e_infos[i].face);
                    }
                    info_lo.quadric = q;
                    change_neighbors(e_infos, v_infos, ti, t1, lo, hi, uint32_t(t[(k + 2) % 3]), its.indices[t1], moves, moved);
                    its.vertices[lo] = p;
                    queue.remove(face_pos[t1]);
                    for (uint32_t f : changed) {
                        t_infos[f].normal = create_normal(its.indices[f], its.vertices).cast<float>();
                        uint8_t edge = 0;
                        const Error e = calculate_error(f, its.indices[f], its.vertices, v_infos, edge);
                        t_infos[f].best_edge = edge;
                        queue.remove(face_pos[f]);
                        queue.push(e);
                    }
                    t_info.set_deleted();
                    t_infos[t1].set_deleted();
                    live -= 2;
                    last_error = top.value;
                }
            }

            if (rejected) {
                // Propose the next edge in the order of ascending error (equal
                // errors: higher edge first); after the third, give up on the face.
                const Vec3d e = calculate_3errors(t, its.vertices, v_infos);
                std::array<uint8_t, 3> order{ 2, 1, 0 };
                std::stable_sort(order.begin(), order.end(), [&e](uint8_t a, uint8_t b) { return e[a] < e[b]; });
                Error next{ limit, ti };
                if (t_info.best_edge == order[0]) {
                    t_info.best_edge = order[1];
                    next.value = float(e[order[1]]);
                } else if (t_info.best_edge == order[1]) {
                    t_info.best_edge = order[2];
                    next.value = float(e[order[2]]);
                } else {
                    t_info.best_edge = 3;
                }
                queue.push(next);
            }
        }
    }

    compact(v_infos, t_infos, e_infos, its);

    // Keep the properties of the kept faces aligned with them.
    std::vector<FaceProperty> properties;
    if (!mesh.properties.empty()) {
        properties.reserve(its.indices.size());
        for (size_t f = 0; f < n; ++f)
            if (!t_infos[f].is_deleted())
                properties.push_back(source_face[f] < mesh.properties.size() ? mesh.properties[source_face[f]] : FaceProperty());
    }

    mesh.indices = std::move(its.indices);
    mesh.vertices = std::move(its.vertices);
    mesh.properties = std::move(properties);
    if (max_error != nullptr)
        *max_error = last_error;
}

} // namespace Kerfa
