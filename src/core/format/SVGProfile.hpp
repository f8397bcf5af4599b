#pragma once
// The steps of the SVG import: outlines of the drawing's shapes as segment
// profiles, and the solids extruded from them. Includes OpenCASCADE: only
// for SVG.cpp and its tests.

#include <gp_Pnt.hxx>
#include <TopoDS_Shape.hxx>

#include <string>
#include <utility>
#include <vector>

namespace Kerfa {

struct SvgShape;

using SvgSegment = std::pair<gp_Pnt, gp_Pnt>;
using SvgProfile = std::vector<SvgSegment>;

struct Element_Info
{
    std::string  name;
    unsigned int color = 0; // fill colour word, red in the lowest byte
    TopoDS_Shape shape;
};

// Appends one element per shape of the drawing that yields an outline; on
// false `message` holds the reason and nothing is appended.
bool get_svg_profile(const char *path, std::vector<Element_Info> &elements, std::string &message);

// The closed or open outlines of one shape before extrusion (stroke shapes
// already turned into bands).
std::vector<SvgProfile> svg_shape_profiles(const SvgShape &shape);

bool   is_same_points(const gp_Pnt &a, const gp_Pnt &b);
void   interp_v2_v2v2(float *out, const float *a, const float *b, float t);
void   interp_v2_v2v2v2v2_cubic(float *out, const float *p0, const float *p1, const float *p2, const float *p3, float t);
bool   is_two_lines_interaction(const gp_Pnt &a, const gp_Pnt &b, const gp_Pnt &c, const gp_Pnt &d);
bool   is_profile_self_interaction(const SvgProfile &profile);
double get_profile_area(const SvgProfile &profile);

} // namespace Kerfa
