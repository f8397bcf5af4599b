#pragma once
// Colour segmentation: the filament colours painted onto the facets of an
// object's model parts split every layer of the object into per-filament
// regions. Called by the volume slicing of the object; the stages below are
// declared here for the tests and for each other.
//
// Colour c (1 .. filament count) is filament c; colour 0 is unpainted. Inside
// the segmentation every per-colour list has filament count + 1 entries,
// index = colour; only the final result drops colour 0.
//
// Lengths are scaled integer units unless a name says millimetres. Contours
// of layer outlines run counter-clockwise, holes clockwise. Every stage gives
// the same result on any number of threads.

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/voronoi/ColoredLine.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

namespace Kerfa {

class Layer;
class ModelVolume;
class PrintObject;
struct indexed_triangle_set;
namespace EdgeGrid {
class Contour;
class Grid;
} // namespace EdgeGrid
namespace Geometry {
class VoronoiDiagram;
} // namespace Geometry

using ThrowOnCancel = std::function<void()>;

// ---- Entry point ----------------------------------------------------------

// One entry per layer of the object, in layer order; entry k of a layer is
// the area of that layer printed with filament k + 1 (filament count = the
// print's filament_colour count). Reads the object, its layers and its model
// only. Whatever throw_on_cancel throws (and a FlowErrorNegativeSpacing when
// an outer wall is too thin for the layer height) leaves the function.
std::vector<std::vector<ExPolygons>> multi_material_segmentation_by_painting(const PrintObject &object,
                                                                             const ThrowOnCancel &throw_on_cancel);

// Runs the segmentation and moves every layer's painted areas from the
// region they lie in to that region's painted region for the filament.
void apply_mm_segmentation(PrintObject &object, const ThrowOnCancel &throw_on_cancel);

bool is_equal(float a, float b, float eps);
bool is_less(float a, float b, float eps);

// ---- Painted lines ----------------------------------------------------------

// A stretch of one layer contour line painted with one colour.
struct PaintedLine
{
    size_t contour_index = 0; // contour of the layer's edge grid
    size_t line_index = 0;    // line j runs from point j to point j + 1 (cyclic)
    Line   painted_stretch;   // on the line; `a` is the end nearer to point j
    int    color = 0;
};
using PaintedLines = std::vector<PaintedLine>;
// Layer i's painted lines are guarded by mutex i mod 64.
using PaintedLinesMutexes = std::array<std::mutex, 64>;

// The cleaned outline of a layer: the union of its regions' slices without
// specks, simplified, nearly collinear close points removed.
ExPolygons prepare_layer_slices(const Layer &layer);

// Attaches a painted segment to the nearly parallel contour lines of `grid`
// within 0.005 mm, appending one PaintedLine per line under `mutex`.
void attach_painted_segment(const EdgeGrid::Grid &grid, const Line &segment, int color, PaintedLines &painted_lines,
                            std::mutex &mutex);

// Cuts the painted triangles (millimetres, placed by `trafo`, then moved by
// -center_offset in scaled units) at each layer's slicing height and attaches
// the cuts to the layer contours. `slice_zs` ascending, one per layer.
void project_painted_triangles(const indexed_triangle_set &facets, const Transform3f &trafo, const Point &center_offset,
                               const std::vector<double> &slice_zs, const std::vector<EdgeGrid::Grid> &layer_edge_grids,
                               const std::vector<ExPolygons> &layer_outlines, std::vector<PaintedLines> &layer_painted_lines,
                               PaintedLinesMutexes &locks, int color);

// The facets of `volume` painted with `extruder`, projected as above; volumes
// other than model parts give nothing.
void project_painted_facets(const PrintObject &object, const ModelVolume &volume, int extruder,
                            const std::vector<EdgeGrid::Grid> &layer_edge_grids, const std::vector<ExPolygons> &layer_outlines,
                            std::vector<PaintedLines> &layer_painted_lines, PaintedLinesMutexes &locks);

// ---- Coloured lines ---------------------------------------------------------

// One ColoredLines per contour, covering it in contour order, overlaps
// resolved and short colour slivers absorbed. Consumes painted_lines.
std::vector<ColoredLines> post_process_painted_lines(const std::vector<EdgeGrid::Contour> &contours,
                                                     PaintedLines &&painted_lines);
// Maximal runs (first, last) of equal colour of a closed contour; the last
// run may wrap past the end (first > last).
std::vector<std::pair<size_t, size_t>> get_segments(const ColoredLines &contour);
BoundingBox get_extents(const std::vector<ColoredLines> &colored_contours);

// ---- Colour graph -----------------------------------------------------------

// The planar graph of one layer: contour points and Voronoi vertices as
// nodes, contour lines (coloured, one way) and Voronoi edges (both ways) as
// arcs. Contour arc k belongs to line k of the layer and starts at node k.
struct MMU_Graph
{
    enum class ARC_TYPE : int { CONTOUR = 0, VORONOI = 1 };

