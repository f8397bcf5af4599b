#pragma once
// The skeletal trapezoidation of a wall region: its medial axis cut into
// quads (see SkeletalTrapezoidationGraph.hpp), together with the parameters
// of the wall generation that runs on it. The constructor builds the graph
// from the Voronoi diagram of the outline's segments.
//
// Scaled units throughout. One object belongs to one wall generation on one
// thread; the beading strategy is only read and must outlive the object.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include <tsl/ordered_map.h>

#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/voronoi/PolygonsSegmentIndex.hpp"
#include "core/perimeters/arachne/BeadingStrategy.hpp"
#include "core/perimeters/arachne/ExtrusionLine.hpp"
#include "core/perimeters/arachne/SkeletalTrapezoidationGraph.hpp"

// The Voronoi records, declared only: their library stays behind
// geometry/voronoi.
namespace boost::polygon {
template <typename T> class voronoi_edge;
template <typename T> class voronoi_vertex;
} // namespace boost::polygon

namespace Kerfa::Arachne {

// A beading carried from the node where it was computed to others nearby.
struct SkeletalTrapezoidationJoint::BeadingPropagation
{
    BeadingStrategy::Beading beading;
    // Walked upward from the node where the beading was computed.
    coord_t distance_from_lower_source = 0;
    // Walked downward from the peak whose beading this is.
    coord_t distance_from_upper_source = 0;
    // Reached its node only by being carried upward.
    bool upward_only = false;

    explicit BeadingPropagation(const BeadingStrategy::Beading &beading) : beading(beading) {}
};

class SkeletalTrapezoidation
{
public:
    using edge_t = STHalfEdge;
    using node_t = STHalfEdgeNode;
    using VoronoiEdge = boost::polygon::voronoi_edge<double>;
    using VoronoiVertex = boost::polygon::voronoi_vertex<double>;
    using Segments = std::vector<PolygonsSegmentIndex>;

    // Builds the graph of the outline (contours and holes together). Throws
    // InvalidArgument when a coordinate does not fit in 32 bits.
    SkeletalTrapezoidation(const Polygons &polys, const BeadingStrategy &beading_strategy, double transitioning_angle,
                           coord_t discretization_step, coord_t transition_filter_distance,
                           coord_t allowed_deviation, coord_t propagation_blend_distance);
    // The graph points into itself.
    SkeletalTrapezoidation(const SkeletalTrapezoidation &) = delete;
    SkeletalTrapezoidation &operator=(const SkeletalTrapezoidation &) = delete;

    double transitioning_angle;           // radians
    coord_t discretization_step;          // pieces of curved and vertex-vertex edges
    coord_t transition_filter_distance;
    coord_t allowed_deviation;
    coord_t propagation_blend_distance;
    const BeadingStrategy &beading_strategy;

    SkeletalTrapezoidationGraph graph;

    // Valid only while the Voronoi diagram of construction exists.
    // The last half-edge made for each transferred Voronoi edge.
    tsl::ordered_map<const VoronoiEdge *, edge_t *> vd_edge_to_he_edge;
    // The node made for each Voronoi vertex.
    tsl::ordered_map<const VoronoiVertex *, node_t *> vd_node_to_he_node;

    // The per-inset line lists the tool-path pass writes to; not owned.
    std::vector<VariableWidthLines> *output = nullptr;

    // --- Construction from the Voronoi diagram ---------------------------

    void constructFromPolygons(const Polygons &polys);

    // Turns one Voronoi edge into half-edges and ribs appended after
    // prev_edge (null starts a chain). `from` and `to` are the positions of
    // the chain's end nodes.
    void transferEdge(const Point &from, const Point &to, const VoronoiEdge &vd_edge, edge_t *&prev_edge,
                      const Point &start_source_point, const Point &end_source_point, const Segments &segments);

    // Points approximating the edge from its start vertex to its end vertex.
    Points discretize(const VoronoiEdge &vd_edge, const Segments &segments) const;

    // The node of a Voronoi vertex, made at `point` the first time.
    node_t &makeNode(const VoronoiVertex &vd_vertex, const Point &point);

    // Quad starts that share their start node with an earlier one get a
    // node of their own at the same place.
    void separatePointyQuadEndNodes();

    // --- Beadings, junctions and wall lines ---------------------------------
    // The last stage: beadings on the nodes, junctions where the beads cross
    // the edges, and the lines through them. The owner vectors hold what the
    // graph references weakly; it expires when they are dropped.

    using Beading = BeadingStrategy::Beading;
    using BeadingPropagation = SkeletalTrapezoidationJoint::BeadingPropagation;
    using BeadingOwners = std::vector<std::shared_ptr<BeadingPropagation>>;
    using JunctionOwners = std::vector<std::shared_ptr<ExtrusionJunctions>>;

    // The whole wall generation on the graph; appends the lines of each inset
    // to generated_toolpaths[inset]. Call once.
    void generateToolpaths(std::vector<VariableWidthLines> &generated_toolpaths,
                           bool filter_outermost_central_edges = false);

    // Beadings, junctions and lines, into *output.
    void generateSegments();

