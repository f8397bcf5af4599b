// Our project archives read by an independent reader of the 3MF format
// (lib3mf, linked into this test only when installed): meshes, the objects'
// components and the build agree with the scene written.
#include <gtest/gtest.h>

#include <set>

#include "ProjectTestUtil.hpp"
#include "core/utils/TestTempDir.hpp"

#if __has_include(<Model/COM/NMR_DLLInterfaces.h>)
#include <Model/COM/NMR_DLLInterfaces.h>
#define KERFA_HAVE_LIB3MF 1
#endif

using namespace Kerfa;
using namespace KerfaTest;

#ifdef KERFA_HAVE_LIB3MF
namespace {

struct Handle
{
    NMR::PLib3MFBase *p = nullptr;
    ~Handle()
    {
        if (p != nullptr)
            NMR::lib3mf_release(p);
    }
};

void expect_transform(const NMR::MODELTRANSFORM &t, const Transform3d &m, const std::string &what)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(t.m_fFields[r][c], m(r, c), 1e-5) << what << " (" << r << "," << c << ")";
}

class ProjectPeer : public ::testing::TestWithParam<SaveStrategy>
{};

} // namespace

TEST_P(ProjectPeer, IndependentReaderSeesMeshesComponentsAndBuild)
{
    TempDir dir;
    Model model = make_project_model();
    const std::string path = dir.file("peer.3mf");
    const StoreResult stored = store(model, path, GetParam());
    ASSERT_TRUE(stored.ok) << stored.all();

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

    // The peer numbers resources its own way: assemblies are matched in file
    // order, meshes through the components that name them.
    std::vector<DWORD> meshes, assemblies;
    {
        Handle objects;
        ASSERT_EQ(NMR::lib3mf_model_getobjects(peer.p, &objects.p), 0);
        for (;;) {
            BOOL has_next = false;
            ASSERT_EQ(NMR::lib3mf_resourceiterator_movenext(objects.p, &has_next), 0);
            if (!has_next)
                break;
            Handle resource;
            ASSERT_EQ(NMR::lib3mf_resourceiterator_getcurrent(objects.p, &resource.p), 0);
            DWORD rid = 0;
            ASSERT_EQ(NMR::lib3mf_resource_getresourceid(resource.p, &rid), 0);
            BOOL is_mesh = false;
            ASSERT_EQ(NMR::lib3mf_object_ismeshobject(resource.p, &is_mesh), 0);
            (is_mesh ? meshes : assemblies).push_back(rid);
        }
    }
    // A mesh shared under ShareMesh is written once.
    std::set<const TriangleMesh *> distinct;
    size_t parts = 0;
    for (const auto &object : model.objects)
        for (const auto &volume : object->volumes) {
            distinct.insert(volume->mesh_ptr().get());
            ++parts;
        }
    ASSERT_EQ(meshes.size(), has_flag(GetParam(), SaveStrategy::ShareMesh) ? distinct.size() : parts);
    ASSERT_EQ(assemblies.size(), model.objects.size());

    std::vector<std::pair<DWORD, Transform3d>> build;
    for (size_t o = 0; o < model.objects.size(); ++o) {
        const ModelObject &object = *model.objects[o];
        SCOPED_TRACE(object.name);
        Handle components;
        ASSERT_EQ(NMR::lib3mf_model_getcomponentsobjectbyid(peer.p, assemblies[o], &components.p), 0);
        ASSERT_NE(components.p, nullptr);
        DWORD count = 0;
        ASSERT_EQ(NMR::lib3mf_componentsobject_getcomponentcount(components.p, &count), 0);
        ASSERT_EQ(size_t(count), object.volumes.size());
        for (DWORD c = 0; c < count; ++c) {
            const ModelVolume &volume = *object.volumes[c];
            SCOPED_TRACE(volume.name);
            Handle component;
            ASSERT_EQ(NMR::lib3mf_componentsobject_getcomponent(components.p, c, &component.p), 0);
            NMR::MODELTRANSFORM t;
            ASSERT_EQ(NMR::lib3mf_component_gettransform(component.p, &t), 0);
            expect_transform(t, volume.get_matrix(), "component");
            DWORD target = 0;
            ASSERT_EQ(NMR::lib3mf_component_getobjectresourceid(component.p, &target), 0);
            Handle mesh;
            ASSERT_EQ(NMR::lib3mf_model_getmeshobjectbyid(peer.p, target, &mesh.p), 0) << target;
            ASSERT_NE(mesh.p, nullptr);
            DWORD nv = 0, nt = 0;
            ASSERT_EQ(NMR::lib3mf_meshobject_getvertexcount(mesh.p, &nv), 0);
            ASSERT_EQ(NMR::lib3mf_meshobject_gettrianglecount(mesh.p, &nt), 0);
            const indexed_triangle_set &its = volume.mesh().its;
            ASSERT_EQ(size_t(nv), its.vertices.size());
            ASSERT_EQ(size_t(nt), its.indices.size());
            for (DWORD i = 0; i < nv; ++i) {
                NMR::MODELMESHVERTEX v;
                ASSERT_EQ(NMR::lib3mf_meshobject_getvertex(mesh.p, i, &v), 0);
                EXPECT_EQ(Vec3f(v.m_fPosition[0], v.m_fPosition[1], v.m_fPosition[2]), its.vertices[i]) << i;
            }
            for (DWORD i = 0; i < nt; ++i) {
                NMR::MODELMESHTRIANGLE tri;
                ASSERT_EQ(NMR::lib3mf_meshobject_gettriangle(mesh.p, i, &tri), 0);
                EXPECT_EQ(Vec3i32(int(tri.m_nIndices[0]), int(tri.m_nIndices[1]), int(tri.m_nIndices[2])), its.indices[i])
                    << i;
            }
        }
        for (const auto &instance : object.instances)
            build.emplace_back(assemblies[o], instance->get_matrix());
    }

    Handle items;
    ASSERT_EQ(NMR::lib3mf_model_getbuilditems(peer.p, &items.p), 0);
    size_t n = 0;
    for (;; ++n) {
        BOOL has_next = false;
        ASSERT_EQ(NMR::lib3mf_builditemiterator_movenext(items.p, &has_next), 0);
        if (!has_next)
            break;
        ASSERT_LT(n, build.size());
        Handle item;
        ASSERT_EQ(NMR::lib3mf_builditemiterator_getcurrent(items.p, &item.p), 0);
        DWORD object_id = 0;
        ASSERT_EQ(NMR::lib3mf_builditem_getobjectresourceid(item.p, &object_id), 0);
        EXPECT_EQ(object_id, build[n].first);
        NMR::MODELTRANSFORM t;
        ASSERT_EQ(NMR::lib3mf_builditem_getobjecttransform(item.p, &t), 0);
        expect_transform(t, build[n].second, "item " + std::to_string(n));
    }
    EXPECT_EQ(n, build.size());
}

INSTANTIATE_TEST_SUITE_P(Strategies, ProjectPeer,
                         ::testing::Values(SaveStrategy::Zip64, SaveStrategy::Zip64 | SaveStrategy::ProductionExt,
                                           SaveStrategy::Zip64 | SaveStrategy::ProductionExt | SaveStrategy::SplitModel,
                                           SaveStrategy::Zip64 | SaveStrategy::ProductionExt | SaveStrategy::SplitModel |
                                               SaveStrategy::ShareMesh));
#else
TEST(ProjectPeerMissing, IndependentReaderSeesMeshesComponentsAndBuild)
{
    GTEST_SKIP() << "lib3mf is not installed";
}
#endif
