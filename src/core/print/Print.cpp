#include "core/print/Print.hpp"

#include "core/print/PrintInvalidation.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

#include <algorithm>

namespace Kerfa {

Print::Print()
{
    // Templates (output names, custom G-code) read the print's settings.
    m_placeholder_parser.set_external_config(&m_full_print_config);
}

Print::~Print()
{
    this->clear();
}

std::vector<ObjectID> Print::print_object_ids() const
{
    std::vector<ObjectID> out;
    out.reserve(m_objects.size() + 1);
    for (const PrintObject *object : m_objects)
        out.push_back(object->id());
    return out;
}

void Print::clear()
{
    std::scoped_lock lock(this->state_mutex());
    PrintBaseWithState::invalidate_all_steps();
    for (PrintObject *object : m_objects)
        delete object;
    m_objects.clear();
    m_print_regions.clear();
}

bool Print::invalidate_step(PrintStep step)
{
    bool invalidated = PrintBaseWithState::invalidate_step(step);
    if (step != PrintStep::GCodeExport)
        invalidated |= PrintBaseWithState::invalidate_step(PrintStep::GCodeExport);
    return invalidated;
}

bool Print::invalidate_steps(std::initializer_list<PrintStep> steps)
{
    std::vector<PrintStep> all(steps);
    if (std::any_of(all.begin(), all.end(), [](PrintStep s) { return s != PrintStep::GCodeExport; }) &&
        std::find(all.begin(), all.end(), PrintStep::GCodeExport) == all.end())
        all.push_back(PrintStep::GCodeExport);
    return PrintBaseWithState::invalidate_steps(all.begin(), all.end());
}

bool Print::invalidate_state_by_config_options(const ConfigOptionResolver & /* new_config */,
                                               const std::vector<t_config_option_key> &opt_keys)
{
    if (opt_keys.empty())
        return false;
    std::vector<PrintStep>       print_steps;
    std::vector<PrintObjectStep> object_steps;
    bool invalidated = false;
    for (const t_config_option_key &key : opt_keys) {
        if (const ConfigKeySteps *steps = print_config_key_steps(key)) {
            print_steps.insert(print_steps.end(), steps->print_steps.begin(), steps->print_steps.end());
            object_steps.insert(object_steps.end(), steps->object_steps.begin(), steps->object_steps.end());
        } else
            invalidated |= PrintBaseWithState::invalidate_all_steps();
    }
    std::sort(print_steps.begin(), print_steps.end());
    print_steps.erase(std::unique(print_steps.begin(), print_steps.end()), print_steps.end());
    for (PrintStep step : print_steps)
        invalidated |= this->invalidate_step(step);
    std::sort(object_steps.begin(), object_steps.end());
    object_steps.erase(std::unique(object_steps.begin(), object_steps.end()), object_steps.end());
    for (PrintObjectStep step : object_steps)
        for (PrintObject *object : m_objects)
            invalidated |= object->invalidate_step(step);
    return invalidated;
}

bool Print::is_step_done(PrintObjectStep step) const
{
    if (m_objects.empty())
        return false;
    std::scoped_lock lock(this->state_mutex());
    for (const PrintObject *object : m_objects)
        if (!object->is_step_done_unguarded(step))
            return false;
    return true;
}

} // namespace Kerfa
