// Mesh stages that run in parallel give the results of one serial pass, on
// any number of threads. The meshes are large enough to be split into several
// blocks of work, and carry edges shared by three or four facets (ties).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>

#include "core/Exception.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"
#include "core/utils/Parallel.hpp"
#include "core/utils/TestTempDir.hpp"

using namespace Kerfa;

namespace {

// A closed sphere of about 62,000 facets with fins: every 7th facet gets a
// facet on its first edge running the same way, every 11th one running the
// other way, and every 13th facet is repeated.
indexed_triangle_set tangled_sphere()
{
    indexed_triangle_set its = its_make_sphere(20., 2. * M_PI / 250.);
    const size_t n = its.indices.size();
    for (size_t f = 0; f < n; ++f) {
        const Vec3i face = its.indices[f];
        const Vec3f &a = its.vertices[size_t(face[0])], &b = its.vertices[size_t(face[1])];
        if (f % 7 == 0 || f % 11 == 0) {
            its.vertices.push_back(0.5f * (a + b) + Vec3f(0.f, 0.f, 3.f));
            const int v = int(its.vertices.size()) - 1;
            its.indices.push_back(f % 7 == 0 ? Vec3i(face[0], face[1], v) : Vec3i(face[1], face[0], v));
        }
        if (f % 13 == 0)
            its.indices.push_back(face);
    }
    return its;
}

const indexed_triangle_set &tangled()
{
    static const indexed_triangle_set its = tangled_sphere();
    return its;
}

// The edge numbering as one serial pass makes it: edges in order of their
// vertex pair, then facet and edge; each pairs with the first later unpaired
// one running the other way, else with the first later unpaired one.
std::vector<Vec3i> serial_edge_ids(const indexed_triangle_set &its, const std::vector<bool> &mask)
{
    struct Rec
    {
        int low, high, face, edge;
    };
    std::vector<Vec3i> out(its.indices.size(), Vec3i(-1, -1, -1));
    std::vector<Rec> recs;
    for (size_t f = 0; f < its.indices.size(); ++f) {
        if (!mask.empty() && !mask[f])
            continue;
        for (int k = 0; k < 3; ++k) {
            const int a = its.indices[f][k], b = its.indices[f][(k + 1) % 3];
            recs.push_back({ std::min(a, b), std::max(a, b), int(f), a > b ? -(k + 1) : k + 1 });
        }
    }
    std::stable_sort(recs.begin(), recs.end(), [](const Rec &l, const Rec &r) { return std::tie(l.low, l.high) < std::tie(r.low, r.high); });
    int n = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
        if (recs[i].face == -1)
            continue;
        auto same = [&](size_t j) { return recs[j].low == recs[i].low && recs[j].high == recs[i].high; };
        Rec *partner = nullptr;
        for (size_t j = i + 1; j < recs.size() && same(j) && !partner; ++j)
            if (recs[j].face != -1 && (recs[j].edge > 0) != (recs[i].edge > 0))
                partner = &recs[j];
        for (size_t j = i + 1; j < recs.size() && same(j) && !partner; ++j)
            if (recs[j].face != -1)
                partner = &recs[j];
        out[size_t(recs[i].face)][std::abs(recs[i].edge) - 1] = n;
        if (partner) {
            out[size_t(partner->face)][std::abs(partner->edge) - 1] = n;
            partner->face = -1;
        }
        ++n;
    }
    return out;
}

// Record of independent facets from an indexed set.
stl_file record_from(const indexed_triangle_set &its)
{
    stl_file stl;
    stl.stats.facet_count = uint32_t(its.indices.size());
    stl_allocate(&stl);
    for (size_t i = 0; i < its.indices.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            stl.facets[i].vertex[k] = its.vertices[size_t(its.indices[i][k])];
        stl.facets[i].normal = stl_facet_normal(stl.facets[i]);
    }
    stl.stats.min_edge_extent = std::numeric_limits<float>::max();
    stl_get_size(&stl);
    return stl;
}

uint32_t bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u == 0x80000000u ? 0u : u;
}

