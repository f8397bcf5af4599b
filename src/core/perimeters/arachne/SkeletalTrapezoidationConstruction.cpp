// Building the skeletal trapezoidation from the Voronoi diagram of the
// outline's segments: each cell's edges inside the region become a chain of
// quads with a rib to the cell's source after each medial piece, and each
// Voronoi edge met a second time (from the neighbouring cell) reuses the
// half-edges made the first time, run the other way.

#include "core/perimeters/arachne/SkeletalTrapezoidation.hpp"

#include <cmath>
#include <unordered_set>

#include <boost/log/trivial.hpp>

#include "core/geometry/voronoi/Voronoi.hpp"
#include "core/geometry/voronoi/VoronoiUtils.hpp"

namespace Kerfa::Arachne {

using Geometry::VoronoiUtils;

namespace {

coord_t integer_length(const Point &d)
{
    const int64_t sq = int64_t(d.x()) * int64_t(d.x()) + int64_t(d.y()) * int64_t(d.y());
    return coord_t(std::sqrt(double(sq)));
}

// Points of the straight bisector between two vertex sources p0 and p1, from
// start to end, cut into an even number of pieces about `step` long. Where
// the edge passes them, the two points from which p0 and p1 are seen under
// the angle pi - transitioning_angle are added: the bead count may change
// there.
Points discretize_bisector(const Point &p0, const Point &p1, const Point &start, const Point &end, coord_t step,
                           double transitioning_angle)
{
    const Point d = p1 - p0;
    const coord_t L = integer_length(d);
    if (L == 0)
        return {start, end}; // Coincident sources have no bisector to mark.
    const Point axis(-d.y(), d.x());
    const Point middle((p0.x() + p1.x()) / 2, (p0.y() + p1.y()) / 2);
    auto project = [&](const Point &p) {
        const Point v = p - middle;
        return coord_t((v.x() * axis.x() + v.y() * axis.y()) / L);
    };
    const coord_t start_pos = project(start);
    const coord_t end_pos = project(end);

    const float bound = float(0.5 / std::tan((M_PI - transitioning_angle) * 0.5));
    const coord_t h_neg = coord_t(-float(L) * bound);
    const coord_t h_pos = coord_t(float(L) * bound);
    auto marking = [&](coord_t h) {
        return Point(middle.x() + axis.x() * h / L, middle.y() + axis.y() * h / L);
    };

    const coord_t direction = start_pos > end_pos ? -1 : 1;
    const coord_t first_threshold = direction < 0 ? h_pos : h_neg;
    const coord_t second_threshold = direction < 0 ? h_neg : h_pos;
    const Point first_marking = marking(first_threshold);
    const Point second_marking = marking(second_threshold);
    bool want_first = direction * first_threshold > direction * start_pos;
    bool want_second = direction * second_threshold > direction * start_pos;

    Points out;
    out.push_back(start);
    const Point span = end - start;
    coord_t n = step > 0 ? (integer_length(span) + step / 2) / step : 0;
    if (n % 2 == 1)
        ++n; // so that a point always falls in the middle
    for (coord_t k = 1; k < n; ++k) {
        const Point here(start.x() + span.x() * k / n, start.y() + span.y() * k / n);
        const coord_t pos = project(here);
        if (want_first && direction * pos > direction * first_threshold) {
            out.push_back(first_marking);
            want_first = false;
        }
        if (want_second && direction * pos > direction * second_threshold) {
            out.push_back(second_marking);
            want_second = false;
        }
        out.push_back(here);
    }
    if (want_second && direction * end_pos > direction * second_threshold)
        out.push_back(second_marking);
    out.push_back(end);
    return out;
}

} // namespace

SkeletalTrapezoidation::SkeletalTrapezoidation(const Polygons &polys, const BeadingStrategy &beading_strategy,
                                               double transitioning_angle, coord_t discretization_step,
                                               coord_t transition_filter_distance, coord_t allowed_deviation,
                                               coord_t propagation_blend_distance)
    : transitioning_angle(transitioning_angle)
    , discretization_step(discretization_step)
    , transition_filter_distance(transition_filter_distance)
    , allowed_deviation(allowed_deviation)
    , propagation_blend_distance(propagation_blend_distance)
    , beading_strategy(beading_strategy)
{
    // Keyed by address; a fuller table keeps lookups short.
    vd_edge_to_he_edge.max_load_factor(0.8f);
    vd_node_to_he_node.max_load_factor(0.8f);
    constructFromPolygons(polys);
}

void SkeletalTrapezoidation::constructFromPolygons(const Polygons &polys)
{
    vd_edge_to_he_edge.clear();
    vd_node_to_he_node.clear();

    Segments segments;
    for (size_t poly_idx = 0; poly_idx < polys.size(); ++poly_idx)
        for (size_t point_idx = 0; point_idx < polys[poly_idx].points.size(); ++point_idx)
            segments.emplace_back(&polys, uint32_t(poly_idx), uint32_t(point_idx));

    Geometry::VoronoiDiagram voronoi_diagram;
    voronoi_diagram.construct_voronoi(segments.begin(), segments.end(), /* try_to_repair */ true);

    for (const Geometry::VoronoiCell &cell : voronoi_diagram.cells()) {
        if (cell.incident_edge() == nullptr)
            continue;

        Point start_source_point;
        Point end_source_point;
        const VoronoiEdge *starting_vd_edge = nullptr;
        const VoronoiEdge *ending_vd_edge = nullptr;
        if (cell.contains_segment()) {
            const Geometry::SegmentCellRange<Point> range =
                VoronoiUtils::compute_segment_cell_range(cell, segments.begin(), segments.end());
            start_source_point = range.segment_start;
            end_source_point = range.segment_end;
            starting_vd_edge = range.first_edge;
            ending_vd_edge = range.last_edge;
            // A chain of one edge only comes from a degenerate diagram; walking
            // "the edges between" would go all the way round the cell.
            if (starting_vd_edge == nullptr || ending_vd_edge == nullptr || starting_vd_edge == ending_vd_edge)
                continue;
        } else {
            const Geometry::PointCellRange<Point> range =
                VoronoiUtils::compute_point_cell_range(cell, segments.begin(), segments.end());
            start_source_point = range.source_point;
            end_source_point = range.source_point;
            starting_vd_edge = range.first_edge;
            ending_vd_edge = range.last_edge;
            if (starting_vd_edge == nullptr || ending_vd_edge == nullptr || starting_vd_edge == ending_vd_edge)
                continue;
        }

        // A chain running through infinity only comes from a diagram the
        // repair could not fix (it has said so); its cell is left out.
        bool finite = true;
        for (const VoronoiEdge *vd_edge = starting_vd_edge;; vd_edge = vd_edge->next()) {
            finite = finite && vd_edge->vertex0() != nullptr && vd_edge->vertex1() != nullptr;
            if (vd_edge == ending_vd_edge)
                break;
        }
        if (!finite)
            continue;

        edge_t *prev_edge = nullptr;
        transferEdge(start_source_point, VoronoiUtils::to_point(starting_vd_edge->vertex1()), *starting_vd_edge,
                     prev_edge, start_source_point, end_source_point, segments);
        if (auto it = vd_node_to_he_node.find(starting_vd_edge->vertex0()); it != vd_node_to_he_node.end())
            it->second->data.boundary_distance = 0;
        // Without a half-edge to end on there is nothing to hang a rib on.
        if (prev_edge)
            graph.makeRib(prev_edge, start_source_point, end_source_point);
        for (const VoronoiEdge *vd_edge = starting_vd_edge->next(); vd_edge != ending_vd_edge; vd_edge = vd_edge->next()) {
            transferEdge(VoronoiUtils::to_point(vd_edge->vertex0()), VoronoiUtils::to_point(vd_edge->vertex1()),
                         *vd_edge, prev_edge, start_source_point, end_source_point, segments);
            if (prev_edge)
                graph.makeRib(prev_edge, start_source_point, end_source_point);
        }
        transferEdge(VoronoiUtils::to_point(ending_vd_edge->vertex0()), end_source_point, *ending_vd_edge, prev_edge,
                     start_source_point, end_source_point, segments);
        if (prev_edge && prev_edge->to)
            prev_edge->to->data.boundary_distance = 0;
    }

    separatePointyQuadEndNodes();
    graph.collapseSmallEdges(5);

    // Quad starts hold their start node.
    for (edge_t &edge : graph.edges)
        if (edge.prev == nullptr && edge.from)
            edge.from->incident_edge = &edge;
}

void SkeletalTrapezoidation::transferEdge(const Point &from, const Point &to, const VoronoiEdge &vd_edge,
                                          edge_t *&prev_edge, const Point &start_source_point,
                                          const Point &end_source_point, const Segments &segments)
{
    if (auto found = vd_edge_to_he_edge.find(vd_edge.twin()); found != vd_edge_to_he_edge.end()) {
        // The neighbouring cell came first: run its half-edges backwards.
        edge_t *source_twin = found->second;
        const auto end_it = vd_node_to_he_node.find(vd_edge.vertex1());
        node_t *end_node = end_it != vd_node_to_he_node.end() ? end_it->second : nullptr;
        if (source_twin == nullptr) {
            BOOST_LOG_TRIVIAL(warning) << "Encountered a voronoi edge without twin.";
            return;
        }
        for (edge_t *twin = source_twin;;) {
            graph.edges.emplace_front(SkeletalTrapezoidationEdge());
            edge_t *edge = &graph.edges.front();
            edge->from = twin->to;
            edge->to = twin->from;
            edge->twin = twin;
            twin->twin = edge;
            edge->from->incident_edge = edge;
            if (prev_edge) {
                edge->prev = prev_edge;
                prev_edge->next = edge;
            }
            prev_edge = edge;
            if (prev_edge->to == end_node)
                return;
            if (twin->prev == nullptr || twin->prev->twin == nullptr || twin->prev->twin->prev == nullptr) {
                BOOST_LOG_TRIVIAL(error) << "Discretized segment behaves oddly!";
                return;
            }
            graph.makeRib(prev_edge, start_source_point, end_source_point);
            // Over the rib pair to the previous medial half-edge of the twin's chain.
            twin = twin->prev->twin->prev;
        }
    }

    const Points discretized = discretize(vd_edge, segments);
    if (discretized.size() < 2)
        BOOST_LOG_TRIVIAL(warning) << "Discretized Voronoi edge is degenerate.";

    node_t *v0 = nullptr;
    if (prev_edge == nullptr) {
        v0 = &makeNode(*vd_edge.vertex0(), from);
    } else if (prev_edge->to) {
        v0 = prev_edge->to;
    } else {
        BOOST_LOG_TRIVIAL(warning) << "Previous edge doesn't go anywhere.";
        v0 = &makeNode(*vd_edge.vertex0(), from);
    }
    // The list's ends only fix the count: the chain ends at `from` and `to`.
    const size_t count = discretized.size();
    for (size_t i = 1; i < count; ++i) {
        node_t *v1 = nullptr;
        if (i < count - 1) {
            graph.nodes.emplace_front(SkeletalTrapezoidationJoint(), discretized[i]);
            v1 = &graph.nodes.front();
        } else {
            v1 = &makeNode(*vd_edge.vertex1(), to);
        }
        graph.edges.emplace_front(SkeletalTrapezoidationEdge());
        edge_t *edge = &graph.edges.front();
        edge->from = v0;
        edge->to = v1;
        v0->incident_edge = edge;
        if (prev_edge) {
            edge->prev = prev_edge;
            prev_edge->next = edge;
        }
        prev_edge = edge;
        if (i < count - 1)
            graph.makeRib(prev_edge, start_source_point, end_source_point);
        v0 = v1;
    }
    vd_edge_to_he_edge[&vd_edge] = prev_edge;
}

Points SkeletalTrapezoidation::discretize(const VoronoiEdge &vd_edge, const Segments &segments) const
{
    const Point start = VoronoiUtils::to_point(vd_edge.vertex0());
    const Point end = VoronoiUtils::to_point(vd_edge.vertex1());
    const Geometry::VoronoiCell &left_cell = *vd_edge.cell();
    const Geometry::VoronoiCell &right_cell = *vd_edge.twin()->cell();
    const bool point_left = left_cell.contains_point();
    const bool point_right = right_cell.contains_point();

    if ((!point_left && !point_right) || vd_edge.is_secondary())
        return {start, end};
    if (point_left != point_right) {
        const Geometry::VoronoiCell &point_cell = point_left ? left_cell : right_cell;
        const Geometry::VoronoiCell &segment_cell = point_left ? right_cell : left_cell;
        const Point source_point = VoronoiUtils::get_source_point(point_cell, segments.begin(), segments.end());
        const PolygonsSegmentIndex &source_segment =
            VoronoiUtils::get_source_segment(segment_cell, segments.begin(), segments.end());
        return VoronoiUtils::discretize_parabola(source_point, source_segment, start, end, discretization_step,
                                                 float(transitioning_angle));
    }
    const Point p0 = VoronoiUtils::get_source_point(left_cell, segments.begin(), segments.end());
    const Point p1 = VoronoiUtils::get_source_point(right_cell, segments.begin(), segments.end());
    return discretize_bisector(p0, p1, start, end, discretization_step, transitioning_angle);
}

STHalfEdgeNode &SkeletalTrapezoidation::makeNode(const VoronoiVertex &vd_vertex, const Point &point)
{
    if (auto it = vd_node_to_he_node.find(&vd_vertex); it != vd_node_to_he_node.end())
        return *it->second;
    graph.nodes.emplace_front(SkeletalTrapezoidationJoint(), point);
    node_t *node = &graph.nodes.front();
    vd_node_to_he_node.emplace(&vd_vertex, node);
    return *node;
}

void SkeletalTrapezoidation::separatePointyQuadEndNodes()
{
    std::unordered_set<node_t *> visited_nodes;
    for (edge_t &edge : graph.edges) {
        if (edge.prev)
            continue;
        edge_t *quad_start = &edge;
        if (visited_nodes.insert(quad_start->from).second)
            continue;
        // Shared with an earlier quad start: give this one its own copy.
        graph.nodes.emplace_back(quad_start->from->data, quad_start->from->point);
        node_t *copy = &graph.nodes.back();
        copy->incident_edge = quad_start;
        quad_start->from = copy;
        if (quad_start->twin)
            quad_start->twin->to = copy;
    }
}

} // namespace Kerfa::Arachne
