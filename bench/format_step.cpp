// Reading a STEP file of 48 curved parts: the parts are meshed in parallel,
// so compare one thread against all of them.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/format/STEP.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/utils/Parallel.hpp"

#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Ax2.hxx>

using namespace Kerfa;

namespace {

// Spheres and tori on a grid, each a named part, written once per run.
class StepParts
{
public:
    StepParts()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "kerfa-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr)
            std::abort();
        dir  = templ;
        path = dir + "/parts.step";
        Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
        Handle(TDocStd_Document) doc;
        app->NewDocument(TCollection_ExtendedString("MDTV-XCAF"), doc);
        Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
        for (int i = 0; i < 48; ++i) {
            const gp_Pnt centre(30. * (i % 8), 30. * (i / 8), 0.);
            const TopoDS_Shape shape = i % 2 == 0 ? BRepPrimAPI_MakeSphere(centre, 10.).Shape()
                                                  : BRepPrimAPI_MakeTorus(gp_Ax2(centre, gp::DZ()), 10., 3.).Shape();
            const TDF_Label label = tool->AddShape(shape, false);
            TDataStd_Name::Set(label, TCollection_ExtendedString(("part " + std::to_string(i)).c_str(), true));
        }
        STEPCAFControl_Writer writer;
        writer.SetNameMode(true);
        if (!writer.Transfer(doc, STEPControl_AsIs) || writer.Write(path.c_str()) != IFSelect_RetDone)
            std::abort();
        app->Close(doc);
    }
    ~StepParts() { std::filesystem::remove_all(dir); }
    std::string dir, path;
};

StepParts &parts()
{
    static StepParts p;
    return p;
}

void BM_LoadStep(benchmark::State &state)
{
    const std::string &path = parts().path;
    size_t facets = 0;
    for (auto _ : state) {
        Model model;
        bool  cancel = false;
        run_with_threads(int(state.range(0)), [&] {
            if (!load_step(path.c_str(), &model, cancel))
                std::abort();
        });
        facets = 0;
        for (const auto &volume : model.objects.front()->volumes)
            facets += volume->mesh().facets_count();
        benchmark::DoNotOptimize(facets);
    }
    state.counters["facets"] = double(facets);
}

} // namespace

BENCHMARK(BM_LoadStep)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