// Neighbour linking as one pass in facet order makes it: each edge meets the
// first still open edge of another facet with the same end points, links to it
// and closes it; counters are raised link by link.
void serial_exact_links(stl_file &stl)
{
    using Key = std::array<uint32_t, 6>;
    std::map<Key, std::vector<std::pair<int, int>>> open;   // facet, edge code
    for (stl_neighbors &n : stl.neighbors)
        n = stl_neighbors();
    for (uint32_t i = 0; i < stl.stats.facet_count; ++i) {
        for (int j = 0; j < 3; ++j) {
            const stl_vertex &a = stl.facets[i].vertex[j], &b = stl.facets[i].vertex[(j + 1) % 3];
            stl.stats.min_edge_extent = std::min(stl.stats.min_edge_extent, (a - b).cwiseAbs().maxCoeff());
            const bool a_first = std::make_tuple(a.x(), a.y(), a.z()) < std::make_tuple(b.x(), b.y(), b.z());
            const stl_vertex &p = a_first ? a : b, &q = a_first ? b : a;
            const Key key{ bits(p.x()), bits(p.y()), bits(p.z()), bits(q.x()), bits(q.y()), bits(q.z()) };
            const int code = a_first ? j : j + 3;
            std::vector<std::pair<int, int>> &list = open[key];
            auto it = std::find_if(list.begin(), list.end(), [i](const auto &e) { return e.first != int(i); });
            if (it == list.end()) {
                list.emplace_back(int(i), code);
                continue;
            }
            const auto [other, other_code] = *it;
            list.erase(it);
            const bool same_way = (code < 3) == (other_code < 3);
            stl_neighbors &na = stl.neighbors[i], &nb = stl.neighbors[size_t(other)];
            na.facet[code % 3] = other;
            na.opposite_vertex[code % 3] = int8_t((other_code + 2) % 3 + (same_way ? 3 : 0));
            nb.facet[other_code % 3] = int(i);
            nb.opposite_vertex[other_code % 3] = int8_t((code + 2) % 3 + (same_way ? 3 : 0));
            stl.stats.linked_edges += 2;
            for (const stl_neighbors *n : { &na, &nb }) {
                const int c = n->num_neighbors();
                (c == 1 ? stl.stats.facets_linked_1 : c == 2 ? stl.stats.facets_linked_2 : stl.stats.facets_linked_3) += 1;
            }
        }
    }
}

void expect_same_links(const stl_file &a, const stl_file &b)
{
    ASSERT_EQ(a.neighbors.size(), b.neighbors.size());
    for (size_t i = 0; i < a.neighbors.size(); ++i)
        for (int j = 0; j < 3; ++j) {
            ASSERT_EQ(a.neighbors[i].facet[j], b.neighbors[i].facet[j]) << "facet " << i << " edge " << j;
            ASSERT_EQ(a.neighbors[i].opposite_vertex[j], b.neighbors[i].opposite_vertex[j]) << "facet " << i << " edge " << j;
        }
    EXPECT_EQ(a.stats.linked_edges, b.stats.linked_edges);
    EXPECT_EQ(a.stats.facets_linked_1, b.stats.facets_linked_1);
    EXPECT_EQ(a.stats.facets_linked_2, b.stats.facets_linked_2);
    EXPECT_EQ(a.stats.facets_linked_3, b.stats.facets_linked_3);
    EXPECT_EQ(a.stats.min_edge_extent, b.stats.min_edge_extent);
}

const int thread_counts[] = { 1, 2, 8 };

} // namespace

TEST(MeshThreads, FaceEdgeIdsMatchTheSerialNumbering)
{
    const indexed_triangle_set &its = tangled();
    std::vector<bool> mask(its.indices.size());
    for (size_t f = 0; f < mask.size(); ++f)
        mask[f] = f % 3 != 1;
    const std::vector<Vec3i> expected = serial_edge_ids(its, {});
    const std::vector<Vec3i> expected_masked = serial_edge_ids(its, mask);
    // Facets naming vertices past the end of the list are numbered all the same.
    indexed_triangle_set loose = its;
    loose.vertices.resize(its.vertices.size() / 2);
    const std::vector<Vec3i> expected_loose = serial_edge_ids(loose, {});
    for (int threads : thread_counts) {
        SCOPED_TRACE(threads);
        run_with_threads(threads, [&] {
            EXPECT_EQ(its_face_edge_ids(its), expected);
            EXPECT_EQ(its_face_edge_ids(its, mask), expected_masked);
            EXPECT_EQ(its_face_edge_ids(loose), expected_loose);
        });
    }
}

TEST(MeshThreads, ExactLinksMatchTheSerialRuleWithTies)
{
    stl_file reference = record_from(tangled());
    serial_exact_links(reference);
    // Edges of three or four facets leave some facet edges open.
    ASSERT_LT(uint32_t(reference.stats.facets_linked_3), reference.stats.facet_count);
    ASSERT_GT(reference.stats.facets_linked_3, 0);
    for (int threads : thread_counts) {
        SCOPED_TRACE(threads);
        stl_file stl = record_from(tangled());
        run_with_threads(threads, [&] { stl_check_facets_exact(&stl); });
        expect_same_links(stl, reference);
    }
}

