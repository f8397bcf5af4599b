#include "core/print/PrintObject.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/support/TreeSupportData.hpp"

#include <algorithm>
#include <utility>

namespace Kerfa {

PrintObject::PrintObject(Print *print, ModelObject *model_object)
    : PrintObjectBaseWithState(print), m_model_object(model_object)
{}

std::vector<Point> PrintObject::get_instances_shift_without_plate_offset() const
{
    std::vector<Point> out;
    out.reserve(m_instances.size());
    for (const PrintInstance &instance : m_instances)
        out.push_back(instance.shift_without_plate_offset());
    return out;
}

bool PrintObject::has_support_material() const
{
    return m_config.enable_support.value || m_config.enforce_support_layers.value > 0 || m_config.raft_layers.value > 0;
}

bool PrintObject::has_brim() const
{
    const BrimType type = m_config.brim_type.value;
    if (type == btNoBrim || m_config.raft_layers.value > 0)
        return false;
    return type == btAutoBrim || m_config.brim_width.value > 0 ||
           (type == btPainted && m_model_object != nullptr && !m_model_object->brim_points.empty());
}

BoundingBox PrintObject::get_first_layer_bbox(float &area, float &layer_height, std::string &name) const
{
    area = 0.f;
    name = m_model_object != nullptr ? m_model_object->name : std::string();
    BoundingBox box;
    if (!m_layers.empty()) {
        const Layer *first = m_layers.front();
        layer_height = float(first->height);
        const Point shift = m_instances.empty() ? Point(0, 0) : m_instances.front().shift_without_plate_offset();
        for (const ExPolygon &island : first->sliced_polygons) {
            BoundingBox island_box = get_extents(island.contour);
            if (island_box.defined) {
                island_box.min += shift;
                island_box.max += shift;
                box.merge(island_box);
            }
            area += float(island.area());
        }
    }
    if (this->has_brim())
        box = first_layer_brim_box;
    return box;
}

void PrintObject::get_certain_layers(float start, float end, std::vector<std::vector<const Layer *>> &out,
                                     std::vector<BoundingBox> &boundingbox_objects) const
{
    BoundingBox box;
    std::vector<const Layer *> layers;
    for (const Layer *layer : m_layers) {
        if (layer->print_z < start)
            continue;
        if (layer->print_z > end + 1e-4)
            break;
        box.merge(layer->overhang_bbox);
        layers.push_back(layer);
    }
    boundingbox_objects.push_back(box);
    out.push_back(std::move(layers));
}

PrintObject::~PrintObject()
{
    PrintObjectRegions::unref(m_shared_regions);
    this->clear_layers();
    this->clear_support_layers();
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

namespace {
// First layer whose print_z is not below z.
Layers::const_iterator first_at_or_above(const Layers &layers, double z)
{
    return std::lower_bound(layers.begin(), layers.end(), z, [](const Layer *l, double v) { return l->print_z < v; });
}
} // namespace

const Layer *PrintObject::get_layer_at_printz(double print_z) const
{
    auto it = first_at_or_above(m_layers, print_z);
    return (it == m_layers.end() || (*it)->print_z != print_z) ? nullptr : *it;
}

Layer *PrintObject::get_layer_at_printz(double print_z)
{
    return const_cast<Layer *>(std::as_const(*this).get_layer_at_printz(print_z));
}

const Layer *PrintObject::get_layer_at_printz(double print_z, double epsilon) const
{
    auto it = first_at_or_above(m_layers, print_z - epsilon);
    return (it == m_layers.end() || (*it)->print_z > print_z + epsilon) ? nullptr : *it;
}

Layer *PrintObject::get_layer_at_printz(double print_z, double epsilon)
{
    return const_cast<Layer *>(std::as_const(*this).get_layer_at_printz(print_z, epsilon));
}

const Layer *PrintObject::get_first_layer_bellow_printz(double print_z, double epsilon) const
{
    auto it = first_at_or_above(m_layers, print_z + epsilon);
    return it == m_layers.begin() ? nullptr : *(it - 1);
}

int PrintObject::get_layer_idx_get_printz(double print_z, double epsilon)
{
    const auto idx = int(first_at_or_above(m_layers, print_z + epsilon) - m_layers.begin());
    return idx == 0 ? -1 : idx;
}

const Layer *PrintObject::get_layer_at_bottomz(double bottom_z, double epsilon) const
{
    for (const Layer *layer : m_layers) {
        const double bottom = layer->print_z - layer->height;
        if (bottom > bottom_z - epsilon)
            return bottom < bottom_z + epsilon ? layer : nullptr;
    }
    return nullptr;
}

Layer *PrintObject::get_layer_at_bottomz(double bottom_z, double epsilon)
{
    return const_cast<Layer *>(std::as_const(*this).get_layer_at_bottomz(bottom_z, epsilon));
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
        // Lift detection reads the layers' slices, so new slices make it stale.
        invalidated |= this->invalidate_steps({ OS::Perimeters, OS::PrepareInfill, OS::Infill, OS::Ironing, OS::Support,
                                                OS::SimplifyWalls, OS::OverhangsForLift, OS::SimplifyInfill });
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

SupportLayer *PrintObject::add_support_layer(int id, double height, double print_z)
{
    m_support_layers.push_back(new SupportLayer(size_t(id), this, height, print_z, -1.));
    return m_support_layers.back();
}

SupportLayer *PrintObject::add_tree_support_layer(int id, double height, double print_z, double slice_z)
{
    m_support_layers.push_back(new SupportLayer(size_t(id), this, height, print_z, slice_z));
    m_support_layers.back()->support_type = 1;
    return m_support_layers.back();
}

size_t PrintObject::insert_support_layer(size_t pos, size_t id, size_t interface_id, double height, double print_z,
                                         double slice_z)
{
    pos = std::min(pos, m_support_layers.size());
    auto *layer = new SupportLayer(id, this, height, print_z, slice_z);
    layer->interface_id = int(interface_id);
    m_support_layers.insert(m_support_layers.begin() + std::ptrdiff_t(pos), layer);
    return pos;
}

void PrintObject::clear_support_layers()
{
    // Borrowed support layers belong to the shared object.
    if (m_shared_object != nullptr)
        return;
    for (SupportLayer *layer : m_support_layers)
        delete layer;
    m_support_layers.clear();
}

const SupportLayer *PrintObject::get_support_layer_at_printz(double print_z, double epsilon) const
{
    auto it = std::lower_bound(m_support_layers.begin(), m_support_layers.end(), print_z - epsilon,
                               [](const SupportLayer *layer, double z) { return layer->print_z < z; });
    return it == m_support_layers.end() || (*it)->print_z > print_z + epsilon ? nullptr : *it;
}

std::shared_ptr<TreeSupportData> PrintObject::alloc_tree_support_preview_cache()
{
    // The resolution is the single-precision 0.2 on purpose: radii are rounded
    // up to it and the outlines simplified with it.
    if (!m_tree_support_preview_cache)
        m_tree_support_preview_cache =
            std::make_shared<TreeSupportData>(*this, m_config.support_object_xy_distance.value, double(0.2f));
    return m_tree_support_preview_cache;
}

} // namespace Kerfa
