#include "core/format/STEP.hpp"
#include "core/format/OcctMesh.hpp"

#include "core/Exception.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/mesh/stl/stl.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/utils/Dirs.hpp"
#include "core/utils/Parallel.hpp"

#include <BRepBuilderAPI_Transform.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Message_ProgressRange.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <TCollection_AsciiString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <boost/log/trivial.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

namespace Kerfa {

namespace {

struct NamedSolid
{
    TopoDS_Shape solid;
    std::string name;
};

std::string label_name(const TDF_Label &label)
{
    Handle(TDataStd_Name) name;
    if (!label.FindAttribute(TDataStd_Name::GetID(), name) || name.IsNull())
        return {};
    // UTF-8, without a replacement character.
    const TCollection_AsciiString text(name->Get(), '\0');
    return std::string(text.ToCString(), size_t(text.Length()));
}

void getNamedSolids(const TopLoc_Location &location, unsigned int &id, const Handle(XCAFDoc_ShapeTool) &shape_tool,
                    const TDF_Label &label, std::vector<NamedSolid> &solids)
{
    TDF_Label referred = label;
    if (XCAFDoc_ShapeTool::IsReference(label))
        XCAFDoc_ShapeTool::GetReferredShape(label, referred);
    std::string name = label_name(referred);
    if (name.empty())
        name = std::to_string(id++);
    const TopLoc_Location local = location * XCAFDoc_ShapeTool::GetLocation(label);

    TDF_LabelSequence components;
    if (XCAFDoc_ShapeTool::GetComponents(referred, components, false)) {
        for (Standard_Integer i = 1; i <= components.Length(); ++i)
            getNamedSolids(local, id, shape_tool, components.Value(i), solids);
        return;
    }
    const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(referred);
    if (shape.IsNull())
        return;
    const TopAbs_ShapeEnum type = shape.ShapeType();
    const TopoDS_Shape placed = BRepBuilderAPI_Transform(shape, local.Transformation(), true).Shape();
    switch (type) {
    case TopAbs_COMPOUND:
    case TopAbs_COMPSOLID: {
        int k = 0;
        for (TopExp_Explorer explorer(placed, TopAbs_SOLID); explorer.More(); explorer.Next())
            solids.push_back(NamedSolid{ explorer.Current(), name + "-SOLID-" + std::to_string(++k) });
        break;
    }
    case TopAbs_SOLID:
        TopoDS::Solid(placed); // raises on a mismatch
        solids.push_back(NamedSolid{ placed, name });
        break;
    case TopAbs_SHELL:
        TopoDS::Shell(placed);
        solids.push_back(NamedSolid{ placed, name });
        break;
    default: break;
    }
}

// Closes the document on every way out.
struct DocumentGuard
{
    Handle(XCAFApp_Application) app;
    Handle(TDocStd_Document) doc;
    ~DocumentGuard()
    {
        if (!doc.IsNull())
            app->Close(doc);
    }
};

std::string file_name_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool load_step(const char *path, Model *model, bool &cancel, ImportStepProgressFn progress, StepIsUtf8Fn is_utf8)
{
    bool flag = false;
    if (progress) {
        progress(0, 0, 1, flag);
        cancel = flag;
        if (flag)
            return false;
    }
    if (!StepPreProcessor::isUtf8File(path) && is_utf8)
        is_utf8(false);

    DocumentGuard guard;
    guard.app = XCAFApp_Application::GetApplication();
    guard.app->NewDocument(TCollection_ExtendedString("MDTV-XCAF"), guard.doc);
    {
        STEPCAFControl_Reader reader;
        reader.SetNameMode(true);
        if (reader.ReadFile(path) != IFSelect_RetDone || !reader.Transfer(guard.doc, Message_ProgressRange()))
            throw std::logic_error(std::string("Could not read '") + path + "'");
    }

    Handle(XCAFDoc_ShapeTool) shape_tool = XCAFDoc_DocumentTool::ShapeTool(guard.doc->Main());
    TDF_LabelSequence free_shapes;
    shape_tool->GetFreeShapes(free_shapes);
    const int n = free_shapes.Length();
    const int e = (n + 1) / 5 + 1;
    unsigned int id = 1;
    std::vector<NamedSolid> solids;
    for (int i = 1; i <= n; ++i) {
        if (progress && i % e == 0) {
            progress(1, i, n + 1, flag);
            cancel = flag;
        }
        if (flag)
            return false;
        getNamedSolids(TopLoc_Location(), id, shape_tool, free_shapes.Value(i), solids);
    }

    std::vector<stl_file> records(solids.size());
    parallel_for(size_t(0), solids.size(), [&](size_t k) { tessellate_shape(solids[k].solid, records[k], 0.003, 0.5); },
                 ParallelOptions().with_grain(1));

    ModelObject *object = model->add_object();
    object->name        = file_name_of(path);
    object->input_file  = path;
    const int m = int(records.size());
    const int d = m / 5 + 1;
    for (int j = 0; j < m; ++j) {
        if (progress && j % d == 0) {
            progress(2, j, m, flag);
            cancel = flag;
            if (flag) {
                model->delete_object(object);
                return false;
            }
        }
        if (records[size_t(j)].stats.facet_count == 0)
            continue;
        TriangleMesh mesh;
        mesh.from_stl(records[size_t(j)], true);
        ModelVolume *volume         = object->add_volume(std::move(mesh));
        volume->name                = solids[size_t(j)].name;
        volume->source.input_file   = path;
        volume->source.object_index = int(model->objects.size()) - 1;
        volume->source.volume_index = int(object->volumes.size()) - 1;
    }
    if (object->volumes.empty()) {
        model->delete_object(object);
        return false;
    }
    return true;
}

bool StepPreProcessor::isUtf8File(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw RuntimeError("Load step file failed.\nCannot open file for reading.\n");
    std::string line;
    while (std::getline(in, line))
        if (!isUtf8(line))
            return false;
    return true;
}

int StepPreProcessor::preNum(unsigned char byte)
{
    int n = 0;
    for (int bit = 7; bit >= 0 && (byte >> bit) & 1; --bit)
        ++n;
    return n;
}

bool StepPreProcessor::isUtf8(const std::string &text)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = s[i];
        const int len = preNum(lead);
        if (len == 0) {
            ++i;
            continue;
        }
        if (len < 2 || len > 4 || i + size_t(len) > size)
            return false;
        uint32_t code = lead & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            if ((s[i + size_t(k)] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (s[i + size_t(k)] & 0x3F);
        }
        static constexpr uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (code < smallest[len] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += size_t(len);
    }
    return true;
}

bool StepPreProcessor::preprocess(const char *path, std::string &output_path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw RuntimeError("Load step file failed.\nCannot open file for reading.\n");
    std::string converted;
    std::string line;
    bool gbk = m_encoding == 1;
    iconv_t cd = iconv_t(-1);
    while (std::getline(in, line)) {
        if (m_encoding == 0 && !gbk && !isUtf8(line) && isGBK(line))
            gbk = true;
        if (gbk) {
            if (cd == iconv_t(-1))
                cd = iconv_open("UTF-8", "GBK");
            std::string out(line.size() * 2 + 4, '\0');
            char *src = line.data();
            size_t src_left = line.size();
            char *dst = out.data();
            size_t dst_left = out.size();
            if (cd != iconv_t(-1) && iconv(cd, &src, &src_left, &dst, &dst_left) != size_t(-1)) {
                out.resize(out.size() - dst_left);
                line = out;
            }
            if (cd != iconv_t(-1))
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        converted += line;
        converted += '\n';
    }
    if (cd != iconv_t(-1))
        iconv_close(cd);
    if (!gbk) {
        output_path = path;
        return true;
    }
    m_encoding = 1;
    // A fresh file of our own in the private temporary folder.
    const std::string folder = temporary_dir().empty() ? std::filesystem::temp_directory_path().string() : temporary_dir();
    std::string pattern = folder + "/step-XXXXXX.step";
    const int fd = ::mkstemps(pattern.data(), 5);
    if (fd < 0)
        throw RuntimeError("Load step file failed.\nCannot create a temporary file.\n");
    const char *data = converted.data();
    size_t left = converted.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written <= 0) {
            ::close(fd);
            ::unlink(pattern.c_str());
            throw RuntimeError("Load step file failed.\nCannot write a temporary file.\n");
        }
        data += written;
        left -= size_t(written);
    }
    ::close(fd);
    output_path = pattern;
    return true;
}

void tessellate_shape(const TopoDS_Shape &shape, stl_file &stl, double linear_deflection, double angular_deflection)
{
    BRepMesh_IncrementalMesh mesh(shape, linear_deflection, false, angular_deflection, true);
    size_t nodes = 0, triangles = 0;
    for (TopExp_Explorer explorer(shape, TopAbs_FACE); explorer.More(); explorer.Next()) {
        TopLoc_Location loc;
        const Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(TopoDS::Face(explorer.Current()), loc);
        if (!tri.IsNull()) {
            nodes += size_t(tri->NbNodes());
            triangles += size_t(tri->NbTriangles());
        }
    }
    if (nodes == 0 || triangles == 0)
        return;
    stl.stats.file_type   = stl_in_memory;
    stl.stats.facet_count = uint32_t(triangles);
    stl.stats.facets_read = int32_t(triangles);
    stl_allocate(&stl);
    std::vector<Vec3f> points;
    points.reserve(nodes);
    size_t facet = 0;
    for (TopExp_Explorer explorer(shape, TopAbs_FACE); explorer.More(); explorer.Next()) {
        const TopoDS_Face face = TopoDS::Face(explorer.Current());
        TopLoc_Location loc;
        const Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, loc);
        if (tri.IsNull())
            continue;
        const size_t first = points.size();
        const gp_Trsf trsf = loc.Transformation();
        for (Standard_Integer i = 1; i <= tri->NbNodes(); ++i) {
            gp_Pnt p = tri->Node(i);
            p.Transform(trsf);
            points.emplace_back(float(p.X()), float(p.Y()), float(p.Z()));
        }
        const bool reversed = face.Orientation() == TopAbs_REVERSED;
        for (Standard_Integer t = 1; t <= tri->NbTriangles(); ++t) {
            Standard_Integer a, b, c;
            tri->Triangle(t).Get(a, b, c);
            if (reversed)
                std::swap(b, c);
            stl_facet &f = stl.facets[facet++];
            f.vertex[0] = points[first + size_t(a) - 1];
            f.vertex[1] = points[first + size_t(b) - 1];
            f.vertex[2] = points[first + size_t(c) - 1];
            const Vec3f n = (f.vertex[1] - f.vertex[0]).cross(f.vertex[2] - f.vertex[0]);
            const double length = std::sqrt(double(n.x()) * n.x() + double(n.y()) * n.y() + double(n.z()) * n.z());
            f.normal = length < 1e-12 ? Vec3f::Zero() : Vec3f(n / float(length));
            f.extra[0] = f.extra[1] = 0;
        }
    }
}

} // namespace Kerfa