TEST(MeshThreads, FaceNeighborsMatchTheSerialTable)
{
    // Fins and repeated facets put three or four facets on some edges: which
    // two of them pair is decided by the serial order.
    const indexed_triangle_set &its = tangled();
    const std::vector<Vec3i> expected = create_face_neighbors_index(ex_seq, its);
    EXPECT_GT(its_num_open_edges(expected), 0u);
    for (int threads : thread_counts) {
        SCOPED_TRACE(threads);
        run_with_threads(threads, [&] { EXPECT_EQ(create_face_neighbors_index(ex_tbb, its), expected); });
    }
}

TEST(MeshThreads, SliceContoursAndGivenEdgeIds)
{
    const indexed_triangle_set sphere = its_make_sphere(20., 2. * M_PI / 250.);
    std::vector<float> zs;
    for (float z = -19.9f; z < 20.f; z += 0.5f)
        zs.push_back(z);
    std::vector<Polygons> reference;
    run_with_threads(1, [&] { reference = slice_mesh(sphere, zs, MeshSlicingParams()); });
    size_t loops = 0;
    for (const Polygons &layer : reference)
        loops += layer.size();
    EXPECT_EQ(loops, zs.size());
    const std::vector<Vec3i> ids = its_face_edge_ids(sphere);
    for (int threads : thread_counts) {
        SCOPED_TRACE(threads);
        run_with_threads(threads, [&] {
            EXPECT_EQ(slice_mesh(sphere, zs, MeshSlicingParams()), reference);
            EXPECT_EQ(slice_mesh(sphere, ids, zs, MeshSlicingParams()), reference);
        });
    }
    const std::vector<ExPolygons> regions = slice_mesh_ex(sphere, zs, MeshSlicingParamsEx());
    EXPECT_EQ(slice_mesh_ex(sphere, ids, zs, MeshSlicingParamsEx()), regions);
    const std::vector<Vec3i> short_ids(ids.begin(), ids.end() - 1);
    EXPECT_THROW(slice_mesh(sphere, short_ids, zs, MeshSlicingParams()), InvalidArgument);
    EXPECT_THROW(slice_mesh_ex(sphere, short_ids, zs, MeshSlicingParamsEx()), InvalidArgument);
}

TEST(MeshThreads, LoadedMeshesAreTheSameOnAnyThreadCount)
{
    KerfaTest::TempDir dir;
    const std::string path = dir.file("tangled.stl");
    const indexed_triangle_set &its = tangled();
    ASSERT_TRUE(its_write_stl_binary(path.c_str(), "t", its.indices, its.vertices));
    for (bool repair : { true, false }) {
        SCOPED_TRACE(repair);
        TriangleMesh reference;
        run_with_threads(1, [&] { ASSERT_TRUE(reference.ReadSTLFile(path.c_str(), repair)); });
        for (int threads : { 2, 8 }) {
            SCOPED_TRACE(threads);
            TriangleMesh mesh;
            run_with_threads(threads, [&] { ASSERT_TRUE(mesh.ReadSTLFile(path.c_str(), repair)); });
            EXPECT_EQ(mesh.its.vertices, reference.its.vertices);
            EXPECT_EQ(mesh.its.indices, reference.its.indices);
            const TriangleMeshStats &a = mesh.stats(), &b = reference.stats();
            EXPECT_EQ(a.number_of_facets, b.number_of_facets);
            EXPECT_EQ(a.volume, b.volume);
            EXPECT_EQ(a.number_of_parts, b.number_of_parts);
            EXPECT_EQ(a.open_edges, b.open_edges);
            EXPECT_EQ(a.repaired_errors.edges_fixed, b.repaired_errors.edges_fixed);
            EXPECT_EQ(a.repaired_errors.facets_removed, b.repaired_errors.facets_removed);
            EXPECT_EQ(a.repaired_errors.backwards_edges, b.repaired_errors.backwards_edges);
            EXPECT_EQ(a.repaired_errors.facets_reversed, b.repaired_errors.facets_reversed);
        }
    }
}

