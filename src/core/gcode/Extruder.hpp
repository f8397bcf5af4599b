#pragma once
// The running bookkeeping of one tool while G-code is written: the E value the
// firmware believes in, the filament retracted, the total pushed through, and
// per-tool readings of the filament and retraction options. E values in mm of
// filament. Used from the thread that writes the G-code.

#include <cstdint>

namespace Kerfa {

class GCodeConfig;

// The E counter and retracted amount that all tools of one filament path use
// (single-extruder multi-material). Owned by the export's G-code writer, so
// that two exports never share one.
struct ExtruderShare
{
    double E = 0.;
    double retracted = 0.;
};

class Extruder
{
public:
    // With a share, every extruder made over it uses its E counter and retracted
    // amount (one physical filament path); constructing one resets them. The
    // config and the share must outlive the extruder.
    Extruder(unsigned int id, const GCodeConfig *config, ExtruderShare *share = nullptr);
    virtual ~Extruder() = default;

    unsigned int id() const { return m_id; }
    // Records an extrusion (a retraction when negative); returns dE.
    double extrude(double dE);
    // Brings the retracted amount up to length; returns the E change made (>= 0).
    double retract(double length, double restart_extra);
    // Pushes back all retracted filament plus the restart extra; returns that amount.
    double unretract();
    // State reported by custom G-code; throws RuntimeError on negative values.
    void set_retracted(double retracted, double restart_extra);

    double E() const { return m_share ? m_share->E : m_E; }
    // E as custom G-code reports it; the totals stay as they are.
    void set_E(double e) { E_ref() = e; }
    // Zeroes E (the shared one too) after the firmware's E was reset.
    void reset_E();
    double own_E() const { return m_E; }
    double e_per_mm3() const { return m_e_per_mm3; }
    double retracted() const { return m_share ? m_share->retracted : m_retracted; }
    double restart_extra() const { return m_restart_extra; }
    double used_filament() const;
    double extruded_volume() const;

    double filament_flow_ratio() const;
    double filament_diameter() const;
    double filament_density() const;
    double filament_cost() const;
    double retract_before_wipe() const;
    double retract_after_wipe() const;
    double retraction_length() const;
    double retract_lift() const;
    int retract_speed() const;
    bool use_firmware_retraction() const;
    int deretract_speed() const;
    double retract_restart_extra() const;
    double retract_length_toolchange() const;
    double retract_restart_extra_toolchange() const;
    double travel_slope() const;

private:
    double &E_ref() { return m_share ? m_share->E : m_E; }
    double &R_ref() { return m_share ? m_share->retracted : m_retracted; }
    bool relative() const;

    const GCodeConfig *m_config;
    unsigned int m_id;
    double m_E = 0.;
    double m_absolute_E = 0.;
    double m_retracted = 0.;
    double m_restart_extra = 0.;
    double m_e_per_mm3 = 0.;
    ExtruderShare *m_share;
};

} // namespace Kerfa
