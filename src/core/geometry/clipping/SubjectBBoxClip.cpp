// Reducing clip polygons to the neighbourhood of a subject's bounding box.
// Pure integer work on our own point lists: no clipping library here.

#include "core/geometry/clipping/ClipperUtils.hpp"

namespace Kerfa::ClipperUtils {

namespace {

// Which sides of the box a point lies strictly beyond: 1 left, 2 right,
// 4 top, 8 bottom. Points inside or on the border give 0.
template<typename PointType>
int side_code(const PointType &p, const BoundingBox &box)
{
    return (p.x() < box.min.x() ? 1 : 0) | (p.x() > box.max.x() ? 2 : 0) | (p.y() > box.max.y() ? 4 : 0) | (p.y() < box.min.y() ? 8 : 0);
}

// A point is dropped only when it, the last point kept before it and the
// point after it all lie beyond one and the same side of the box: every edge
// removed, and the edge that replaces a dropped run, then lies beyond that
// side too, so nothing changes inside the box.
template<typename PointType>
void clip_clipper_polygon_with_subject_bbox_templ(const std::vector<PointType> &src, const BoundingBox &box, std::vector<PointType> &out,
                                                  bool get_entire_polygons)
{
    out.clear();
    const size_t cnt = src.size();
    if (cnt < 3)
        return;

    int prev = side_code(src.back(), box);
    int cur  = side_code(src.front(), box);
    for (size_t i = 0; i + 1 < cnt; ++i) {
        const int next = side_code(src[i + 1], box);
        if (cur == 0 || (prev & cur & next) == 0) {
            out.push_back(src[i]);
            prev = cur;
        }
        cur = next;
    }
    if (out.empty())
        return;
    if (get_entire_polygons) {
        out = src;
        return;
    }
    if (cur == 0 || (prev & cur & side_code(out.front(), box)) == 0)
        out.push_back(src.back());
}

template<typename Each>
Polygons clip_each(size_t count, const BoundingBox &box, bool get_entire_polygons, Each each_path)
{
    Polygons out;
    out.reserve(count);
    each_path([&](const Points &path) {
        Polygon reduced;
        clip_clipper_polygon_with_subject_bbox_templ(path, box, reduced.points, get_entire_polygons);
        if (!reduced.points.empty())
            out.push_back(std::move(reduced));
    });
    return out;
}

} // namespace

void clip_clipper_polygon_with_subject_bbox(const Points &src, const BoundingBox &bbox, Points &out, bool get_entire_polygons)
{
    clip_clipper_polygon_with_subject_bbox_templ(src, bbox, out, get_entire_polygons);
}

void clip_clipper_polygon_with_subject_bbox(const std::vector<Vec3i32> &src, const BoundingBox &bbox, std::vector<Vec3i32> &out)
{
    clip_clipper_polygon_with_subject_bbox_templ(src, bbox, out, false);
}

Points clip_clipper_polygon_with_subject_bbox(const Points &src, const BoundingBox &bbox)
{
    Points out;
    clip_clipper_polygon_with_subject_bbox_templ(src, bbox, out, false);
    return out;
}

std::vector<Vec3i32> clip_clipper_polygon_with_subject_bbox(const std::vector<Vec3i32> &src, const BoundingBox &bbox)
{
    std::vector<Vec3i32> out;
    clip_clipper_polygon_with_subject_bbox_templ(src, bbox, out, false);
    return out;
}

void clip_clipper_polygon_with_subject_bbox(const Polygon &src, const BoundingBox &bbox, Polygon &out)
{
    clip_clipper_polygon_with_subject_bbox_templ(src.points, bbox, out.points, false);
}

Polygon clip_clipper_polygon_with_subject_bbox(const Polygon &src, const BoundingBox &bbox, bool get_entire_polygons)
{
    Polygon out;
    clip_clipper_polygon_with_subject_bbox_templ(src.points, bbox, out.points, get_entire_polygons);
    return out;
}

Polygons clip_clipper_polygons_with_subject_bbox(const Polygons &src, const BoundingBox &bbox)
{
    return clip_each(src.size(), bbox, false, [&](auto &&visit) {
        for (const Polygon &polygon : src)
            visit(polygon.points);
    });
}

Polygons clip_clipper_polygons_with_subject_bbox(const ExPolygon &src, const BoundingBox &bbox, bool get_entire_polygons)
{
    return clip_each(src.holes.size() + 1, bbox, get_entire_polygons, [&](auto &&visit) {
        visit(src.contour.points);
        for (const Polygon &hole : src.holes)
            visit(hole.points);
    });
}

Polygons clip_clipper_polygons_with_subject_bbox(const ExPolygons &src, const BoundingBox &bbox, bool get_entire_polygons)
{
    size_t count = 0;
    for (const ExPolygon &expoly : src)
        count += expoly.holes.size() + 1;
    return clip_each(count, bbox, get_entire_polygons, [&](auto &&visit) {
        for (const ExPolygon &expoly : src) {
            visit(expoly.contour.points);
            for (const Polygon &hole : expoly.holes)
                visit(hole.points);
        }
    });
}

} // namespace Kerfa::ClipperUtils