TEST(MeshThreads, LoadingWithoutRepairWeldsEqualCorners)
{
    // Facets over several read blocks: every corner keeps its place and equal
    // corners become one vertex, in the order of their first use.
    KerfaTest::TempDir dir;
    const std::string path = dir.file("sphere.stl");
    const indexed_triangle_set sphere = its_make_sphere(20., 2. * M_PI / 200.);
    ASSERT_TRUE(its_write_stl_binary(path.c_str(), "s", sphere.indices, sphere.vertices));
    TriangleMesh mesh;
    ASSERT_TRUE(mesh.ReadSTLFile(path.c_str(), false));
    ASSERT_EQ(mesh.its.indices.size(), sphere.indices.size());
    EXPECT_EQ(mesh.its.vertices.size(), sphere.vertices.size());
    int next = 0;
    for (size_t f = 0; f < sphere.indices.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int v = mesh.its.indices[f][k];
            ASSERT_EQ(mesh.its.vertices[size_t(v)], sphere.vertices[size_t(sphere.indices[f][k])]) << f;
            ASSERT_LE(v, next);
            next = std::max(next, v + 1);
        }
    EXPECT_EQ(mesh.stats().open_edges, 0);
    EXPECT_EQ(mesh.stats().number_of_parts, 1);
}

// Lines of every height as a plain loop over the facets makes them, heights
// through vertices included (facets touching such a plane at a corner only
// give no line, leaving gaps in the first counts).
TEST(MeshThreads, SliceLinesComeInFacetOrderPerHeight)
{
    const indexed_triangle_set &its = tangled();
    std::vector<float> zs;
    for (float z = -19.95f; z < 20.f; z += 0.37f)
        zs.push_back(z);
    for (size_t i = 0; i < its.vertices.size(); i += 997)
        zs.push_back(its.vertices[i].z());
    zs.push_back(zs.back());   // a repeated height
    std::sort(zs.begin(), zs.end());
    const std::vector<Vec3f> vertices = transform_mesh_vertices_for_slicing(its, Transform3d::Identity());
    const std::vector<Vec3i> ids = its_face_edge_ids(its);

    std::vector<std::vector<IntersectionLine>> expected(zs.size());
    size_t corner_only = 0;
    for (size_t k = 0; k < zs.size(); ++k)
        for (size_t f = 0; f < its.indices.size(); ++f) {
            const Vec3i &face = its.indices[f];
            const Vec3f v[3] = { vertices[size_t(face[0])], vertices[size_t(face[1])], vertices[size_t(face[2])] };
            const float lo = std::min({ v[0].z(), v[1].z(), v[2].z() }), hi = std::max({ v[0].z(), v[1].z(), v[2].z() });
            if (lo == hi || zs[k] < lo || zs[k] > hi)
                continue;
            const int lowest = v[1].z() == lo ? 1 : v[2].z() == lo ? 2 : 0;
            IntersectionLine line;
            if (slice_facet(zs[k], v, face, ids[f], lowest, line) == FacetZirevOesult::SliceLine)
                expected[k].push_back(line);
            else
                ++corner_only;
        }
    ASSERT_GT(corner_only, 0u);

    auto same = [](const IntersectionLine &a, const IntersectionLine &b) {
        return a.a == b.a && a.b == b.b && a.a_vertex_id == b.a_vertex_id && a.b_vertex_id == b.b_vertex_id &&
               a.a_edge_id == b.a_edge_id && a.b_edge_id == b.b_edge_id && a.kind == b.kind && a.flags == b.flags;
    };
    for (int threads : thread_counts) {
        SCOPED_TRACE(threads);
        std::vector<std::vector<IntersectionLine>> got;
        run_with_threads(threads, [&] {
            got = slice_make_lines(vertices, [](const Vec3f &v) { return v; }, its.indices, ids, zs, [] {});
        });
        ASSERT_EQ(got.size(), expected.size());
        for (size_t k = 0; k < zs.size(); ++k) {
            ASSERT_EQ(got[k].size(), expected[k].size()) << "height " << k;
            for (size_t i = 0; i < got[k].size(); ++i)
                ASSERT_TRUE(same(got[k][i], expected[k][i])) << "height " << k << " line " << i;
        }
    }
    EXPECT_TRUE(slice_make_lines(vertices, [](const Vec3f &v) { return v; }, its.indices, ids, {}, [] {}).empty());
}

