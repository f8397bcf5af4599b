#include "core/print/PrintObject.hpp"

#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"

namespace Kerfa {

PrintObject::PrintObject(Print *print) : PrintObjectBaseWithState(print) {}

PrintObject::~PrintObject()
{
    this->clear_layers();
}

Layer *PrintObject::add_layer(int id, double height, double print_z, double slice_z)
{
    m_layers.push_back(new Layer(size_t(id), this, height, print_z, slice_z));
    return m_layers.back();
}

void PrintObject::clear_layers()
{
    if (m_shared_object != nullptr)
        return;
    for (Layer *layer : m_layers)
        delete layer;
    m_layers.clear();
}

bool PrintObject::invalidate_step(PrintObjectStep step)
{
    using OS = PrintObjectStep;
    using PS = PrintStep;
    bool invalidated = PrintObjectBaseWithState::invalidate_step(step);
    // What falls with the step; the listed steps are reset alone, without their
    // own dependencies.
    switch (step) {
    case OS::Slice:
        invalidated |= this->invalidate_steps(
            { OS::Perimeters, OS::PrepareInfill, OS::Infill, OS::Ironing, OS::Support, OS::SimplifyWalls, OS::SimplifyInfill });
        invalidated |= m_print->invalidate_steps({ PS::SkirtBrim });
        m_slicing_params.computed = false;
        break;
    case OS::Perimeters:
        invalidated |= this->invalidate_steps({ OS::PrepareInfill, OS::Infill, OS::Ironing, OS::SimplifyWalls, OS::SimplifyInfill });
        invalidated |= m_print->invalidate_steps({ PS::SkirtBrim });
        break;
    case OS::PrepareInfill:
        invalidated |= this->invalidate_steps({ OS::Infill, OS::Ironing, OS::SimplifyWalls, OS::SimplifyInfill });
        break;
    case OS::Infill:
        invalidated |= this->invalidate_steps({ OS::Ironing, OS::SimplifyInfill });
        invalidated |= m_print->invalidate_steps({ PS::SkirtBrim });
        break;
    case OS::Support:
        invalidated |= this->invalidate_steps({ OS::SimplifySupport });
        invalidated |= m_print->invalidate_steps({ PS::SkirtBrim });
        m_slicing_params.computed = false;
        break;
    default: break;
    }
    invalidated |= m_print->invalidate_step(PS::WipeTower);
    invalidated |= m_print->invalidate_step(PS::GCodeExport);
    return invalidated;
}

bool PrintObject::invalidate_all_steps()
{
    const bool object_changed = m_state.invalidate_all(cancel_callback(m_print));
    const bool print_changed  = m_print->invalidate_all_steps();
    m_slicing_params.computed = false;
    return object_changed || print_changed;
}

} // namespace Kerfa