    // Half-edges inside a quad that rise, highest end node first; at equal
    // height flat edges come first, those leading up again soonest first.
    std::vector<edge_t *> collectUpwardQuadMids();
    // Every node with at least one bead gets the beading of its count,
    // blended with the next count inside a transition.
    void computeNodeBeadings(BeadingOwners &node_beadings);
    void propagateBeadingsUpward(const std::vector<edge_t *> &upward_quad_mids, BeadingOwners &node_beadings);
    void propagateBeadingsDownward(const std::vector<edge_t *> &upward_quad_mids, BeadingOwners &node_beadings);
    // Carries the beading at edge_to_peak->to down to edge_to_peak->from.
    void propagateBeadingsDownward(edge_t *edge_to_peak, BeadingOwners &node_beadings);
    // ratio weighs left; the result keeps the bead count of the thicker one.
    static Beading interpolate(const Beading &left, double ratio_left_to_whole, const Beading &right);
    // As above, but no bead of the blend may pass the switching radius
    // outward unless left's does.
    static Beading interpolate(const Beading &left, double ratio_left_to_whole, const Beading &right,
                               coord_t switching_radius);
    // The node's beading, made on demand.
    std::shared_ptr<BeadingPropagation> getOrCreateBeading(node_t *node, BeadingOwners &node_beadings);
    // The beading of the nearest node within max_dist of graph distance.
    std::shared_ptr<BeadingPropagation> getNearestBeading(node_t *node, coord_t max_dist);

    // A list per rising edge of the junctions where bead centres cross it,
    // from its upper end down.
    void generateJunctions(BeadingOwners &node_beadings, JunctionOwners &edge_junctions);
    // The edge of the quad that ends highest.
    edge_t *getQuadMaxRedgeTo(edge_t *quad_start_edge);
    // Pairs the junctions on both sides of every quad into line segments.
    void connectJunctions(JunctionOwners &edge_junctions);
    // Extends the last line of the inset where it meets the segment, else
    // starts a new one.
    void addToolpathSegment(const ExtrusionJunction &from, const ExtrusionJunction &to, bool is_odd,
                            bool force_new_path, bool from_is_3way, bool to_is_3way);
    // An open hexagon, a dot of the middle bead, around each isolated peak
    // whose beading has an odd bead count.
    void generateLocalMaximaSingleBeads();

    // --- Bead counts and transitions ---------------------------------------
    // The steps that prepare the graph for the beadings, public so that the
    // tool-path pass and tests can run them one by one. The pass runs, in
    // this order: updateIsCentral, filterOuterCentral (only when the
    // outermost central edges are to be dropped), updateBeadCount,
    // filterNoncentralRegions, generateTransitioningRibs, generateExtraRibs.

    using TransitionMiddle = SkeletalTrapezoidationEdge::TransitionMiddle;
    using TransitionEnd = SkeletalTrapezoidationEdge::TransitionEnd;
    using TransitionMiddles = std::list<TransitionMiddle>;
    using TransitionEnds = std::list<TransitionEnd>;
    // Owners of the per-edge record lists that the edges refer to weakly:
    // dropping the owner expires every reference at once.
    using TransitionMiddleOwners = std::vector<std::shared_ptr<TransitionMiddles>>;
    using TransitionEndOwners = std::vector<std::shared_ptr<TransitionEnds>>;
    // A middle in the list of an edge.
    struct TransitionMidRef
    {
        edge_t *edge;
        TransitionMiddles::iterator transition_it;
    };

    // Marks the edges where the walls from both sides meet.
    void updateIsCentral();
    // Makes every quad-start half-edge and its twin non-central.
    void filterOuterCentral();
    // Bead counts of central nodes and local maxima.
    void updateBeadCount();
    static bool isEndOfCentral(const edge_t &edge);
    // Closes non-central gaps between central regions of (nearly) equal count.
    void filterNoncentralRegions();
    bool filterNoncentralRegions(edge_t *to_edge, coord_t bead_count, coord_t traveled_dist, coord_t max_dist);
    // Nodes where the beading changes non-linearly with the thickness.
    void generateExtraRibs();

    // Places the transitions between bead counts and inserts nodes at their
    // ends; owns every transition record while it runs.
    void generateTransitioningRibs();
    void generateTransitionMids(TransitionMiddleOwners &edge_transitions);
    void filterTransitionMids();
    std::list<TransitionMidRef> dissolveNearbyTransitions(edge_t *edge_to_start, const TransitionMiddle &origin_transition,
                                                          coord_t traveled_dist, coord_t max_dist, bool going_up);
    void dissolveBeadCountRegion(edge_t *edge_to_start, coord_t from_bead_count, coord_t to_bead_count);
    bool filterEndOfCentralTransition(edge_t *edge_to_start, coord_t traveled_dist, coord_t max_dist,
                                      coord_t replacing_bead_count);
    void generateAllTransitionEnds(TransitionEndOwners &edge_transition_ends);
    void generateTransitionEnds(edge_t &edge, coord_t mid_pos, coord_t lower_bead_count,
                                TransitionEndOwners &edge_transition_ends);
    bool generateTransitionEnd(edge_t &edge, coord_t start_pos, coord_t end_pos, coord_t transition_half_length,
                               double start_rest, double end_rest, coord_t lower_bead_count,
                               TransitionEndOwners &edge_transition_ends);
    bool isGoingDown(edge_t *outgoing, coord_t traveled_dist, coord_t max_dist, coord_t lower_bead_count) const;
    void applyTransitions(TransitionEndOwners &edge_transition_ends);
};

} // namespace Kerfa::Arachne