namespace {

// One ASCII facet from nine number spellings.
std::string ascii_facet(const std::array<const char *, 9> &c)
{
    std::string out = "facet normal 0 0 0\nouter loop\n";
    for (int v = 0; v < 3; ++v)
        out += std::string("vertex ") + c[size_t(3 * v)] + " " + c[size_t(3 * v + 1)] + " " + c[size_t(3 * v + 2)] + "\n";
    return out + "endloop\nendfacet\n";
}

// A closed tetrahedron with corners 0 = (0,0,0), 1 = (s,0,0), 2 = (0,s,0),
// 3 = (0,0,s); `spell` gives the text of one coordinate of one facet.
std::string tetrahedron(const std::function<const char *(int facet, int corner, int axis, const char *plain)> &spell)
{
    static const char *corners[4][3] = { { "0", "0", "0" }, { "0.1", "0", "0" }, { "0", "0.1", "0" }, { "0", "0", "0.1" } };
    static const int faces[4][3] = { { 0, 2, 1 }, { 0, 1, 3 }, { 0, 3, 2 }, { 1, 2, 3 } };
    std::string out;
    for (int f = 0; f < 4; ++f) {
        std::array<const char *, 9> c;
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                c[size_t(3 * k + a)] = spell(f, k, a, corners[faces[f][k]][a]);
        out += ascii_facet(c);
    }
    return out;
}

const char *as_is(int, int, int, const char *plain)
{
    return plain;
}

// Volume as one plain pass over the facets sums it.
float plain_volume(const indexed_triangle_set &its)
{
    if (its.indices.empty())
        return 0.f;
    const Vec3f p = its.vertices.front();
    float sum = 0.f;
    for (const Vec3i &face : its.indices) {
        const Vec3f &a = its.vertices[size_t(face[0])], &b = its.vertices[size_t(face[1])], &c = its.vertices[size_t(face[2])];
        const Vec3f n = (b - a).cross(c - a);
        const float len = n.norm();
        const Vec3f u = len * len > 0.f ? Vec3f(n / len) : n;
        sum += (len * 0.5f * (a - p).dot(u)) / 3.f;
    }
    return sum;
}

// The exact check as plain passes make it: degenerate facets dropped by moving
// the last one into their slot, then the serial linking rule.
void plain_exact_check(stl_file &stl)
{
    for (uint32_t i = 0; i < stl.stats.facet_count;) {
        const stl_facet &f = stl.facets[i];
        if (f.vertex[0] == f.vertex[1] || f.vertex[1] == f.vertex[2] || f.vertex[0] == f.vertex[2]) {
            stl.facets[i] = stl.facets.back();
            stl.facets.pop_back();
            stl.neighbors.pop_back();
            --stl.stats.facet_count;
        } else
            ++i;
    }
    stl.stats.min_edge_extent = std::numeric_limits<float>::max();
    serial_exact_links(stl);
}

// Corners welded as the plain pass makes it: three vertices per facet, then
// equal ones merged in order of first use.
indexed_triangle_set plain_weld(const stl_file &stl)
{
    indexed_triangle_set its;
    for (uint32_t i = 0; i < stl.stats.facet_count; ++i) {
        for (int k = 0; k < 3; ++k)
            its.vertices.push_back(stl.facets[i].vertex[k]);
        its.indices.emplace_back(int(3 * i), int(3 * i + 1), int(3 * i + 2));
    }
    its_merge_vertices(its, true);
    return its;
}

} // namespace

