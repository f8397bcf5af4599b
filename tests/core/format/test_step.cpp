// The STEP reader on files written here with OpenCASCADE's own writer: named
// parts, compounds, assemblies with a part placed twice, unnamed labels,
// shells only; progress, cancellation, bad files and the UTF-8 test.

#include "core/utils/TestTempDir.hpp"

#include "core/Exception.hpp"
#include "core/format/STEP.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/utils/Parallel.hpp"

#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace Kerfa;
using KerfaTest::TempDir;

namespace {

// A fresh XDE document written out as STEP by the caller's filling.
class StepFile
{
public:
    StepFile()
    {
        m_app = XCAFApp_Application::GetApplication();
        m_app->NewDocument(TCollection_ExtendedString("MDTV-XCAF"), m_doc);
        m_tool = XCAFDoc_DocumentTool::ShapeTool(m_doc->Main());
    }
    ~StepFile() { m_app->Close(m_doc); }

    TDF_Label add(const TopoDS_Shape &shape, const char *name)
    {
        TDF_Label label = m_tool->AddShape(shape, false);
        if (name != nullptr)
            TDataStd_Name::Set(label, TCollection_ExtendedString(name, true));
        return label;
    }
    TDF_Label assembly(const char *name)
    {
        TDF_Label label = m_tool->NewShape();
        if (name != nullptr)
            TDataStd_Name::Set(label, TCollection_ExtendedString(name, true));
        return label;
    }
    void place(const TDF_Label &assembly, const TDF_Label &part, double dx)
    {
        gp_Trsf t;
        t.SetTranslation(gp_Vec(dx, 0, 0));
        m_tool->AddComponent(assembly, part, TopLoc_Location(t));
        m_tool->UpdateAssemblies();
    }
    void write(const std::string &path)
    {
        STEPCAFControl_Writer writer;
        writer.SetNameMode(true);
        ASSERT_TRUE(writer.Transfer(m_doc, STEPControl_AsIs));
        ASSERT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
    }
    Handle(XCAFDoc_ShapeTool) tool() const { return m_tool; }

private:
    Handle(XCAFApp_Application) m_app;
    Handle(TDocStd_Document) m_doc;
    Handle(XCAFDoc_ShapeTool) m_tool;
};

TopoDS_Shape box(double x, double size = 10.)
{
    return BRepPrimAPI_MakeBox(gp_Pnt(x, 0, 0), size, size, size).Shape();
}

struct Loaded
{
    Model model;
    bool ok = false;
    bool cancel = false;
    std::vector<std::array<int, 4>> progress;
    int utf8_calls = 0;
};

void load(const std::string &path, Loaded &out, int cancel_at_stage = -1)
{
    out.ok = load_step(path.c_str(), &out.model, out.cancel,
                       [&](int stage, int current, int total, bool &cancel) {
                           out.progress.push_back({ stage, current, total, 0 });
                           cancel = stage == cancel_at_stage;
                       },
                       [&](bool utf8) { out.utf8_calls += utf8 ? 0 : 1; });
}

std::vector<std::string> volume_names(const ModelObject &object)
{
    std::vector<std::string> names;
    for (const auto &v : object.volumes)
        names.push_back(v->name);
    return names;
}

} // namespace

