#pragma once
// Per-point speeds of walls and bridges that hang beyond the layer below or
// run over curled extrusions: the outlines and curled lines of the current
// and the previous layer, per print object. One per generator, export thread.

#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Point.hpp"

#include <map>
#include <memory>
#include <vector>

namespace Kerfa {

class ExtrusionPath;
class Layer;
class PrintObject;
struct CurledLine;

// One point of a path with its speed (mm/s, whole) and the fraction of its
// width still supported (1 fully, 0 or below in the air).
struct ProcessedPoint
{
    Point p;
    float speed = 1.f;
    float overlap = 1.f;
};

// A position (mm) and its distance: the signed distance to the lower outline
// plus half the width (0: the centre half a width inside).
struct ExtendedPoint
{
    Vec2d position;
    float distance = 0.f;
};

class ExtrusionQualityEstimator
{
public:
    ExtrusionQualityEstimator();
    ~ExtrusionQualityEstimator();
    ExtrusionQualityEstimator(ExtrusionQualityEstimator &&) noexcept;
    ExtrusionQualityEstimator &operator=(ExtrusionQualityEstimator &&) noexcept;

    // Shifts this layer's outline and curls of the object to "lower"; null does nothing.
    void prepare_for_new_layer(const PrintObject *object, const Layer *layer);
    void set_current_object(const PrintObject *object) { m_active_object = object; }

    // overlap_levels in percent; speeds absolute (mm/s) or, with speeds_percent, percent of reference_speed.
    std::vector<ProcessedPoint> estimate_extrusion_quality(const ExtrusionPath &path,
                                                           const std::vector<double> &overlap_levels,
                                                           const std::vector<double> &speeds, bool speeds_percent,
                                                           float reference_speed, float path_speed, bool use_curls) const;

private:
    struct Tables;
    std::unique_ptr<Tables> m_tables;
    const PrintObject *m_active_object = nullptr;
};

} // namespace Kerfa