// Loading with repair and without, checked stage by stage against plain
// serial passes on files whose corners only match in tricky ways.
TEST(MeshThreads, TrickyFilesLoadAsThePlainPassesMakeThem)
{
    const std::string closed = tetrahedron(as_is);
    const std::vector<std::pair<const char *, std::string>> cases = {
        { "one facet", ascii_facet({ "0", "0", "0", "1", "0", "0", "0", "1", "0" }) },
        { "closed", closed },
        { "duplicate facets", closed + ascii_facet({ "0", "0", "0", "0.1", "0", "0", "0", "0", "0.1" }) +
                                  ascii_facet({ "0", "0", "0", "0.1", "0", "0", "0", "0", "0.1" }) +
                                  ascii_facet({ "0", "0", "0", "0", "0", "0.1", "0.1", "0", "0" }) },
        { "degenerate facets", ascii_facet({ "0", "0", "0", "0", "0", "0", "0.1", "0", "0" }) + closed +
                                   ascii_facet({ "5", "5", "5", "5", "5", "5", "5", "5", "5" }) +
                                   ascii_facet({ "0.1", "0", "0", "0", "0.1", "0", "0.1", "0", "0" }) },
        { "signed zeros", tetrahedron([](int f, int, int a, const char *plain) { return (f + a) % 2 && std::string(plain) == "0" ? "-0" : plain; }) },
        { "non-finite corners", ascii_facet({ "nan", "0", "0", "1", "0", "0", "0", "1", "0" }) + closed +
                                    ascii_facet({ "0", "0", "inf", "0.1", "0", "0", "0", "0", "0.1" }) },
        { "equal after rounding", tetrahedron([](int f, int, int, const char *plain) {
              if (std::string(plain) != "0.1")
                  return plain;
              return f == 1 ? "0.1000000001" : f == 2 ? "1e-1" : f == 3 ? "0.09999999999" : plain;
          }) },
        { "no facets", std::string() },
    };
    KerfaTest::TempDir dir;
    for (const auto &[name, facets] : cases) {
        SCOPED_TRACE(name);
        const std::string path = dir.file("case.stl");
        {
            // A long name line: shorter files are refused as empty.
            std::ofstream out(path, std::ios::binary);
            out << "solid " << std::string(300, 'n') << "\n" << facets << "endsolid\n";
        }
        stl_file read;
        ASSERT_TRUE(stl_open(&read, path.c_str()));
        stl_file reference = read;
        plain_exact_check(reference);
        for (bool repair : { true, false }) {
            SCOPED_TRACE(repair);
            TriangleMesh first;
            for (int threads : thread_counts) {
                SCOPED_TRACE(threads);
                run_with_threads(threads, [&] {
                    stl_file stl = read;
                    stl.stats.min_edge_extent = std::numeric_limits<float>::max();
                    stl_check_facets_exact(&stl);
                    expect_same_links(stl, reference);

                    TriangleMesh mesh;
                    ASSERT_TRUE(mesh.ReadSTLFile(path.c_str(), repair));
                    const std::vector<Vec3i> table = create_face_neighbors_index(ex_seq, mesh.its);
                    EXPECT_EQ(create_face_neighbors_index(ex_tbb, mesh.its), table);
                    EXPECT_EQ(mesh.stats().volume, plain_volume(mesh.its));
                    EXPECT_EQ(size_t(mesh.stats().open_edges), its_num_open_edges(table));
                    EXPECT_EQ(size_t(mesh.stats().number_of_parts), its_number_of_patches(mesh.its, table));
                    for (const Vec3f &v : mesh.its.vertices)
                        EXPECT_TRUE(v.allFinite());
                    if (!repair) {
                        const indexed_triangle_set welded = plain_weld(read);
                        EXPECT_EQ(mesh.its.vertices, welded.vertices);
                        EXPECT_EQ(mesh.its.indices, welded.indices);
                    }
                    if (threads == thread_counts[0]) {
                        first = mesh;
                    } else {
                        EXPECT_EQ(mesh.its.vertices, first.its.vertices);
                        EXPECT_EQ(mesh.its.indices, first.its.indices);
                    }
                });
            }
        }
    }
}

TEST(MeshThreads, WeldingWithoutRepairMatchesThePlainMerge)
{
    // Fins, repeated facets and corners at -0 and +0 over several blocks of
    // work: the same vertices, in the same order, as the plain merge.
    indexed_triangle_set its = tangled();
    for (size_t v = 0; v < its.vertices.size(); v += 5)
        for (int a = 0; a < 3; ++a)
            if (std::abs(its.vertices[v][a]) < 1e-3f)
                its.vertices[v][a] = 0.f;
    its.vertices.push_back(Vec3f(-0.f, 0.f, -0.f));
    its.vertices.push_back(Vec3f(0.f, -0.f, 0.f));
    const int n = int(its.vertices.size());
    its.indices.emplace_back(n - 2, 0, 1);
    its.indices.emplace_back(2, n - 1, 3);
    KerfaTest::TempDir dir;
    const std::string path = dir.file("tangled.stl");
    ASSERT_TRUE(its_write_stl_binary(path.c_str(), "t", its.indices, its.vertices));
    stl_file read;
    ASSERT_TRUE(stl_open(&read, path.c_str()));
    const indexed_triangle_set welded = plain_weld(read);
    for (int threads : thread_counts) {
        SCOPED_TRACE(threads);
        run_with_threads(threads, [&] {
            TriangleMesh mesh;
            ASSERT_TRUE(mesh.ReadSTLFile(path.c_str(), false));
            EXPECT_EQ(mesh.its.vertices, welded.vertices);
            EXPECT_EQ(mesh.its.indices, welded.indices);
        });
    }
}
