#pragma once
// Debug pictures of 2D geometry written as SVG 1.0 files, one element per
// drawing call, straight to the file.
//
// Geometry is given in scaled units and drawn at 10 SVG units per millimetre;
// with `flipY` the y axis points up, so the picture shows the bed from above.
// Nothing in the slicing result depends on these pictures, but a failed write
// is still reported: by open(), by Close() and by the exporters. The file is
// written under a temporary name beside the target and moved over it by
// Close(), so a failed write never leaves a truncated picture behind.
//
// Texts and colours put into the document are XML-escaped. Drawing on a
// writer that is not open does nothing. Not synchronised: one writer per thread.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/geometry/primitives/Surface.hpp"

namespace Kerfa {

class AtomicFile;

class SVG
{
public:
    // Open outlines, polylines and lines get an arrow head at their end.
    bool arrows = false;
    // Fill colour last set by a fill drawing call.
    std::string fill = "grey";
    // Stroke colour last set by an outline drawing call; also the (zero-width)
    // stroke of filled shapes.
    std::string stroke = "black";
    // Model point drawn at SVG (0, 0) before flipping.
    Point origin { 0, 0 };
    // Picture height in SVG units.
    float height = 0.f;
    bool flipY = false;
    std::string filename;

    // The style of one group of regions for the multi-group export.
    struct ExPolygonAttributes
    {
        std::string legend;           // empty: no legend entry
        std::string color_fill = "gray";
        std::string color_contour;    // empty: color_fill
        std::string color_holes;      // empty: the contour colour
        std::string color_points = "black";
        coord_t outline_width = 0;    // scaled; outlines only when > 0
        float fill_opacity = 1.f;
        coord_t radius_points = 0;    // scaled; vertex dots only when > 0

        ExPolygonAttributes() = default;
        ExPolygonAttributes(const std::string &legend, const std::string &color_fill, float fill_opacity)
            : legend(legend), color_fill(color_fill), fill_opacity(fill_opacity) {}
    };

    // A closed writer; open() it before drawing.
    SVG();
    // Open at once, margin `bbox_offset` (scaled) around `bbox`; is_open() tells
    // whether that worked.
    SVG(const char *path, const BoundingBox &bbox, coord_t bbox_offset = 0, bool flipY = true);
    SVG(const std::string &path, const BoundingBox &bbox, coord_t bbox_offset = 0, bool flipY = true);
    // An open picture is finished as by Close().
    ~SVG();
    SVG(const SVG &) = delete;
    SVG &operator=(const SVG &) = delete;

    // Creates the parent folder and starts a picture of `bbox` grown by the
    // margin. False (and nothing written) when the file cannot be created. A
    // picture still open is closed first.
    bool open(const char *path, const BoundingBox &bbox, coord_t bbox_offset = 0, bool flipY = true);
    // A picture of the fixed size 2000 by 2000 SVG units; origin and flipY kept.
    bool open(const char *path);
    bool is_open() const { return m_file != nullptr; }
    // Ends the document and puts the file in place. True only when every
    // element was written and the file is in place; false also when not open.
    bool Close();

    // Each call writes one element (or one per item for lists). Widths and radii
    // are in scaled units; 0 picks the default noted per call.
    void draw(const Line &line, const std::string &stroke = "black", coord_t stroke_width = 0);          // 0: 1
    void draw(const ThickLine &line, const std::string &fill, const std::string &stroke, coord_t stroke_width = 0); // 0: 1
    void draw(const Lines &lines, const std::string &stroke = "black", coord_t stroke_width = 0);
    void draw(const ThickLines &lines, const std::string &fill = "lime", const std::string &stroke = "black", coord_t stroke_width = 0);

    void draw(const ExPolygon &expolygon, const std::string &fill = "grey", float fill_opacity = 1.f);
    void draw(const ExPolygons &expolygons, const std::string &fill = "grey", float fill_opacity = 1.f);
    void draw_outline(const ExPolygon &expolygon, const std::string &stroke_outer = "black", const std::string &stroke_holes = "blue",
                      coord_t stroke_width = 0);
    void draw_outline(const ExPolygons &expolygons, const std::string &stroke_outer = "black", const std::string &stroke_holes = "blue",
                      coord_t stroke_width = 0);

