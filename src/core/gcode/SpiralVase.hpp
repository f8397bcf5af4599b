#pragma once
// The spiral vase stage of the layer pipeline: in a spiral layer (one wall,
// printed as a single loop) Z rises along the extrusion moves from the layer
// below to the layer's own height, travels and retractions disappear, the
// first spiral layer may ramp its flow up and the last one is followed by a
// copy of itself that ramps the flow down at constant height. Optionally each
// point is pulled towards the previous spiral layer to hide the seam.
//
// One per export; serial, in layer order. Lengths in mm.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/config/PrintConfig.hpp"
#include "core/gcode/GCodeReader.hpp"

namespace Kerfa {

class SpiralVase
{
public:
    struct SpiralPoint
    {
        float x = 0.f;
        float y = 0.f;
    };

    explicit SpiralVase(const PrintConfig &config);

    // How far (mm) a point may be pulled towards the previous layer.
    void set_max_xy_smoothing(float max_xy_smoothing) { m_max_xy_smoothing = max_xy_smoothing; }
    void enable(bool enabled) { m_enabled = enabled; }
    bool is_enabled() const { return m_enabled; }
    // The current layer is the first spiral layer.
    void set_transition_layer(bool transition) { m_transition_layer = transition; }
    bool is_transition_layer() const { return m_transition_layer; }

    // The rewritten layer; a layer that is not enabled only moves the reader.
    std::string process_layer(const std::string &gcode, bool last_layer);

private:
    const PrintConfig &m_config;
    GCodeReader m_reader;
    float m_max_xy_smoothing = 0.f;
    bool m_enabled = false;
    bool m_transition_layer = false;
    bool m_smooth_spiral = false;
    // End points of the previous spiral layer's extrusions (smooth spiral only).
    std::unique_ptr<std::vector<SpiralPoint>> m_previous_layer;
};

namespace SpiralVaseHelpers {

using SpiralPoint = SpiralVase::SpiralPoint;

float distance(SpiralPoint a, SpiralPoint b);
SpiralPoint subtract(SpiralPoint a, SpiralPoint b);
SpiralPoint add(SpiralPoint a, SpiralPoint b);
SpiralPoint scale(SpiralPoint a, float factor);
float dot(SpiralPoint a, SpiralPoint b);
// Projection of p onto segment ab, parameter clamped to [0, 1].
SpiralPoint nearest_point_on_line(SpiralPoint p, SpiralPoint a, SpiralPoint b, float &dist);
// Nearest point over the segments between consecutive points; `found` is false
// (and `dist` untouched) with fewer than two points or only zero-length segments.
SpiralPoint nearest_point_on_lines(SpiralPoint p, const std::vector<SpiralPoint> &points, bool &found, float &dist);

// The segments between consecutive points bucketed on a grid, so that a search
// looks only at segments that can lie within `reach` instead of all of them.
// nearest() gives what nearest_point_on_lines gives whenever that lies closer
// than the reach (candidates are tried in segment order with the same
// comparison); farther answers may differ and are to be ignored.
class SegmentGrid
{
public:
    SegmentGrid(const std::vector<SpiralPoint> &points, float reach);
    SpiralPoint nearest(SpiralPoint p, bool &found, float &dist);

private:
    int64_t cell(float v) const;

    const std::vector<SpiralPoint> &m_points;
    float m_reach = 0.f;
    float m_cell = 1.f;
    // Cells of the points' bounding box, column by column; each lists its
    // segments in m_items from m_offsets[cell] on.
    int64_t m_x0 = 0, m_y0 = 0, m_nx = 0, m_ny = 0;
    std::vector<uint32_t> m_offsets;
    std::vector<uint32_t> m_items;
    std::vector<uint32_t> m_long;       // segments over many cells: always tried
    std::vector<uint32_t> m_candidates; // scratch of nearest()
    // The last query that took each segment: a segment over several cells is tried once.
    std::vector<uint32_t> m_taken;
    uint32_t m_query = 0;
};

} // namespace SpiralVaseHelpers

} // namespace Kerfa
