// SVG drawings as solids: each shape's outlines become planar faces (stroke
// shapes first become bands as wide as their stroke), extruded 10 mm upward
// and meshed into one volume per shape.

#include "core/format/SVG.hpp"
#include "core/format/OcctMesh.hpp"
#include "core/format/SVGProfile.hpp"

#include "core/Exception.hpp"
#include "core/format/svg/SvgReader.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/mesh/stl/stl.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRep_Builder.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pln.hxx>
#include <gp_Vec.hxx>

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

constexpr double extrusion_height = 10.;
constexpr double svg_scale        = 1000000.;

// Flattened points of one path, y turned to point up. Every cubic piece gives
// 10 samples; a piece's first sample replaces the last one of the piece before.
std::vector<gp_Pnt> flatten_path(const SvgPath &path)
{
    std::vector<gp_Pnt> out;
    const std::vector<SvgPoint> &pts = path.points;
    if (pts.size() < 2)
        return out;
    for (size_t i = 0; i + 1 < pts.size(); i += 3) {
        if (i + 3 >= pts.size())
            break; // an incomplete piece at the end carries no curve
        const float p0[2] = { pts[i].x, pts[i].y };
        const float p1[2] = { pts[i + 1].x, pts[i + 1].y };
        const float p2[2] = { pts[i + 2].x, pts[i + 2].y };
        const float p3[2] = { pts[i + 3].x, pts[i + 3].y };
        if (!out.empty())
            out.pop_back();
        float t = 0.f;
        for (int k = 0; k < 10; ++k, t += 0.11111111f) {
            float p[2];
            interp_v2_v2v2v2v2_cubic(p, p0, p1, p2, p3, k == 9 ? 1.f : t);
            out.emplace_back(double(p[0]), -double(p[1]), 0.);
        }
    }
    return out;
}

// Segments between the flattened points, dropping points within 0.001 of the
// last one kept, so that consecutive segments always share their ends.
SvgProfile make_profile(const std::vector<gp_Pnt> &points)
{
    SvgProfile profile;
    if (points.empty())
        return profile;
    gp_Pnt last = points.front();
    for (size_t i = 1; i < points.size(); ++i) {
        if (is_same_points(last, points[i]))
            continue;
        profile.emplace_back(last, points[i]);
        last = points[i];
    }
    return profile;
}

bool is_filled(const SvgShape &shape)
{
    switch (shape.fill.type) {
    case SvgPaintType::Color: return shape.fill.color != 0;
    case SvgPaintType::LinearGradient:
    case SvgPaintType::RadialGradient: return true;
    default: return false;
    }
}

SvgProfile profile_of_polygon(const Points &points)
{
    SvgProfile profile;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point &a = points[i];
        const Point &b = points[(i + 1) % points.size()];
        profile.emplace_back(gp_Pnt(double(a.x()) / svg_scale, double(a.y()) / svg_scale, 0.),
                             gp_Pnt(double(b.x()) / svg_scale, double(b.y()) / svg_scale, 0.));
    }
    return profile;
}

// Bands as wide as the stroke around every profile of a stroke shape.
std::vector<SvgProfile> stroke_bands(const std::vector<SvgProfile> &profiles, float stroke_width)
{
    const float delta = stroke_width * 1000000.f * 0.5f;
    Polygons    bands;
    bool        last_open = false;
    for (const SvgProfile &profile : profiles) {
        Points line;
        line.reserve(profile.size() + 1);
        for (const SvgSegment &segment : profile)
            line.emplace_back(coord_t(segment.first.X() * svg_scale), coord_t(segment.first.Y() * svg_scale));
        line.emplace_back(coord_t(profile.back().second.X() * svg_scale), coord_t(profile.back().second.Y() * svg_scale));
        const bool closed = line.front() == line.back();
        last_open         = !closed;
        if (closed)
            line.pop_back();
        const ClipperLib::Paths out = raw_offset(ClipperLib::Paths{ line }, delta, ClipperLib::jtMiter, 2.,
                                                 closed ? ClipperLib::etClosedLine : ClipperLib::etOpenSquare, 0.);
        for (const ClipperLib::Path &path : out)
            bands.emplace_back(path);
    }
    if (last_open)
        bands = union_(bands, ClipperLib::pftNonZero);
    std::vector<SvgProfile> result;
    for (const Polygon &band : bands)
        if (band.points.size() >= 3)
            result.push_back(profile_of_polygon(band.points));
    return result;
}

double signed_area(const SvgProfile &profile)
{
    double area = 0.;
    for (const SvgSegment &s : profile)
        area += s.first.X() * s.second.Y() - s.second.X() * s.first.Y();
    return 0.5 * area;
}

