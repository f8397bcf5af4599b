// The plain 3MF writer checked by an independent reader of the format
// (lib3mf, linked into this test only when installed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format/3mf.hpp"
#include "core/format/ThumbnailData.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/utils/TestTempDir.hpp"

#if __has_include(<Model/COM/NMR_DLLInterfaces.h>)
#include <Model/COM/NMR_DLLInterfaces.h>
#define KERFA_HAVE_LIB3MF 1
#endif

using namespace Kerfa;

#ifdef KERFA_HAVE_LIB3MF
// The peer's ZIP library keeps a few small blocks it never frees; the core
// never uses that library, so its leaks are no finding of ours. The same for
// the process-wide tables of the geometry kernel behind STEP and SVG solids.
extern "C" const char *__lsan_default_suppressions() { return "leak:libzip.so\nleak:libTK\n"; }

namespace {

// Releases one handle of the peer library at the end of a scope.
struct Handle
{
    NMR::PLib3MFBase *p = nullptr;
    ~Handle()
    {
        if (p != nullptr)
            NMR::lib3mf_release(p);
    }
};

// A box of two volumes (the second mirrored and moved) placed twice, and a
// pyramid placed once, scaled.
Model make_model()
{
    Model model;
    ModelObject *box = model.add_object("box", "", TriangleMesh(its_make_cube(10, 20, 30)));
    ModelVolume *knob = box->add_volume(TriangleMesh(its_make_cube(2, 3, 4)));
    knob->set_offset(Vec3d(5, 6, 31));
    knob->set_mirror(Vec3d(-1, 1, 1));
    box->add_instance()->set_offset(Vec3d(10, 0, 0));
    Geometry::Transformation t;
    t.set_rotation(Vec3d(0, 0, 0.5));
    t.set_offset(Vec3d(50, 50, 0));
    box->add_instance()->set_transformation(t);
    ModelObject *pyr = model.add_object("pyramid", "", TriangleMesh(its_make_pyramid(8, 5)));
    Geometry::Transformation s;
    s.set_scaling_factor(Vec3d(2, 1, 1));
    s.set_offset(Vec3d(-20, 5, 0));
    pyr->add_instance()->set_transformation(s);
    return model;
}

// What the writer should put in the mesh of one model object: every
// volume's vertices placed in the object, triangles renumbered, mirrored
// volumes turned right side out.
void expected_mesh(const ModelObject &object, std::vector<Vec3f> &vertices, std::vector<Vec3i32> &triangles)
{
    for (const auto &v : object.volumes) {
        const auto first = int(vertices.size());
        for (const Vec3f &p : v->mesh().its.vertices)
            vertices.push_back((v->get_matrix() * p.cast<double>()).cast<float>());
        const bool flip = v->get_matrix().linear().determinant() < 0;
        for (const Vec3i32 &f : v->mesh().its.indices)
            triangles.emplace_back(first + (flip ? f[2] : f[0]), first + f[1], first + (flip ? f[0] : f[2]));
    }
}

} // namespace

class Plain3mfPeer : public ::testing::TestWithParam<bool>
{};