    struct Arc
    {
        size_t   from_node = 0;
        size_t   to_node = 0;
        int      color = -1; // line colour, -1 for Voronoi arcs
        ARC_TYPE type = ARC_TYPE::CONTOUR;
    };

    struct Node
    {
        Vec2d             point;
        std::list<size_t> arc_indices; // arcs leaving the node, in order added
    };

    std::vector<Node>   nodes;
    std::vector<Arc>    arcs; // never erased; removal only unlinks from nodes
    size_t              contour_node_count = 0;
    std::vector<size_t> contour_first_node;
    std::vector<size_t> contour_sizes;

    bool is_contour_node(size_t idx) const { return idx < contour_node_count; }

    void add_contours(const std::vector<ColoredLines> &colored_contours);
    // Node index per diagram vertex (in vertex order); SIZE_MAX where the
    // vertex got none (outside the contour box grown by 0.0001 mm).
    std::vector<size_t> append_voronoi_vertices(const Geometry::VoronoiDiagram &vd, const Polygons &contour_polygons,
                                                BoundingBox bbox);
    void append_edge(size_t from, size_t to, int color, ARC_TYPE type);
    void remove_edge(size_t from, size_t to);
    void remove_nodes_with_one_arc();
};

// The colour graph of a layer's numbered coloured contours.
MMU_Graph build_graph(size_t layer_idx, const std::vector<ColoredLines> &colored_contours);

// ---- Per-layer colour regions -----------------------------------------------

// Layers [begin, end) of the segmentation: painted lines -> colour regions.
void segment_painted_layer(size_t begin, size_t end, const std::vector<EdgeGrid::Grid> &layer_edge_grids,
                           const std::vector<ExPolygons> &layer_outlines, std::vector<PaintedLines> &layer_painted_lines,
                           std::vector<std::vector<ExPolygons>> &layer_colour_regions, size_t filament_count,
                           const ThrowOnCancel &throw_on_cancel);
void remove_multiple_edges_in_vertices(MMU_Graph &graph, const std::vector<ColoredLines> &colored_contours);
// filament_count + 1 lists of hole-free counter-clockwise regions.
std::vector<ExPolygons> walk_color_regions(const MMU_Graph &graph, size_t filament_count);

// ---- Top and bottom, cutting and merging ------------------------------------

// Per colour (filament count + 1), per layer: the colours of painted top and
// bottom surfaces, carried into the shell layers below and above them.
std::vector<std::vector<ExPolygons>> mmu_segmentation_top_and_bottom_layers(const PrintObject &object,
                                                                            const std::vector<ExPolygons> &layer_outlines,
                                                                            const ThrowOnCancel &throw_on_cancel);

// Limits every colour region to a band of `cut_width` along its layer's
// outline; even layers use `interlock_depth` when it is not 0.
void cut_segmented_layers(const std::vector<ExPolygons> &layer_outlines, std::vector<std::vector<ExPolygons>> &layer_colour_regions,
                          float cut_width, float interlock_depth, const ThrowOnCancel &throw_on_cancel);

// Side-wall colours overridden by the top and bottom colours; per layer one
// list per filament (colour 0 dropped).
std::vector<std::vector<ExPolygons>> merge_segmented_layers(const std::vector<std::vector<ExPolygons>> &layer_colour_regions,
                                                            std::vector<std::vector<ExPolygons>> &&top_bottom_colour_regions,
                                                            size_t filament_count, const ThrowOnCancel &throw_on_cancel);

} // namespace Kerfa
