#pragma once
// Centre lines of thin regions with their local full width, from the Voronoi
// diagram of the region's edges. Widths are scaled units. Only Voronoi code
// includes this header; others call ExPolygon::medial_axis.

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/geometry/voronoi/Voronoi.hpp"

#include <vector>

namespace Kerfa::Geometry {

class MedialAxis
{
public:
    // The region must outlive this object.
    MedialAxis(double min_width, double max_width, const ExPolygon &expolygon);

    // Appends the chained centre lines (existing entries stay).
    void build(ThickPolylines *polylines);
    // The same without widths.
    void build(Polylines *polylines);

private:
    struct EdgeData
    {
        bool   valid = false;
        double start_width = 0.; // at the start vertex of the pair's first (even) edge
        double end_width = 0.;
    };

    // Entry of the edge's twin pair and whether the edge is the pair's odd one.
    std::pair<EdgeData &, bool> edge_data(const VoronoiEdge &edge);
    bool validate_edge(const VoronoiEdge *edge);
    void process_edge_neighbors(const VoronoiEdge *edge, ThickPolyline *polyline);

    const ExPolygon      *m_expolygon;
    Lines                 m_lines;
    double                m_min_width;
    double                m_max_width;
    VoronoiDiagram        m_vd;
    std::vector<EdgeData> m_edge_data;
};

} // namespace Kerfa::Geometry