TEST(StepImport, NamedPartsCompoundsAndAPartPlacedTwice)
{
    TempDir dir;
    {
        StepFile f;
        f.add(box(0), "Cube");
        TopoDS_Compound compound;
        BRep_Builder builder;
        builder.MakeCompound(compound);
        for (int i = 0; i < 3; ++i)
            builder.Add(compound, box(20. * (i + 1), 5.));
        f.add(compound, "Trio");
        f.write(dir.file("parts.step"));
    }
    Loaded l;
    load(dir.file("parts.step"), l);
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.model.objects.size(), 1u);
    const ModelObject &object = *l.model.objects.front();
    EXPECT_EQ(object.name, "parts.step");
    EXPECT_EQ(object.input_file, dir.file("parts.step"));
    EXPECT_EQ(volume_names(object),
              (std::vector<std::string>{ "Cube", "Trio-SOLID-1", "Trio-SOLID-2", "Trio-SOLID-3" }));
    // Closed meshes of the right size and place.
    const ModelVolume &cube = *object.volumes[0];
    EXPECT_NEAR(its_volume(cube.mesh().its), 1000., 1e-3);
    EXPECT_EQ(cube.mesh().stats().open_edges, 0);
    EXPECT_EQ(cube.source.input_file, dir.file("parts.step"));
    EXPECT_EQ(cube.source.volume_index, 0);
    EXPECT_NEAR(its_volume(object.volumes[3]->mesh().its), 125., 1e-3);
    EXPECT_EQ(l.utf8_calls, 0);

    // A part placed twice in an unnamed assembly: two volumes named after the
    // part, each at its placement; the assembly takes the counter's "1".
    {
        StepFile f;
        TDF_Label part = f.add(box(0), "Leg");
        TDF_Label top  = f.assembly(nullptr);
        f.place(top, part, 0.);
        f.place(top, part, 30.);
        f.write(dir.file("assembly.stp"));
    }
    Loaded a;
    load(dir.file("assembly.stp"), a);
    ASSERT_TRUE(a.ok);
    const ModelObject &legs = *a.model.objects.front();
    ASSERT_EQ(volume_names(legs), (std::vector<std::string>{ "Leg", "Leg" }));
    // Volumes keep their meshes centred; the placement is in their transformation.
    const BoundingBoxf3 first  = legs.volumes[0]->mesh().transformed_bounding_box(legs.volumes[0]->get_matrix());
    const BoundingBoxf3 second = legs.volumes[1]->mesh().transformed_bounding_box(legs.volumes[1]->get_matrix());
    EXPECT_NEAR(second.min.x() - first.min.x(), 30., 1e-6);
}

TEST(StepImport, ProgressCancellationAndEqualMeshesOnAnyThreadCount)
{
    TempDir dir;
    {
        StepFile f;
        for (int i = 0; i < 4; ++i)
            f.add(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(20. * i, 0, 0), gp_Dir(0, 0, 1)), 4., 6.).Shape(),
                  ("Pin" + std::to_string(i)).c_str());
        f.write(dir.file("pins.step"));
    }
    Loaded l;
    load(dir.file("pins.step"), l);
    ASSERT_TRUE(l.ok);
    // Stage 1 at every (n + 1) / 5 + 1 = 2nd free shape of 4, total 5; stage 2
    // at every 4 / 5 + 1 = 1st record of 4.
    const std::vector<std::array<int, 4>> expected = { { 0, 0, 1, 0 }, { 1, 2, 5, 0 }, { 1, 4, 5, 0 }, { 2, 0, 4, 0 },
                                                        { 2, 1, 4, 0 }, { 2, 2, 4, 0 }, { 2, 3, 4, 0 } };
    EXPECT_EQ(l.progress, expected);

    for (int stage : { 0, 1, 2 }) {
        SCOPED_TRACE(stage);
        Loaded c;
        c.model.add_object()->name = "kept";
        load(dir.file("pins.step"), c, stage);
        EXPECT_FALSE(c.ok);
        EXPECT_TRUE(c.cancel);
        ASSERT_EQ(c.model.objects.size(), 1u);
        EXPECT_EQ(c.model.objects.front()->name, "kept");
    }

    std::vector<float> one, eight;
    for (auto [threads, out] : { std::pair{ 1, &one }, std::pair{ 8, &eight } })
        run_with_threads(threads, [&, out = out] {
            Loaded r;
            load(dir.file("pins.step"), r);
            for (const auto &v : r.model.objects.front()->volumes)
                for (const Vec3f &p : v->mesh().its.vertices)
                    out->insert(out->end(), { p.x(), p.y(), p.z() });
        });
    EXPECT_FALSE(one.empty());
    EXPECT_TRUE(one == eight);
}

