#pragma once
// Chooses the direction of bridge lines over areas that lie over air, and
// tells which part of the areas lines in that direction cover while anchored
// at both ends on the layer below. Scaled integer coordinates; angles in
// radians, -1 meaning "none". One detector per computation and thread.

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"

#include <vector>

namespace Kerfa {

class BridgeDetector
{
public:
    // `lower_slices` (and `areas` in the second form) are referenced, not
    // copied: they must outlive the detector. Throws InvalidArgument for a
    // spacing that is not positive.
    BridgeDetector(ExPolygon area, const ExPolygons &lower_slices, coord_t spacing);
    BridgeDetector(const ExPolygons &areas, const ExPolygons &lower_slices, coord_t spacing);
    BridgeDetector(const BridgeDetector &)            = delete;
    BridgeDetector &operator=(const BridgeDetector &) = delete;

    // Finds a direction (0: choose; otherwise try only that one) and stores it
    // in angle(), folded into [0, pi). False, and nothing stored, when no line
    // can be anchored at both ends.
    bool detect_angle(double bridge_direction = 0.);
    // Candidate angles of the automatic search, ascending, none two within one
    // degree of each other.
    std::vector<double> bridge_direction_candidates() const;
    // The part of the areas (grown by half a spacing) that anchored lines at
    // `angle` (-1: the detected one) cover, in the input frame.
    Polygons coverage(double angle = -1., bool precise = true) const;
    // Outline pieces of the areas not resting on the lower slices and not
    // parallel to the lines.
    void unsupported_edges(double angle, Polylines *unsupported) const;
    Polylines unsupported_edges(double angle = -1.) const;

    double angle() const { return m_angle; }
    const Polylines &anchor_edges() const { return m_anchor_edges; }
    const ExPolygons &anchor_regions() const { return m_anchor_regions; }

    // One scored candidate; sorting puts the highest coverage first.
    struct BridgeDirection
    {
        double angle;
        double coverage { 0. };   // total length of the lines anchored at both ends
        double max_length { 0. }; // the longest of them
        bool operator<(const BridgeDirection &other) const { return coverage > other.coverage; }
    };

private:
    void initialize();

    const ExPolygons &m_areas;
    ExPolygons        m_owned_areas;
    const ExPolygons &m_lower_slices;
    coord_t           m_spacing;
    double            m_resolution { 0. };
    double            m_angle { -1. };
    Polylines         m_anchor_edges;
    ExPolygons        m_anchor_regions;
};

// Strips of the area cut every `spacing` along x, each narrowed by a quarter
// spacing on both sides; appended to `out`.
void get_trapezoids3_half(const ExPolygon &area, Polygons *out, float spacing);

} // namespace Kerfa