// Even-odd test of a point against a closed profile.
bool profile_contains(const SvgProfile &profile, const gp_Pnt &p)
{
    bool inside = false;
    for (const SvgSegment &s : profile) {
        const gp_Pnt &a = s.first;
        const gp_Pnt &b = s.second;
        if ((a.Y() > p.Y()) != (b.Y() > p.Y())) {
            const double x = a.X() + (p.Y() - a.Y()) * (b.X() - a.X()) / (b.Y() - a.Y());
            if (p.X() < x)
                inside = !inside;
        }
    }
    return inside;
}

TopoDS_Wire make_wire(const SvgProfile &profile, bool counter_clockwise)
{
    BRepBuilderAPI_MakeWire wire;
    const bool reverse = (signed_area(profile) > 0.) != counter_clockwise;
    if (reverse)
        for (auto it = profile.rbegin(); it != profile.rend(); ++it)
            wire.Add(BRepBuilderAPI_MakeEdge(it->second, it->first).Edge());
    else
        for (const SvgSegment &s : profile)
            wire.Add(BRepBuilderAPI_MakeEdge(s.first, s.second).Edge());
    return wire.Wire();
}

// The faces of one shape: an outline nested inside an even number of others
// bounds a face, one nested inside an odd number is a hole of the smallest
// outline around it. Separate outlines thus give separate faces rather than
// holes of the largest. Null when no outline encloses any area.
TopoDS_Shape extrude_profiles(const std::vector<SvgProfile> &profiles)
{
    std::vector<size_t> usable;
    for (size_t i = 0; i < profiles.size(); ++i)
        if (profiles[i].size() >= 3 && std::abs(signed_area(profiles[i])) > 1e-9)
            usable.push_back(i);
    if (usable.empty())
        return {};

    std::vector<double> area(profiles.size(), 0.);
    for (size_t i : usable)
        area[i] = std::abs(signed_area(profiles[i]));
    std::vector<int>    depth(profiles.size(), 0);
    std::vector<size_t> parent(profiles.size(), size_t(-1));
    for (size_t i : usable)
        for (size_t j : usable)
            if (i != j && area[j] >= area[i] && profile_contains(profiles[j], profiles[i].front().first))
                ++depth[i];
    for (size_t i : usable) {
        if (depth[i] % 2 == 0)
            continue;
        for (size_t j : usable)
            if (j != i && depth[j] == depth[i] - 1 && area[j] >= area[i] &&
                profile_contains(profiles[j], profiles[i].front().first) &&
                (parent[i] == size_t(-1) || area[j] < area[parent[i]]))
                parent[i] = j;
    }

    const gp_Pln    plane(gp_Pnt(0., 0., 0.), gp_Dir(0., 0., 1.));
    BRep_Builder    builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    int faces = 0;
    for (size_t i : usable) {
        if (depth[i] % 2 != 0)
            continue;
        BRepBuilderAPI_MakeFace face(plane, make_wire(profiles[i], true), Standard_True);
        for (size_t h : usable)
            if (parent[h] == i)
                face.Add(make_wire(profiles[h], false));
        BRepPrimAPI_MakePrism prism(face.Face(), gp_Vec(0., 0., extrusion_height), Standard_False, Standard_False);
        builder.Add(compound, prism.Shape());
        ++faces;
    }
    if (faces == 0)
        return {};
    return compound;
}

std::string occt_message(const Standard_Failure &failure)
{
    const char *text = failure.GetMessageString();
    return std::string("import svg failed: ") + (text && *text ? text : failure.DynamicType()->Name());
}

} // namespace

bool is_same_points(const gp_Pnt &a, const gp_Pnt &b)
{
    return std::abs(a.X() - b.X()) < 0.001 && std::abs(a.Y() - b.Y()) < 0.001 && std::abs(a.Z() - b.Z()) < 0.001;
}

void interp_v2_v2v2(float *out, const float *a, const float *b, float t)
{
    const float s = 1.f - t;
    out[0]        = s * a[0] + t * b[0];
    out[1]        = s * a[1] + t * b[1];
}

void interp_v2_v2v2v2v2_cubic(float *out, const float *p0, const float *p1, const float *p2, const float *p3, float t)
{
    float q0[2], q1[2], q2[2], r0[2], r1[2];
    interp_v2_v2v2(q0, p0, p1, t);
    interp_v2_v2v2(q1, p1, p2, t);
    interp_v2_v2v2(q2, p2, p3, t);
    interp_v2_v2v2(r0, q0, q1, t);
    interp_v2_v2v2(r1, q1, q2, t);
    interp_v2_v2v2(out, r0, r1, t);
}

