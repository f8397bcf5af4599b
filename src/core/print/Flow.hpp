#pragma once
// The cross-section of one kind of extrusion: width, height and spacing of the
// strands (millimetres, single precision), the nozzle, and whether it is a
// round bridge strand. Pure value type; all operations are thread-safe.

#include <string>

namespace Kerfa {

class ConfigOptionFloatOrPercent;
class ConfigOptionResolver;

// Order is fixed: 4 to 7 share the automatic width of the nozzle itself.
enum FlowRole {
    frOuterWall,
    frInnerWall,
    frSparseInfill,
    frInternalSolidInfill,
    frTopSurface,
    frSupport,
    frSupportInterface,
    frSupportTransition,
};

class Flow
{
public:
    Flow() = default;
    // Stored as given, without checks.
    Flow(float width, float height, float spacing, float nozzle_diameter, bool bridge)
        : m_width(width), m_height(height), m_spacing(spacing), m_nozzle_diameter(nozzle_diameter), m_bridge(bridge) {}

    float width() const { return m_width; }
    float height() const { return m_height; }
    float spacing() const { return m_spacing; }
    float nozzle_diameter() const { return m_nozzle_diameter; }
    bool bridge() const { return m_bridge; }

    // Volume per millimetre (cross-section area, mm^2); throws FlowErrorNegativeFlow when not positive.
    double mm3_per_mm() const;
    // Same height, the width that gives the new spacing.
    Flow with_spacing(float spacing) const;
    // A flow whose mm3_per_mm() is the requested area, keeping the spacing where it can.
    Flow with_cross_section(float area) const;

    bool operator==(const Flow &rhs) const = default;

    static float auto_extrusion_width(FlowRole role, float nozzle_diameter);
    // Throws FlowErrorNegativeSpacing when not positive.
    static float rounded_rectangle_extrusion_spacing(float width, float height);
    static float rounded_rectangle_extrusion_width_from_spacing(float spacing, float height);
    static float bridge_extrusion_spacing(float diameter);
    // width: absolute mm, percent of the nozzle, or 0 (or less) for automatic.
    static Flow new_from_config_width(FlowRole role, const ConfigOptionFloatOrPercent &width, float nozzle_diameter,
                                      float height);
    // A width option of a configuration resolved to millimetres; 0 falls back to
    // "line_width", then to the automatic width of the key's group.
    static double extrusion_width(const std::string &opt_key, const ConfigOptionFloatOrPercent *opt,
                                  const ConfigOptionResolver &config, unsigned int first_printing_extruder = 0);
    static double extrusion_width(const std::string &opt_key, const ConfigOptionResolver &config,
                                  unsigned int first_printing_extruder = 0);

private:
    float m_width = 0.f;
    float m_height = 0.f;
    float m_spacing = 0.f;
    float m_nozzle_diameter = 0.f;
    bool m_bridge = false;
};

} // namespace Kerfa