    void draw(const Surface &surface, const std::string &fill = "grey", float fill_opacity = 1.f);
    void draw(const Surfaces &surfaces, const std::string &fill = "grey", float fill_opacity = 1.f);
    void draw(const SurfacesPtr &surfaces, const std::string &fill = "grey", float fill_opacity = 1.f);
    void draw_outline(const Surface &surface, const std::string &stroke_outer = "black", const std::string &stroke_holes = "blue",
                      coord_t stroke_width = 0);
    void draw_outline(const Surfaces &surfaces, const std::string &stroke_outer = "black", const std::string &stroke_holes = "blue",
                      coord_t stroke_width = 0);
    void draw_outline(const SurfacesPtr &surfaces, const std::string &stroke_outer = "black", const std::string &stroke_holes = "blue",
                      coord_t stroke_width = 0);

    // Closed outline without fill; width 0 means 2.
    void draw_outline(const Polygon &polygon, const std::string &stroke = "black", coord_t stroke_width = 0);
    void draw_outline(const Polygons &polygons, const std::string &stroke = "black", coord_t stroke_width = 0);
    // Filled when `fill` is not empty, else an outline of width 2.
    void draw(const Polygon &polygon, const std::string &fill = "grey");
    // Counter-clockwise polygons in `fill`, clockwise ones (holes) in "white".
    void draw(const Polygons &polygons, const std::string &fill = "grey");

    // Open path; width 0 means 2.
    void draw(const Polyline &polyline, const std::string &stroke = "black", coord_t stroke_width = 0);
    void draw(const Polylines &polylines, const std::string &stroke = "black", coord_t stroke_width = 0);
    // Plain polylines, widths ignored.
    void draw(const ThickPolylines &polylines, const std::string &stroke = "black", coord_t stroke_width = 0);
    // Every segment as a thick line with its end widths.
    void draw(const ThickPolylines &polylines, const std::string &fill, const std::string &stroke, coord_t stroke_width);

    // A dot; radius 0 means 3 SVG units.
    void draw(const Point &point, const std::string &fill = "black", coord_t radius = 0);
    void draw(const Points &points, const std::string &fill = "black", coord_t radius = 0);
    // A closed outline through the points, their coordinates first multiplied by `scale`.
    void draw(const Points &points, double scale, const std::string &stroke = "black", coord_t stroke_width = 0);
    void draw(const std::vector<Points> &point_lists, double scale, const std::string &stroke = "black", coord_t stroke_width = 0);

    // Text at the point, font_size * 10 pixels.
    void draw_text(const Point &pt, const std::string &text, const std::string &colour, int font_size = 20);
    // A dot of radius 10 at the point, the text 20 SVG units to its right.
    void draw_legend(const Point &pt, const std::string &text, const std::string &colour);
    // Horizontal then vertical lines every `step` (scaled) across the box;
    // nothing when the box is smaller than one step or the step is not positive.
    void draw_grid(const BoundingBox &bbox, const std::string &stroke, coord_t stroke_width, double step);
    void add_comment(const std::string &comment);

    // The common path writer: filled in `fill`, or an outline in `stroke`
    // (width 0 meaning 2) with an arrow head when `arrows` is set.
    void path(const std::string &d, bool fill, coord_t stroke_width, float fill_opacity);
    // "M x y x y ... z": implicit line-to after the move-to.
    std::string get_path_d(const MultiPoint &mp, bool closed = false) const;
    std::string get_path_d(const Points &points, double scale, bool closed = false) const;

    // Model coordinates to SVG units.
    float to_svg_x(coord_t x) const;
    float to_svg_y(coord_t y) const;

    // A picture of `bbox` (1 mm margin, flipped): the regions filled grey, then
    // their outlines. False when the file could not be written.
    static bool export_expolygons(const std::string &path, const BoundingBox &bbox, const ExPolygons &expolygons,
                                  const std::string &stroke_outer = "black", const std::string &stroke_holes = "blue",
                                  coord_t stroke_width = 0);
    // Groups of regions each in its own style, with a legend of three entries
    // per row above them. False when there is nothing to draw (no groups) or the
    // file could not be written.
    static bool export_expolygons(const std::string &path, const std::vector<std::pair<ExPolygons, ExPolygonAttributes>> &groups);

private:
    void write(const std::string &text);
    float to_svg(double scaled_length) const;

    // The file being written; replaces `filename` when Close() succeeds.
    std::unique_ptr<AtomicFile> m_file;
};

// Creates the parent folder of `path` with every missing ancestor. Failures are
// logged; opening the file then fails on its own.
void create_dir(const std::string &path);

// Size of the surface-type legend (81 mm by 3 mm), scaled.
Point export_surface_type_legend_to_svg_box_size();
// The legend of surface types and their colours, in two rows from `pos`.
void export_surface_type_legend_to_svg(SVG &svg, const Point &pos);
// Every surface in its type's colour; no legend. False when the file could not
// be written.
bool export_to_svg(const char *path, const Surfaces &surfaces, float transparency);

} // namespace Kerfa