bool is_two_lines_interaction(const gp_Pnt &a, const gp_Pnt &b, const gp_Pnt &c, const gp_Pnt &d)
{
    auto cross = [](const gp_Pnt &o, const gp_Pnt &u, const gp_Pnt &v) {
        return (u.X() - o.X()) * (v.Y() - o.Y()) - (u.Y() - o.Y()) * (v.X() - o.X());
    };
    return cross(c, d, a) * cross(c, d, b) < 0. && cross(a, b, c) * cross(a, b, d) < 0.;
}

bool is_profile_self_interaction(const SvgProfile &profile)
{
    for (size_t i = 0; i < profile.size(); ++i)
        for (size_t j = i + 2; j < profile.size(); ++j)
            if (is_two_lines_interaction(profile[i].first, profile[i].second, profile[j].first, profile[j].second))
                return true;
    return false;
}

double get_profile_area(const SvgProfile &profile)
{
    double m = 0.;
    for (const SvgSegment &s : profile)
        m = std::min(m, s.first.X());
    double sum = 0.;
    for (const SvgSegment &s : profile)
        sum += ((s.first.X() - m) + (s.second.X() - m)) * (s.second.Y() - s.first.Y()) / 2.;
    return std::abs(sum);
}

std::vector<SvgProfile> svg_shape_profiles(const SvgShape &shape)
{
    std::vector<SvgProfile> profiles;
    for (const SvgPath &path : shape.paths) {
        SvgProfile profile = make_profile(flatten_path(path));
        if (!profile.empty())
            profiles.push_back(std::move(profile));
    }
    const bool filled = is_filled(shape);
    if (filled)
        for (SvgProfile &profile : profiles) {
            // Close the outline; an open filled path gets a closing segment
            // rather than losing its last point.
            const gp_Pnt &start = profile.front().first;
            if (is_same_points(profile.back().second, start))
                profile.back().second = start;
            else
                profile.emplace_back(profile.back().second, start);
        }
    for (const SvgProfile &profile : profiles)
        if (is_profile_self_interaction(profile))
            BOOST_LOG_TRIVIAL(warning) << "the profile is self interaction.";
    if (!filled && !profiles.empty())
        profiles = stroke_bands(profiles, shape.stroke_width);
    return profiles;
}

bool get_svg_profile(const char *path, std::vector<Element_Info> &elements, std::string &message)
{
    SvgImage image;
    try {
        image = read_svg_file(path, "mm", 96.f);
    } catch (const std::exception &e) {
        BOOST_LOG_TRIVIAL(error) << "SVG import of " << path << ": " << e.what();
        message = "import svg failed: could not open svg.";
        return false;
    }
    if (image.shapes.empty()) {
        message = "import svg failed: could not parse imported svg data.";
        return false;
    }
    std::vector<Element_Info> found;
    int                       number = 1;
    try {
        for (const SvgShape &shape : image.shapes) {
            // Shapes drawn with neither fill nor stroke are not seen in the drawing.
            if (!shape.visible || (!is_filled(shape) && shape.stroke.type == SvgPaintType::None))
                continue;
            TopoDS_Shape solid = extrude_profiles(svg_shape_profiles(shape));
            if (solid.IsNull())
                continue;
            Element_Info info;
            info.name  = "part_" + std::to_string(number++);
            info.color = shape.fill.type == SvgPaintType::Color ? shape.fill.color : 0u;
            info.shape = solid;
            found.push_back(std::move(info));
        }
    } catch (const Standard_Failure &failure) {
        message = occt_message(failure);
        return false;
    }
    elements.insert(elements.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return true;
}

bool load_svg(const char *path, Model *model, std::string &message)
{
    std::vector<Element_Info> elements;
    if (!get_svg_profile(path, elements, message))
        return false;
    std::vector<stl_file> records(elements.size());
    try {
        for (size_t i = 0; i < elements.size(); ++i)
            tessellate_shape(elements[i].shape, records[i], 0.005, 1.0);
    } catch (const Standard_Failure &failure) {
        message = occt_message(failure);
        return false;
    }
    if (std::none_of(records.begin(), records.end(), [](const stl_file &r) { return r.stats.facet_count > 0; })) {
        message = "import svg failed: no solid could be made from the drawing.";
        return false;
    }
    ModelObject *object = model->add_object();
    object->input_file  = path;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].stats.facet_count == 0)
            continue;
        TriangleMesh mesh;
        mesh.from_stl(records[i], true);
        ModelVolume *volume         = object->add_volume(std::move(mesh));
        volume->name                = elements[i].name;
        volume->source.input_file   = path;
        volume->source.object_index = int(model->objects.size()) - 1;
        volume->source.volume_index = int(object->volumes.size()) - 1;
    }
    return true;
}

} // namespace Kerfa
