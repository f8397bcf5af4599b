#pragma once
// The slicing job of one print space: the merged configuration, the print
// objects, the print regions and the print's own step table. Objects and
// regions are owned by the print.

#include "core/config/PrintConfig.hpp"
#include "core/print/PrintBase.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Kerfa {

class PrintObject;
class PrintRegion;

class Print : public PrintBaseWithState<PrintStep, PrintStepCount>
{
public:
    Print();
    ~Print() override;

    const PrintConfig &config() const { return m_config; }
    const PrintObjectConfig &default_object_config() const { return m_default_object_config; }
    const PrintRegionConfig &default_region_config() const { return m_default_region_config; }

    const std::vector<PrintObject *> &objects() const { return m_objects; }
    const std::vector<PrintRegion *> &print_regions() const { return m_print_regions; }

    bool empty() const override { return m_objects.empty(); }
    std::vector<ObjectID> print_object_ids() const override;
    // Invalidates every step (with the cancel callback) and deletes the objects.
    void clear() override;
    // Under the state mutex: whether the G-code export is done.
    bool finished() const override { return this->is_step_done(PrintStep::GCodeExport); }

    // The caller holds the state mutex. Also invalidates the G-code export.
    bool invalidate_step(PrintStep step);
    bool invalidate_steps(std::initializer_list<PrintStep> steps);
    bool invalidate_all_steps() { return PrintBaseWithState::invalidate_all_steps(); }

    // Invalidates what the changed print-level keys make stale (print steps,
    // and the object steps of some keys on every object); an unknown key
    // invalidates every print step. The caller holds the state mutex. True when
    // any step changed.
    bool invalidate_state_by_config_options(const ConfigOptionResolver &new_config,
                                            const std::vector<t_config_option_key> &opt_keys);

    // True when the step is done on every object; false without objects.
    bool is_step_done(PrintObjectStep step) const;
    using PrintBaseWithState::is_step_done;

protected:
    friend class PrintObject;

    PrintConfig       m_config;
    PrintObjectConfig m_default_object_config;
    PrintRegionConfig m_default_region_config;
    std::vector<PrintObject *> m_objects;       // owned
    std::vector<PrintRegion *> m_print_regions; // owned by the objects' region sets
};

} // namespace Kerfa