TEST(StepImport, ShellsFacesAndBadFiles)
{
    TempDir dir;
    {
        StepFile f;
        TopExp_Explorer shell(box(0), TopAbs_SHELL);
        f.add(shell.Current(), "Skin");
        f.write(dir.file("shell.step"));
    }
    Loaded s;
    load(dir.file("shell.step"), s);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(volume_names(*s.model.objects.front()), std::vector<std::string>{ "Skin" });

    {
        StepFile f;
        // The writer turns a lone face into a surface model (a shell), so
        // the shape with nothing to mesh here is an edge.
        TopExp_Explorer edge(box(0), TopAbs_EDGE);
        f.add(edge.Current(), "Flat");
        f.write(dir.file("face.step"));
    }
    Loaded face;
    load(dir.file("face.step"), face);
    EXPECT_FALSE(face.ok);
    EXPECT_TRUE(face.model.objects.empty());

    Loaded missing;
    EXPECT_THROW(load(dir.file("missing.step"), missing), RuntimeError);
    std::ofstream(dir.file("junk.step")) << "not a step file\n";
    Loaded junk;
    try {
        load(dir.file("junk.step"), junk);
        ADD_FAILURE() << "junk was read";
    } catch (const std::logic_error &e) {
        EXPECT_EQ(std::string(e.what()), "Could not read '" + dir.file("junk.step") + "'");
    }
    EXPECT_TRUE(junk.model.objects.empty());

    // Through the model loader, by suffix in any case.
    std::filesystem::copy_file(dir.file("shell.step"), dir.file("SHELL.STP"));
    const Model model = Model::read_from_file(dir.file("SHELL.STP"));
    EXPECT_EQ(model.objects.size(), 1u);
}

TEST(StepImport, Utf8TestAcceptsWellFormedTextOnly)
{
    const std::pair<std::string, bool> cases[] = {
        { "", true },
        { "plain ascii", true },
        { "caf\xc3\xa9", true },                   // two-byte form
        { "\xe4\xb8\xad\xe6\x96\x87", true },       // three-byte forms
        { "\xf0\x9f\x99\x82", true },               // four-byte form
        { "\xc3", false },                         // cut short
        { "\x80", false },                         // continuation in lead place
        { "\xc0\xaf", false },                     // overlong
        { "\xed\xa0\x80", false },                 // surrogate
        { "\xf4\x90\x80\x80", false },             // past U+10FFFF
        { "\xd6\xd0\xce\xc4", false },             // GBK
    };
    for (const auto &[text, utf8] : cases)
        EXPECT_EQ(StepPreProcessor::isUtf8(text), utf8) << text;
    EXPECT_EQ(StepPreProcessor::preNum(0xF0), 4);
    EXPECT_EQ(StepPreProcessor::preNum(0x7F), 0);
    EXPECT_EQ(StepPreProcessor::preNum(0xFF), 8);

    TempDir dir;
    std::ofstream(dir.file("gbk.step"), std::ios::binary) << "ISO-10303-21;\nNAME('\xd6\xd0\xce\xc4');\n";
    std::ofstream(dir.file("utf8.step"), std::ios::binary) << "ISO-10303-21;\nNAME('caf\xc3\xa9');\n";
    EXPECT_FALSE(StepPreProcessor::isUtf8File(dir.file("gbk.step").c_str()));
    EXPECT_TRUE(StepPreProcessor::isUtf8File(dir.file("utf8.step").c_str()));
    EXPECT_THROW(StepPreProcessor::isUtf8File(dir.file("none.step").c_str()), RuntimeError);

    StepPreProcessor pre;
    std::string out;
    ASSERT_TRUE(pre.preprocess(dir.file("utf8.step").c_str(), out));
    EXPECT_EQ(out, dir.file("utf8.step"));
    StepPreProcessor gbk;
    ASSERT_TRUE(gbk.preprocess(dir.file("gbk.step").c_str(), out));
    EXPECT_NE(out, dir.file("gbk.step"));
    std::ifstream in(out, std::ios::binary);
    const std::string converted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(converted, "ISO-10303-21;\nNAME('\xe4\xb8\xad\xe6\x96\x87');\n");
    std::filesystem::remove(out);
}