TEST_P(Plain3mfPeer, IndependentReaderSeesTheSameMeshesAndBuild)
{
    KerfaTest::TempDir dir;
    Model model = make_model();
    const std::string path = dir.file("peer.3mf");
    ThumbnailData thumbnail;
    if (GetParam())
        thumbnail.set(4, 4);
    ASSERT_TRUE(store_3mf(path.c_str(), &model, nullptr, true, &thumbnail));

    Handle peer;
    ASSERT_EQ(NMR::lib3mf_createmodel(&peer.p), 0);
    Handle reader;
    ASSERT_EQ(NMR::lib3mf_model_queryreader(peer.p, "3mf", &reader.p), 0);
    if (NMR::lib3mf_reader_readfromfileutf8(reader.p, path.c_str()) != 0) {
        DWORD code = 0;
        LPCSTR text = nullptr;
        NMR::lib3mf_getlasterror(reader.p, &code, &text);
        FAIL() << "the peer refused the file: " << code << " " << (text ? text : "");
    }

    // Meshes: object 1 (the box) and object 3 (the pyramid).
    const std::pair<DWORD, const ModelObject *> meshes[] = { { 1, model.objects[0].get() }, { 3, model.objects[1].get() } };
    for (const auto &[id, object] : meshes) {
        Handle mesh;
        ASSERT_EQ(NMR::lib3mf_model_getmeshobjectbyid(peer.p, id, &mesh.p), 0) << id;
        std::vector<Vec3f> vertices;
        std::vector<Vec3i32> triangles;
        expected_mesh(*object, vertices, triangles);
        DWORD nv = 0, nt = 0;
        ASSERT_EQ(NMR::lib3mf_meshobject_getvertexcount(mesh.p, &nv), 0);
        ASSERT_EQ(NMR::lib3mf_meshobject_gettrianglecount(mesh.p, &nt), 0);
        ASSERT_EQ(size_t(nv), vertices.size()) << id;
        ASSERT_EQ(size_t(nt), triangles.size()) << id;
        for (DWORD i = 0; i < nv; ++i) {
            NMR::MODELMESHVERTEX v;
            ASSERT_EQ(NMR::lib3mf_meshobject_getvertex(mesh.p, i, &v), 0);
            EXPECT_EQ(Vec3f(v.m_fPosition[0], v.m_fPosition[1], v.m_fPosition[2]), vertices[i]) << id << " vertex " << i;
        }
        for (DWORD i = 0; i < nt; ++i) {
            NMR::MODELMESHTRIANGLE t;
            ASSERT_EQ(NMR::lib3mf_meshobject_gettriangle(mesh.p, i, &t), 0);
            EXPECT_EQ(Vec3i32(int(t.m_nIndices[0]), int(t.m_nIndices[1]), int(t.m_nIndices[2])), triangles[i])
                << id << " triangle " << i;
        }
    }

    // Object 2 is the box's second placement: one component of object 1.
    Handle components;
    ASSERT_EQ(NMR::lib3mf_model_getcomponentsobjectbyid(peer.p, 2, &components.p), 0);
    DWORD count = 0;
    ASSERT_EQ(NMR::lib3mf_componentsobject_getcomponentcount(components.p, &count), 0);
    ASSERT_EQ(count, 1u);
    Handle component;
    ASSERT_EQ(NMR::lib3mf_componentsobject_getcomponent(components.p, 0, &component.p), 0);
    DWORD target = 0;
    ASSERT_EQ(NMR::lib3mf_component_getobjectresourceid(component.p, &target), 0);
    EXPECT_EQ(target, 1u);

    // Build: one item per instance, with its placement.
    const Transform3d expected[] = { model.objects[0]->instances[0]->get_matrix(), model.objects[0]->instances[1]->get_matrix(),
                                     model.objects[1]->instances[0]->get_matrix() };
    Handle items;
    ASSERT_EQ(NMR::lib3mf_model_getbuilditems(peer.p, &items.p), 0);
    size_t n = 0;
    for (;;) {
        BOOL has_next = false;
        ASSERT_EQ(NMR::lib3mf_builditemiterator_movenext(items.p, &has_next), 0);
        if (!has_next)
            break;
        ASSERT_LT(n, 3u);
        Handle item;
        ASSERT_EQ(NMR::lib3mf_builditemiterator_getcurrent(items.p, &item.p), 0);
        DWORD object_id = 0;
        ASSERT_EQ(NMR::lib3mf_builditem_getobjectresourceid(item.p, &object_id), 0);
        EXPECT_EQ(object_id, DWORD(n + 1));
        NMR::MODELTRANSFORM t;
        ASSERT_EQ(NMR::lib3mf_builditem_getobjecttransform(item.p, &t), 0);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(t.m_fFields[r][c], expected[n](r, c), 1e-5) << "item " << n << " (" << r << "," << c << ")";
        ++n;
    }
    EXPECT_EQ(n, 3u);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutThumbnail, Plain3mfPeer, ::testing::Bool());
#else
TEST(Plain3mfPeerMissing, IndependentReaderSeesTheSameMeshesAndBuild)
{
    GTEST_SKIP() << "lib3mf is not installed";
}
#endif
