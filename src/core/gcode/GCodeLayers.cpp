// Which layers exist at which print height, and in which order the object
// instances are printed: object and support layers paired by height, all
// objects merged by height, instances ordered by their arrangement order.

#include "core/gcode/GCode.hpp"

#include "core/Exception.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/utils/I18N.hpp"

#include <boost/format.hpp>

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace Kerfa {

namespace {

constexpr double EPSILON_Z = 1e-4;

// As a standard stream writes a double by default, whatever the locale.
std::string height_text(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

size_t label_id(const PrintInstance &instance)
{
    const ModelInstance *mi = instance.model_instance;
    if (mi == nullptr)
        return 0;
    if (mi->label_with_loaded_id && mi->loaded_id != 0)
        return size_t(mi->loaded_id);
    return size_t(mi->id().id);
}

} // namespace

const Layer *GCode::LayerToPrint::layer() const
{
    if (object_layer != nullptr)
        return object_layer;
    return support_layer;
}

double GCode::LayerToPrint::print_z() const
{
    if (object_layer != nullptr && support_layer != nullptr)
        return 0.5 * (object_layer->print_z + support_layer->print_z);
    if (object_layer != nullptr)
        return object_layer->print_z;
    return support_layer != nullptr ? support_layer->print_z : 0.;
}

std::vector<GCode::LayerToPrint> GCode::collect_layers_to_print(const PrintObject &object)
{
    const std::vector<Layer *> &layers = object.layers();
    // Layer-based tree supports leave the support layers that no branch
    // reaches at zero height and print z: there is nothing to print on them,
    // and at z 0 they would come before the object's first layer.
    std::vector<const SupportLayer *> supports;
    supports.reserve(object.support_layers().size());
    for (const SupportLayer *support : object.support_layers())
        if (support->height > 0. || support->has_extrusions())
            supports.push_back(support);
    std::vector<LayerToPrint> out;
    out.reserve(layers.size() + supports.size());

    size_t idx_layer = 0, idx_support = 0;
    // The last record with extrusions; `out` is reserved, so it stays put.
    const LayerToPrint *last = nullptr;
    std::vector<std::pair<double, double>> warning_ranges;
    const PrintObjectConfig &config = object.config();

    while (idx_layer < layers.size() || idx_support < supports.size()) {
        const Layer *layer = idx_layer < layers.size() ? layers[idx_layer++] : nullptr;
        const SupportLayer *support = idx_support < supports.size() ? supports[idx_support++] : nullptr;
        double z = std::numeric_limits<double>::max();
        if (layer != nullptr)
            z = std::min(z, layer->print_z);
        if (support != nullptr)
            z = std::min(z, support->print_z);
        // The higher layer waits for a record of its own.
        if (layer != nullptr && layer->print_z > z + EPSILON_Z) {
            layer = nullptr;
            --idx_layer;
        }
        if (support != nullptr && support->print_z > z + EPSILON_Z) {
            support = nullptr;
            --idx_support;
        }

        LayerToPrint record;
        record.object_layer = layer;
        record.support_layer = support;
        record.print_object = &object;
        out.push_back(record);
        const LayerToPrint &added = out.back();

        const bool has_extrusions = (layer != nullptr && layer->has_extrusions()) ||
                                    (support != nullptr && support->has_extrusions());
        if (out.size() == 1 && !has_extrusions)
            throw SlicingError(I18N::translate("One object has empty initial layer and can't be printed. Please Cut the "
                                               "bottom or enable supports."),
                               size_t(object.id().id));

        if (has_extrusions) {
            const double top = config.support_top_z_distance.value;
            const double bottom = config.support_bottom_z_distance.value == 0. ? top : config.support_bottom_z_distance.value;
            const double layer_height = config.layer_height.value;
            double gap = support != nullptr ? bottom : top;
            if (layer_height > 0.)
                gap = layer_height * std::ceil(gap / layer_height);
            if (last != nullptr && last->support_layer != nullptr)
                gap = std::max(gap, config.raft_contact_distance.value);
            const double last_z = last != nullptr ? last->print_z() : 0.;
            const double maximal = last_z + added.layer()->height + std::max(gap, 0.);
            if (added.print_z() > maximal + 2e-4)
                warning_ranges.emplace_back(last_z, added.print_z());
            last = &added;
        }
    }

    if (!warning_ranges.empty()) {
        std::string text;
        const size_t shown = std::min<size_t>(warning_ranges.size(), 5);
        for (size_t i = 0; i < shown; ++i)
            text += (boost::format(I18N::translate("Object can't be printed for empty layer between %1% and %2%.")) %
                     height_text(warning_ranges[i].first) % height_text(warning_ranges[i].second))
                        .str() +
                    "\n";
        const std::string name = object.model_object() != nullptr ? object.model_object()->name : std::string();
        text += (boost::format(I18N::translate("Object: %1%")) % name).str() + "\n";
        text += I18N::translate("Maybe parts of the object at these height are too thin, or the object has faulty mesh");
        if (object.print() != nullptr)
            const_cast<Print *>(object.print())
                ->active_step_add_warning(PrintStateBase::WarningLevel::Serious, text,
                                          PrintStateBase::SlicingNotificationType::EmptyOrThinLayers);
    }
    return out;
}

std::vector<std::pair<double, std::vector<GCode::LayerToPrint>>> GCode::collect_layers_to_print(const Print &print)
{
    struct OrderingItem
    {
        double print_z;
        size_t object_idx;
        size_t layer_idx;
    };

    const auto &objects = print.objects();
    std::vector<std::vector<LayerToPrint>> per_object(objects.size());
    std::vector<OrderingItem> ordering;
    std::vector<SlicingError> errors;

    for (size_t i = 0; i < objects.size(); ++i) {
        try {
            per_object[i] = collect_layers_to_print(*objects[i]);
        } catch (const SlicingError &e) {
            errors.push_back(e);
            continue;
        }
        for (size_t j = 0; j < per_object[i].size(); ++j)
            ordering.push_back({per_object[i][j].print_z(), i, j});
    }
    if (!errors.empty())
        throw SlicingErrors(std::move(errors));

    std::sort(ordering.begin(), ordering.end(),
              [](const OrderingItem &a, const OrderingItem &b) { return a.print_z < b.print_z; });

    std::vector<std::pair<double, std::vector<LayerToPrint>>> out;
    for (size_t i = 0; i < ordering.size();) {
        // Every member of a group is compared with the group's first item.
        const double first_z = ordering[i].print_z;
        size_t j = i + 1;
        while (j < ordering.size() && ordering[j].print_z <= first_z + EPSILON_Z)
            ++j;
        std::pair<double, std::vector<LayerToPrint>> entry;
        entry.first = 0.5 * (first_z + ordering[j - 1].print_z);
        entry.second.assign(objects.size(), LayerToPrint());
        for (size_t k = i; k < j; ++k)
            entry.second[ordering[k].object_idx] = per_object[ordering[k].object_idx][ordering[k].layer_idx];
        out.push_back(std::move(entry));
        i = j;
    }
    return out;
}

std::vector<const PrintInstance *> sort_object_instances_by_model_order(const Print &print, bool init_order)
{
    const ModelObjectPtrs &model_objects = print.model().objects;
    std::vector<std::pair<ModelInstance *, const PrintInstance *>> pairs;
    pairs.reserve(print.num_object_instances());
    for (const PrintObject *object : print.objects())
        for (const PrintInstance &instance : object->instances()) {
            auto *mi = const_cast<ModelInstance *>(instance.model_instance);
            if (mi == nullptr)
                continue;
            if (init_order) {
                const auto it = std::find_if(model_objects.begin(), model_objects.end(),
                                             [object](const auto &mo) { return mo.get() == object->model_object(); });
                mi->arrange_order = it == model_objects.end() ? -1 : int(it - model_objects.begin());
            }
            pairs.emplace_back(mi, &instance);
        }
    auto by_order = [](const auto &a, const auto &b) { return a.first->arrange_order < b.first->arrange_order; };
    std::stable_sort(pairs.begin(), pairs.end(), by_order);
    if (init_order)
        for (size_t k = 0; k < pairs.size(); ++k)
            pairs[k].first->arrange_order = int(k + 1);

    std::vector<const PrintInstance *> out;
    out.reserve(pairs.size());
    for (const auto &model_object : model_objects)
        for (const auto &mi : model_object->instances) {
            const int order = mi->arrange_order;
            const auto it = std::lower_bound(pairs.begin(), pairs.end(), order,
                                             [](const auto &pair, int value) { return pair.first->arrange_order < value; });
            if (it != pairs.end() && it->first == mi.get())
                out.push_back(it->second);
        }
    std::stable_sort(out.begin(), out.end(), [](const PrintInstance *a, const PrintInstance *b) {
        return a->model_instance->arrange_order < b->model_instance->arrange_order;
    });
    return out;
}

std::vector<GCode::InstanceToPrint> GCode::sort_print_object_instances(std::vector<ObjectByExtruder> &objects_by_extruder,
                                                                        const std::vector<LayerToPrint> &layers,
                                                                        const std::vector<const PrintInstance *> *ordering,
                                                                        size_t single_object_instance_idx)
{
    std::vector<InstanceToPrint> out;
    const size_t slots = std::min(objects_by_extruder.size(), layers.size());
    if (ordering == nullptr) {
        for (size_t i = 0; i < slots; ++i) {
            const PrintObject *object = layers[i].print_object;
            if (object == nullptr)
                continue;
            const size_t label =
                single_object_instance_idx < object->instances().size() ? label_id(object->instances()[single_object_instance_idx]) : 0;
            out.push_back({objects_by_extruder[i], i, *object, single_object_instance_idx, label});
        }
        return out;
    }

    std::vector<std::pair<const PrintObject *, size_t>> sorted;
    for (size_t i = 0; i < slots; ++i)
        if (layers[i].print_object != nullptr)
            sorted.emplace_back(layers[i].print_object, i);
    std::sort(sorted.begin(), sorted.end());
    out.reserve(sorted.size());
    for (const PrintInstance *instance : *ordering) {
        const PrintObject *object = instance->print_object;
        const auto it = std::lower_bound(sorted.begin(), sorted.end(), object,
                                         [](const auto &pair, const PrintObject *o) { return pair.first < o; });
        if (it == sorted.end() || it->first != object)
            continue;
        const size_t instance_idx = size_t(instance - object->instances().data());
        out.push_back({objects_by_extruder[it->second], it->second, *object, instance_idx, label_id(*instance)});
    }
    return out;
}

} // namespace Kerfa
