// Print::apply: bringing a print up to date with the edited model and the
// merged configuration. Configurations are compared first; then, under the
// state mutex, the print's model copy is matched with the incoming model by
// object id, kept objects are updated in place, printable instances are
// grouped into print objects by transformation (reusing objects whose
// transformation is unchanged, so a move on the bed keeps their layers), and
// each model object's region set is verified or rebuilt. Every invalidation
// raises the returned status.

#include "core/print/Print.hpp"

#include "core/config/PrintConfigDef.hpp"
#include "core/model/ModelChanges.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelMaterial.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintObjectRegions.hpp"
#include "core/print/PrintRegion.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <map>
#include <memory>

namespace Kerfa {

namespace {

using ApplyStatus = PrintBase::ApplyStatus;

// Strict lexicographic order over the 16 elements in storage order.
bool transform3d_lower(const Transform3d &lhs, const Transform3d &rhs)
{
    const double *a = lhs.data();
    const double *b = rhs.data();
    for (int i = 0; i < 16; ++i) {
        if (a[i] < b[i])
            return true;
        if (a[i] > b[i])
            return false;
    }
    return false;
}

bool transform3d_equal(const Transform3d &lhs, const Transform3d &rhs)
{
    return std::equal(lhs.data(), lhs.data() + 16, rhs.data());
}

bool matrices_approx_equal(const Transform3d &a, const Transform3d &b)
{
    const auto &ma = a.matrix();
    const auto &mb = b.matrix();
    return (ma - mb).squaredNorm() <= std::min(ma.squaredNorm(), mb.squaredNorm()) * 1e-24;
}

// Whether region boxes computed under `b` still serve an object placed by
// `a`: the two differ only by a turn about Z and mirroring in X and Y. A scale
// change either way fails, as the cached boxes would no longer fit.
bool trafos_differ_in_rotation_by_z_and_mirroring_by_xy_only(const Transform3d &a, const Transform3d &b)
{
    if (std::abs(b(2, 3) - a(2, 3)) > 1e-4)
        return false;
    const Matrix3d m = a.linear().inverse() * b.linear();
    if (std::abs(m(0, 2)) > 1e-4 || std::abs(m(1, 2)) > 1e-4 || std::abs(m(2, 2) - 1.) > 1e-4 || std::abs(m(2, 0)) > 1e-4 ||
        std::abs(m(2, 1)) > 1e-4)
        return false;
    const Vec3d c0 = m.col(0);
    const Vec3d c1 = m.col(1);
    const double l0 = c0.squaredNorm();
    const double l1 = c1.squaredNorm();
    if (std::abs(l0 - 1.) > 1e-8 || std::abs(l1 - 1.) > 1e-8)
        return false;
    const double dot = c0.dot(c1);
    return dot * dot < l0 * l1 * 1e-4;
}

// A group of printable instances sharing one transformation (X and Y
// translation removed).
struct PrintObjectTrafoAndInstances
{
    Transform3d    trafo;
    PrintInstances instances;
};

struct ModelObjectStatus
{
    enum Status { Unknown, Old, New, Moved, Deleted };
    enum PrintObjectRegionsStatus { Invalid, Valid, PartiallyValid };

    explicit ModelObjectStatus(Status status) : status(status) {}
    ModelObjectStatus(const ModelObjectStatus &)            = delete;
    ModelObjectStatus &operator=(const ModelObjectStatus &) = delete;
    ~ModelObjectStatus() { PrintObjectRegions::unref(print_object_regions); }

    void take_regions(PrintObjectRegions *regions)
    {
        PrintObjectRegions::ref(regions);
        PrintObjectRegions::unref(print_object_regions);
        print_object_regions = regions;
    }

    Status status;
    // Ascending by transform3d_lower.
    std::vector<PrintObjectTrafoAndInstances> print_instances;
    PrintObjectRegions *print_object_regions { nullptr }; // counted
    PrintObjectRegionsStatus print_object_regions_status { Invalid };
};

// One record per model object of the copy; an id keeps its first record.
class ModelObjectStatusDB
{
public:
    ModelObjectStatus &add(ObjectID id, ModelObjectStatus::Status status)
    {
        auto [it, inserted] = m_db.try_emplace(id, status);
        return it->second;
    }
    ModelObjectStatus *find(ObjectID id)
    {
        auto it = m_db.find(id);
        return it == m_db.end() ? nullptr : &it->second;
    }
    ModelObjectStatus &get(ObjectID id) { return m_db.at(id); }

private:
    std::map<ObjectID, ModelObjectStatus> m_db;
};

struct PrintObjectStatus
{
    enum Status { Unknown, Deleted, Reused };

    ObjectID     id; // of the model object
    PrintObject *print_object;
    Transform3d  trafo;
    Status       status { Unknown };
};

// The print objects held when synchronisation began, grouped by model object
// (stable: equal ids keep the print's order).
class PrintObjectStatusDB
{
public:
    explicit PrintObjectStatusDB(const std::vector<PrintObject *> &objects)
    {
        m_db.reserve(objects.size());
        for (PrintObject *object : objects)
            m_db.push_back({ object->model_object()->id(), object, object->trafo() });
        std::stable_sort(m_db.begin(), m_db.end(), [](const PrintObjectStatus &a, const PrintObjectStatus &b) { return a.id < b.id; });
    }
    std::pair<std::vector<PrintObjectStatus>::iterator, std::vector<PrintObjectStatus>::iterator> range(ObjectID id)
    {
        return std::equal_range(m_db.begin(), m_db.end(), PrintObjectStatus { id, nullptr, Transform3d::Identity() },
                                [](const PrintObjectStatus &a, const PrintObjectStatus &b) { return a.id < b.id; });
    }
    std::vector<PrintObjectStatus> &all() { return m_db; }

private:
    std::vector<PrintObjectStatus> m_db;
};

// In-place update of a kept object of the copy to the incoming one (same id),
// so print objects pointing to it stay valid.
void model_object_assign_copy(ModelObject &dst, const ModelObject &src)
{
    dst.name               = src.name;
    dst.second_name        = src.second_name;
    dst.input_file         = src.input_file;
    dst.config             = src.config;
    dst.brim_points        = src.brim_points;
    dst.layer_config_ranges = src.layer_config_ranges;
    dst.layer_height_profile.assign(src.layer_height_profile);
    dst.printable          = src.printable;
    dst.origin_translation = src.origin_translation;
    dst.cut_id             = src.cut_id;
    std::vector<std::unique_ptr<ModelVolume>> volumes;
    volumes.reserve(src.volumes.size());
    for (const auto &v : src.volumes) {
        volumes.emplace_back(new ModelVolume(*v));
        volumes.back()->set_object(&dst);
    }
    std::vector<std::unique_ptr<ModelInstance>> instances;
    instances.reserve(src.instances.size());
    for (const auto &i : src.instances) {
        instances.emplace_back(new ModelInstance(*i));
        instances.back()->set_object(&dst);
    }
    dst.volumes   = std::move(volumes);
    dst.instances = std::move(instances);
    dst.invalidate_boxes();
}

// A copy of an incoming object (ids kept) owned by the print's model.
std::unique_ptr<ModelObject> copy_into(Model &model, const ModelObject &src)
{
    auto copy = std::make_unique<ModelObject>(src);
    copy->set_model(&model);
    return copy;
}

// Volumes of an object copied in refer to materials by id; the copy's model
// must hold them, or their settings would silently be lost.
void copy_missing_materials(Model &dst, const Model &src, const ModelObject &object)
{
    for (const auto &volume : object.volumes) {
        const std::string &material_id = volume->material_id();
        if (material_id.empty() || dst.get_material(material_id) != nullptr)
            continue;
        if (const ModelMaterial *material = src.get_material(material_id))
            dst.add_material(material_id, *material);
    }
}

ModelVolumePtrs volume_ptrs(const ModelObject &object)
{
    ModelVolumePtrs out;
    out.reserve(object.volumes.size());
    for (const auto &v : object.volumes)
        out.push_back(v.get());
    return out;
}

// Updates the print copy's blockers and enforcers in place: kept volumes take
// the new type and matrix, new ones are copied in, removed ones destroyed.
void model_volume_list_update_supports(ModelObject &dst, const ModelObject &src)
{
    std::vector<std::pair<std::unique_ptr<ModelVolume>, bool>> old;
    old.reserve(dst.volumes.size());
    for (auto &v : dst.volumes)
        old.emplace_back(std::move(v), false);
    std::sort(old.begin(), old.end(), [](const auto &a, const auto &b) { return a.first->id() < b.first->id(); });
    std::vector<ObjectID> old_ids;
    old_ids.reserve(old.size());
    for (const auto &pair : old)
        old_ids.push_back(pair.first->id());
    dst.volumes.clear();
    dst.volumes.reserve(src.volumes.size());
    for (const auto &src_volume : src.volumes) {
        const auto found = std::lower_bound(old_ids.begin(), old_ids.end(), src_volume->id());
        auto it          = old.begin() + (found - old_ids.begin());
        if (found != old_ids.end() && *found == src_volume->id() && !it->second) {
            it->second = true;
            if (it->first->is_support_modifier()) {
                it->first->set_type(src_volume->type());
                it->first->set_transformation(src_volume->get_matrix());
            }
            dst.volumes.push_back(std::move(it->first));
        } else {
            dst.volumes.emplace_back(new ModelVolume(*src_volume));
            dst.volumes.back()->set_object(&dst);
        }
    }
    // The pairs not kept still own their volumes and destroy them here.
}

// Names and settings of the volumes of one type, paired in order; painting
// whose timestamp moved is taken over.
void model_volume_list_copy_configs(ModelObject &dst, const ModelObject &src, ModelVolumeType type)
{
    auto it_dst = dst.volumes.begin();
    for (const auto &src_volume : src.volumes) {
        if (src_volume->type() != type)
            continue;
        while (it_dst != dst.volumes.end() && (*it_dst)->type() != type)
            ++it_dst;
        if (it_dst == dst.volumes.end())
            break;
        ModelVolume &volume = **it_dst++;
        volume.name = src_volume->name;
        volume.config.assign_config(src_volume->config);
        for (auto [d, s] : { std::pair { &volume.support_facets, &src_volume->support_facets },
                             std::pair { &volume.seam_facets, &src_volume->seam_facets },
                             std::pair { &volume.color_facets, &src_volume->color_facets } })
            if (d->timestamp() != s->timestamp())
                *d = *s;
    }
}

bool layer_height_ranges_differ(const ModelObject &a, const ModelObject &b)
{
    if (a.layer_config_ranges.size() != b.layer_config_ranges.size())
        return true;
    const bool compare_heights = b.layer_height_profile.empty();
    for (auto ia = a.layer_config_ranges.begin(), ib = b.layer_config_ranges.begin(); ia != a.layer_config_ranges.end(); ++ia, ++ib) {
        const ConfigOption *ha = ia->second.option("layer_height");
        const ConfigOption *hb = ib->second.option("layer_height");
        if (ha == nullptr || hb == nullptr || std::abs(ia->first.first - ib->first.first) > 1e-4 ||
            std::abs(ia->first.second - ib->first.second) > 1e-4 ||
            (compare_heights && std::abs(ha->getFloat() - hb->getFloat()) > 1e-4))
            return true;
    }
    return false;
}

bool instances_equal(const ModelInstance &a, const ModelInstance &b)
{
    return a.print_volume_state == b.print_volume_state && a.printable == b.printable &&
           matrices_approx_equal(a.get_matrix(), b.get_matrix());
}

const CustomGCode::Info &custom_gcode_of(const Model &model, int plate)
{
    static const CustomGCode::Info empty;
    auto it = model.custom_gcode_per_plate.find(plate);
    return it == model.custom_gcode_per_plate.end() ? empty : it->second;
}

std::vector<CustomGCode::Item> tool_changes(const CustomGCode::Info &info)
{
    std::vector<CustomGCode::Item> out;
    for (const CustomGCode::Item &item : info.gcodes)
        if (item.type == CustomGCode::ToolChange)
            out.push_back(item);
    return out;
}

// Only the element at the print's plate counts, compared in single precision.
bool wipe_tower_position_differs(const ConfigOption &lhs, const ConfigOption &rhs, int plate_index)
{
    const auto *a = dynamic_cast<const ConfigOptionFloats *>(&lhs);
    const auto *b = dynamic_cast<const ConfigOptionFloats *>(&rhs);
    if (a == nullptr || b == nullptr)
        return !(lhs == rhs);
    const bool has_a = plate_index >= 0 && size_t(plate_index) < a->values.size();
    const bool has_b = plate_index >= 0 && size_t(plate_index) < b->values.size();
    if (has_a != has_b)
        return true;
    return has_a && float(a->values[size_t(plate_index)]) != float(b->values[size_t(plate_index)]);
}

bool is_wipe_tower_position(const std::string &key)
{
    return key == "wipe_tower_x" || key == "wipe_tower_y";
}

bool uses_scarf_seam(const ModelObject &object, int global_seam_slope_type)
{
    auto set_non_zero = [](const ConfigOption *opt) { return opt != nullptr && opt->getInt() != 0; };
    const ConfigOption *own = object.config.option("seam_slope_type");
    if (own != nullptr ? own->getInt() != 0 : global_seam_slope_type != 0)
        return true;
    for (const auto &volume : object.volumes)
        if (set_non_zero(volume->config.option("seam_slope_type")))
            return true;
    for (const auto &[range, config] : object.layer_config_ranges)
        if (set_non_zero(config.option("seam_slope_type")))
            return true;
    return false;
}

void log_keys(const char *what, const t_config_option_keys &keys)
{
    BOOST_LOG_TRIVIAL(info) << "apply" << ", got " << what << ", size=" << keys.size();
    for (size_t i = 0; i < keys.size(); ++i)
        BOOST_LOG_TRIVIAL(info) << "apply" << ", i=" << i << ", key=" << keys[i];
}

// Painted colour states in use (1 .. filament count), when painting matters.
std::vector<unsigned int> painting_extruders_of(const ModelObject &object, size_t num_filaments)
{
    std::vector<unsigned int> out;
    if (num_filaments <= 1 || !object.is_mm_painted())
        return out;
    constexpr size_t max_states = 17;
    std::bitset<max_states> used;
    for (const auto &volume : object.volumes) {
        const auto &states = volume->color_facets.get_data().used_states;
        for (size_t s = 0; s < std::min(states.size(), max_states); ++s)
            if (states[s])
                used.set(s);
    }
    for (size_t s = 1; s < max_states; ++s)
        if (used.test(s) && s <= num_filaments)
            out.push_back(unsigned(s));
    return out;
}

} // namespace

Print::ApplyStatus Print::apply(const Model &model, DynamicPrintConfig new_full_config)
{
    BOOST_LOG_TRIVIAL(info) << "apply" << ", Line " << __LINE__ << ": enter";

    // ---- the incoming configuration, normalised; nothing of the print changes
    // before the checks that may refuse it have passed ----
    for (const char *key : { "print_settings_id", "filament_settings_id", "printer_settings_id" })
        new_full_config.option(key, true);
    {
        const size_t num_extruders = this->extruders(true).size();
        new_full_config.normalize_fdm_1();
        const t_config_option_keys changed_keys = new_full_config.normalize_fdm_2(int(m_objects.size()), int(num_extruders));
        if (!changed_keys.empty())
            log_keys("changed_keys", changed_keys);
    }
    bool support_used = false;
    if (const ConfigOption *opt = new_full_config.option("enable_support"))
        support_used = opt->getBool();
    {
        const ConfigOption *global = new_full_config.option("seam_slope_type");
        const int global_type = global != nullptr ? global->getInt() : 0;
        const bool has_scarf = std::any_of(model.objects.begin(), model.objects.end(),
                                           [global_type](const auto &object) { return uses_scarf_seam(*object, global_type); });
        if (has_scarf)
            new_full_config.option_throw<ConfigOptionBool>("has_scarf_joint_seam", false)->value = true;
        BOOST_LOG_TRIVIAL(info) << "apply" << ", has_scarf_joint_seam:" << int(has_scarf);
    }
    m_support_used = support_used;

    // ---- configuration differences ----
    const int enable_long_retraction = [&new_full_config]() {
        const ConfigOption *opt = new_full_config.option("enable_long_retraction_when_cut");
        return opt != nullptr ? opt->getInt() : 0;
    }();
    const std::vector<std::string> &retract_keys = print_config_def.extruder_retract_keys();
    DynamicPrintConfig filament_overrides;
    t_config_option_keys print_diff;
    for (const t_config_option_key &key : m_config.keys()) {
        const ConfigOption *opt_new = new_full_config.option(key);
        if (opt_new == nullptr)
            continue;
        const ConfigOption *opt_old = m_config.option(key);
        const ConfigOption *opt_filament = nullptr;
        if (std::binary_search(retract_keys.begin(), retract_keys.end(), key))
            opt_filament = new_full_config.option("filament_" + key);
        if (opt_filament != nullptr && !opt_filament->is_nil()) {
            const bool overriden = opt_new->overriden_by(opt_filament);
            if (!overriden && *opt_old == *opt_new)
                continue;
            // The when-cut values follow the filament only with long retraction on.
            const bool when_cut = key == "long_retractions_when_cut" || key == "retraction_distances_when_cut";
            const bool use_override = !when_cut || enable_long_retraction == 2;
            std::unique_ptr<ConfigOption> clone(opt_new->clone());
            if (use_override)
                clone->apply_override(opt_filament);
            if (!(*opt_old == *clone))
                print_diff.push_back(key);
            else if (!overriden)
                continue;
            if (use_override)
                filament_overrides.set_key_value(key, clone.release());
        } else if (!(*opt_old == *opt_new)) {
            if (!is_wipe_tower_position(key) || wipe_tower_position_differs(*opt_old, *opt_new, m_plate_index))
                print_diff.push_back(key);
        }
    }

    // Keys held only by the stored configuration count as changed too: the
    // stored configuration is replaced and must not keep them unnoticed.
    t_config_option_keys full_config_diff;
    for (const t_config_option_key &key : new_full_config.keys()) {
        const ConfigOption *opt_new = new_full_config.option(key);
        const ConfigOption *opt_old = m_full_print_config.option(key);
        if (opt_old == nullptr)
            full_config_diff.push_back(key);
        else if (!(*opt_new == *opt_old) && (!is_wipe_tower_position(key) || wipe_tower_position_differs(*opt_old, *opt_new, m_plate_index)))
            full_config_diff.push_back(key);
    }
    for (const t_config_option_key &key : m_full_print_config.keys())
        if (!new_full_config.has(key))
            full_config_diff.push_back(key);

    const t_config_option_keys object_diff = m_default_object_config.diff(new_full_config);
    const t_config_option_keys region_diff = m_default_region_config.diff(new_full_config);

    ApplyStatus apply_status = APPLY_STATUS_UNCHANGED;
    auto raise_to = [&apply_status](ApplyStatus status) { apply_status = std::max(apply_status, status); };
    auto raise = [&raise_to](bool invalidated) { raise_to(invalidated ? APPLY_STATUS_INVALIDATED : APPLY_STATUS_CHANGED); };
    if (!print_diff.empty() || !object_diff.empty() || !region_diff.empty()) {
        apply_status = APPLY_STATUS_CHANGED;
        BOOST_LOG_TRIVIAL(info) << "apply" << ", got print_diff " << print_diff.size() << ", object_diff " << object_diff.size()
                                << ", region_diff " << region_diff.size() << ", set status to APPLY_STATUS_CHANGED";
    }

    std::scoped_lock lock(this->state_mutex());

    auto reset_placeholder_presets = [this, &new_full_config]() {
        m_placeholder_parser.config_writable().clear();
        m_placeholder_parser.set("print_preset", new_full_config.option("print_settings_id")->clone());
        m_placeholder_parser.set("filament_preset", new_full_config.option("filament_settings_id")->clone());
        m_placeholder_parser.set("printer_preset", new_full_config.option("printer_settings_id")->clone());
    };

    if (!print_diff.empty())
        raise(this->invalidate_state_by_config_options(new_full_config, print_diff));
    const size_t old_num_filaments = m_config.filament_diameter.values.size();
    bool num_filaments_changed     = false;
    if (!full_config_diff.empty()) {
        BOOST_LOG_TRIVIAL(info) << "apply" << " " << __LINE__ << ": found full_config_diff changed.";
        raise(this->invalidate_step(PrintStep::GCodeExport));
        reset_placeholder_presets();
        m_placeholder_parser.apply_config(filament_overrides);
        m_config.apply_only(new_full_config, print_diff, true);
        m_config.apply_only(filament_overrides, filament_overrides.keys(), false);
        m_default_object_config.apply_only(new_full_config, object_diff, true);
        m_default_region_config.apply_only(new_full_config, region_diff, true);
        m_full_print_config = new_full_config;
        num_filaments_changed = old_num_filaments != m_config.filament_diameter.values.size();
    }
    const size_t num_filaments = m_config.filament_diameter.values.size();

    // ---- matching the model objects ----
    ModelObjectStatusDB model_object_status_db;
    bool print_regions_reshuffled = false;
    auto cancel = [this]() { m_cancel_callback(); };

    if (model.id() != m_model.id()) {
        cancel();
        raise(PrintBaseWithState::invalidate_all_steps());
        for (PrintObject *object : m_objects) {
            model_object_status_db.add(object->model_object()->id(), ModelObjectStatus::Deleted);
            raise(object->invalidate_all_steps());
            delete object;
        }
        m_objects.clear();
        m_model = model;
        for (const auto &object : m_model.objects)
            model_object_status_db.add(object->id(), ModelObjectStatus::New);
        print_regions_reshuffled = true;
    } else {
        // Custom G-code of the current plate.
        m_model.current_plate_index       = model.current_plate_index;
        const CustomGCode::Info &gcodes_old = custom_gcode_of(m_model, m_model.current_plate_index);
        const CustomGCode::Info &gcodes_new = custom_gcode_of(model, model.current_plate_index);
        if (!(gcodes_old.mode == gcodes_new.mode && gcodes_old.gcodes == gcodes_new.gcodes)) {
            bool invalidated;
            if (num_filaments_changed)
                invalidated = this->invalidate_steps({ PrintStep::WipeTower, PrintStep::GCodeExport });
            else if (num_filaments < 2)
                invalidated = this->invalidate_step(PrintStep::GCodeExport);
            else if (tool_changes(gcodes_old) == tool_changes(gcodes_new))
                invalidated = this->invalidate_step(PrintStep::GCodeExport);
            else
                invalidated = this->invalidate_steps({ PrintStep::WipeTower, PrintStep::GCodeExport });
            raise(invalidated);
            m_model.custom_gcode_per_plate[m_model.current_plate_index] = gcodes_new;
        }

        if (model_object_list_equal(m_model, model)) {
            for (const auto &object : m_model.objects)
                model_object_status_db.add(object->id(), ModelObjectStatus::Old);
        } else if (model_object_list_extended(m_model, model)) {
            for (const auto &object : m_model.objects)
                model_object_status_db.add(object->id(), ModelObjectStatus::Old);
            for (size_t i = m_model.objects.size(); i < model.objects.size(); ++i) {
                copy_missing_materials(m_model, model, *model.objects[i]);
                m_model.objects.push_back(copy_into(m_model, *model.objects[i]));
                model_object_status_db.add(model.objects[i]->id(), ModelObjectStatus::New);
            }
            BOOST_LOG_TRIVIAL(info) << "apply" << " " << __LINE__ << ": new model objects added.";
        } else {
            BOOST_LOG_TRIVIAL(info) << "apply" << " " << __LINE__ << ": model object changed.";
            cancel();
            ModelObjectPtrs old_objects = std::move(m_model.objects);
            m_model.objects.clear();
            m_model.objects.reserve(model.objects.size());
            std::sort(old_objects.begin(), old_objects.end(), [](const auto &a, const auto &b) { return a->id() < b->id(); });
            std::vector<ObjectID> old_ids;
            old_ids.reserve(old_objects.size());
            for (const auto &object : old_objects)
                old_ids.push_back(object->id());
            for (const auto &object : model.objects) {
                auto it = std::lower_bound(old_ids.begin(), old_ids.end(), object->id());
                const size_t idx = size_t(it - old_ids.begin());
                if (it != old_ids.end() && *it == object->id() && old_objects[idx] != nullptr) {
                    m_model.objects.push_back(std::move(old_objects[idx]));
                    model_object_status_db.add(object->id(), ModelObjectStatus::Moved);
                } else {
                    copy_missing_materials(m_model, model, *object);
                    m_model.objects.push_back(copy_into(m_model, *object));
                    model_object_status_db.add(object->id(), ModelObjectStatus::New);
                }
            }
            bool deleted_any = false;
            for (const auto &object : old_objects)
                if (object != nullptr && model_object_status_db.find(object->id()) == nullptr) {
                    model_object_status_db.add(object->id(), ModelObjectStatus::Deleted);
                    deleted_any = true;
                }
            if (deleted_any) {
                print_regions_reshuffled = true;
                std::vector<PrintObject *> kept;
                kept.reserve(m_objects.size());
                for (PrintObject *object : m_objects) {
                    const ModelObjectStatus *st = model_object_status_db.find(object->model_object()->id());
                    if (st != nullptr && st->status == ModelObjectStatus::Deleted) {
                        raise(object->invalidate_all_steps());
                        delete object;
                    } else
                        kept.push_back(object);
                }
                m_objects = std::move(kept);
            }
            // The objects left in old_objects are the deleted ones.
        }
    }

    // ---- updating the kept model objects ----
    {
        PrintObjectStatusDB print_object_status_db(m_objects);
        for (size_t i = 0; i < model.objects.size(); ++i) {
            ModelObject &model_object           = *m_model.objects[i];
            const ModelObject &model_object_new = *model.objects[i];
            ModelObjectStatus &st               = model_object_status_db.get(model_object.id());
            if (st.status == ModelObjectStatus::New)
                continue;

            const bool solid_or_modifier_differ =
                model_volume_list_changed(model_object, model_object_new,
                                          { ModelVolumeType::NormalPart, ModelVolumeType::NegativePart, ModelVolumeType::ModifierPart }) ||
                model_mmu_segmentation_data_changed(model_object, model_object_new) ||
                (model_object_new.is_mm_painted() && num_filaments_changed);
            const bool supports_differ = model_volume_list_changed(model_object, model_object_new, ModelVolumeType::SupportBlocker) ||
                                         model_volume_list_changed(model_object, model_object_new, ModelVolumeType::SupportEnforcer);
            const bool layer_ranges_differ = layer_height_ranges_differ(model_object, model_object_new);
            const bool origin_differs      = model_object.origin_translation != model_object_new.origin_translation;
            const bool brim_points_differ  = model_brim_points_data_changed(model_object, model_object_new);

            auto range = print_object_status_db.range(model_object.id());
            if (range.first != range.second)
                st.take_regions(range.first->print_object->m_shared_regions);

            if (layer_ranges_differ || origin_differs || solid_or_modifier_differ ||
                model_object.layer_height_profile.timestamp() != model_object_new.layer_height_profile.timestamp()) {
                st.print_object_regions_status = layer_ranges_differ || origin_differs || st.print_object_regions == nullptr
                                                     ? ModelObjectStatus::Invalid
                                                     : ModelObjectStatus::PartiallyValid;
                for (auto it = range.first; it != range.second; ++it) {
                    raise(it->print_object->invalidate_all_steps());
                    it->status = PrintObjectStatus::Deleted;
                    // Its regions go with the set below; nothing may reach them
                    // through the object until it is deleted.
                    it->print_object->m_all_regions.clear();
                }
                if (st.print_object_regions_status == ModelObjectStatus::PartiallyValid)
                    print_objects_regions_invalidate_keep_some_volumes(*st.print_object_regions, volume_ptrs(model_object),
                                                                       volume_ptrs(model_object_new));
                else if (st.print_object_regions != nullptr)
                    st.print_object_regions->clear();
                model_object_assign_copy(model_object, model_object_new);
            } else {
                st.print_object_regions_status = ModelObjectStatus::Valid;
                if (supports_differ) {
                    cancel();
                    raise_to(APPLY_STATUS_CHANGED);
                    // Blockers and enforcers change in place: their numbering goes
                    // with them (the objects of changed parts are rebuilt anyway).
                    for (auto it = range.first; it != range.second; ++it) {
                        raise(it->print_object->invalidate_step(PrintObjectStep::SupportMaterial));
                        it->print_object->edge_ids_cache().clear();
                    }
                    model_volume_list_update_supports(model_object, model_object_new);
                } else if (model_custom_supports_data_changed(model_object, model_object_new)) {
                    for (auto it = range.first; it != range.second; ++it)
                        raise(it->print_object->invalidate_step(PrintObjectStep::SupportMaterial));
                } else if (model_custom_seam_data_changed(model_object, model_object_new)) {
                    raise(this->invalidate_step(PrintStep::GCodeExport));
                }
                if (brim_points_differ) {
                    model_object.brim_points = model_object_new.brim_points;
                    raise(PrintBaseWithState::invalidate_all_steps());
                }
            }
            if (solid_or_modifier_differ)
                continue;

            // Object settings.
            bool update_object_config = true;
            if (model_object.config.timestamp() != model_object_new.config.timestamp())
                model_object.config.assign_config(model_object_new.config);
            else if (object_diff.empty() && !num_filaments_changed)
                update_object_config = false;
            if (update_object_config) {
                const PrintObjectConfig config =
                    PrintObject::object_config_from_model_object(m_default_object_config, model_object, num_filaments);
                for (auto it = range.first; it != range.second; ++it) {
                    PrintObject *object            = it->print_object;
                    const t_config_option_keys diff = object->m_config.diff(config);
                    if (!diff.empty()) {
                        raise(object->invalidate_state_by_config_options(object->m_config, config, diff));
                        object->m_config.apply_only(config, diff, true);
                    }
                }
            }
            model_volume_list_copy_configs(model_object, model_object_new, ModelVolumeType::NormalPart);
            model_volume_list_copy_configs(model_object, model_object_new, ModelVolumeType::ModifierPart);
            auto ib = model_object_new.layer_config_ranges.begin();
            for (auto ia = model_object.layer_config_ranges.begin();
                 ia != model_object.layer_config_ranges.end() && ib != model_object_new.layer_config_ranges.end(); ++ia, ++ib)
                ia->second = ib->second;
            model_object.name       = model_object_new.name;
            model_object.input_file = model_object_new.input_file;

            // Instances: same ids get their placement and flags, otherwise the
            // list is replaced.
            const bool same_ids =
                model_object.instances.size() == model_object_new.instances.size() &&
                std::equal(model_object.instances.begin(), model_object.instances.end(), model_object_new.instances.begin(),
                           [](const auto &a, const auto &b) { return a->id() == b->id(); });
            if (same_ids) {
                for (size_t k = 0; k < model_object.instances.size(); ++k)
                    if (!instances_equal(*model_object.instances[k], *model_object_new.instances[k])) {
                        model_object.invalidate_boxes();
                        for (size_t j = 0; j < model_object.instances.size(); ++j) {
                            ModelInstance &dst       = *model_object.instances[j];
                            const ModelInstance &src = *model_object_new.instances[j];
                            dst.set_transformation(src.get_transformation());
                            dst.print_volume_state = src.print_volume_state;
                            dst.printable          = src.printable;
                        }
                        break;
                    }
            } else {
                raise(this->invalidate_step(PrintStep::GCodeExport));
                model_object.clear_instances();
                for (const auto &instance : model_object_new.instances) {
                    model_object.instances.emplace_back(new ModelInstance(*instance));
                    model_object.instances.back()->set_object(&model_object);
                }
                model_object.invalidate_boxes();
            }
        }

        // ---- print objects: instances grouped by transformation ----
        std::vector<PrintObject *> print_objects_new;
        print_objects_new.reserve(std::max(m_objects.size(), m_model.objects.size()));
        bool new_objects       = false;
        const Vec3d shrinkage  = this->shrinkage_compensation();
        for (const auto &model_object_ptr : m_model.objects) {
            ModelObject &model_object = *model_object_ptr;
            ModelObjectStatus &st     = model_object_status_db.get(model_object.id());
            st.print_instances.clear();
            for (const auto &instance : model_object.instances) {
                if (!model_object.printable || !instance->printable || instance->print_volume_state != ModelInstanceEPrintVolumeState::Inside)
                    continue;
                Transform3d trafo = instance->get_transformation().get_matrix_with_applied_shrinkage_compensation(shrinkage);
                const Point shift(coord_t(trafo.translation().x() / SCALING_FACTOR), coord_t(trafo.translation().y() / SCALING_FACTOR));
                trafo.translation().x() = 0.;
                trafo.translation().y() = 0.;
                auto it = std::lower_bound(st.print_instances.begin(), st.print_instances.end(), trafo,
                                           [](const PrintObjectTrafoAndInstances &e, const Transform3d &t) { return transform3d_lower(e.trafo, t); });
                if (it == st.print_instances.end() || transform3d_lower(trafo, it->trafo))
                    it = st.print_instances.insert(it, { trafo, {} });
                it->instances.push_back({ nullptr, instance.get(), shift });
            }

            auto range = print_object_status_db.range(model_object.id());
            std::vector<PrintObjectStatus *> old;
            for (auto it = range.first; it != range.second; ++it)
                if (it->status != PrintObjectStatus::Deleted)
                    old.push_back(&*it);
            std::stable_sort(old.begin(), old.end(),
                             [](const PrintObjectStatus *a, const PrintObjectStatus *b) { return transform3d_lower(a->trafo, b->trafo); });
            auto it_old          = old.begin();
            PrintObject *previous = nullptr;
            for (const PrintObjectTrafoAndInstances &group : st.print_instances) {
                while (it_old != old.end() && transform3d_lower((*it_old)->trafo, group.trafo))
                    ++it_old;
                if (it_old != old.end() && transform3d_equal((*it_old)->trafo, group.trafo)) {
                    const ApplyStatus status = (*it_old)->print_object->set_instances(PrintInstances(group.instances));
                    if (status != APPLY_STATUS_UNCHANGED)
                        raise_to(status);
                    print_objects_new.push_back((*it_old)->print_object);
                    (*it_old)->status = PrintObjectStatus::Reused;
                } else {
                    auto object = std::make_unique<PrintObject>(this, &model_object, group.trafo, PrintInstances(group.instances));
                    const PrintObjectConfig config =
                        previous != nullptr ? previous->m_config
                                            : PrintObject::object_config_from_model_object(m_default_object_config, model_object, num_filaments);
                    object->m_config.apply_only(config, config.keys(), false);
                    previous = object.get();
                    print_objects_new.push_back(object.release());
                    if (it_old != old.end())
                        (*it_old)->status = PrintObjectStatus::Deleted;
                    new_objects = true;
                }
            }
        }
        if (print_objects_new != m_objects) {
            BOOST_LOG_TRIVIAL(info) << "apply" << " " << __LINE__ << ": found print object changed.";
            cancel();
            raise(PrintBaseWithState::invalidate_all_steps());
            m_objects = std::move(print_objects_new);
            bool deleted_objects = false;
            for (PrintObjectStatus &pos : print_object_status_db.all())
                if (pos.status == PrintObjectStatus::Unknown || pos.status == PrintObjectStatus::Deleted) {
                    raise(pos.print_object->invalidate_all_steps());
                    delete pos.print_object;
                    deleted_objects = true;
                }
            if (deleted_objects || new_objects)
                raise(this->invalidate_steps({ PrintStep::SkirtBrim, PrintStep::WipeTower, PrintStep::GCodeExport }));
            if (new_objects)
                raise_to(APPLY_STATUS_CHANGED);
            print_regions_reshuffled = true;
        }
    }

    if (std::find(print_diff.begin(), print_diff.end(), "enable_prime_tower") != print_diff.end())
        for (PrintObject *object : m_objects)
            raise(object->invalidate_step(PrintObjectStep::Slice));

    // ---- second normalisation, now that the objects are known ----
    {
        const size_t num_extruders = this->extruders(true).size();
        const t_config_option_keys new_changed_keys = new_full_config.normalize_fdm_2(int(m_objects.size()), int(num_extruders));
        if (!new_changed_keys.empty()) {
            log_keys("new_changed_keys", new_changed_keys);
            raise_to(APPLY_STATUS_CHANGED);
            raise(this->invalidate_state_by_config_options(new_full_config, new_changed_keys));
            raise(this->invalidate_step(PrintStep::GCodeExport));
            if (full_config_diff.empty()) {
                BOOST_LOG_TRIVIAL(info) << "apply" << " " << __LINE__ << ": full_config_diff previous empty, need to apply now.";
                reset_placeholder_presets();
            }
            m_config.apply_only(new_full_config, new_changed_keys, true);
            m_default_object_config.apply_only(new_full_config, new_changed_keys, true);
            m_default_region_config.apply_only(new_full_config, new_changed_keys, true);
            m_full_print_config = std::move(new_full_config);
        }
    }

    // ---- region sets, per group of print objects of one model object ----
    for (auto it = m_objects.begin(); it != m_objects.end();) {
        ModelObject *model_object = (*it)->model_object();
        auto end = std::find_if(it, m_objects.end(), [model_object](const PrintObject *o) { return o->model_object() != model_object; });
        ModelObjectStatus &st = model_object_status_db.get(model_object->id());
        if (st.print_object_regions == nullptr) {
            st.print_object_regions            = new PrintObjectRegions();
            st.print_object_regions->ref_count = 1;
            // A kept object that had no print object (all its instances were
            // skipped) has nothing to verify: build its regions.
            st.print_object_regions_status = ModelObjectStatus::Invalid;
        }
        PrintObjectRegions &regions = *st.print_object_regions;
        const std::vector<unsigned int> painting_extruders = painting_extruders_of(*model_object, num_filaments);
        const Transform3d &trafo = st.print_instances.front().trafo;

        auto invalidate_group = [&]() {
            for (auto o = it; o != end; ++o)
                if ((*o)->m_shared_regions != nullptr)
                    raise((*o)->invalidate_all_steps());
        };
        // Verified also when the filament count changed: filaments past the
        // count are clamped in the region settings, which must follow it.
        if (st.print_object_regions_status == ModelObjectStatus::Valid) {
            if (trafos_differ_in_rotation_by_z_and_mirroring_by_xy_only(trafo, regions.bbox_trafo)) {
                const bool verified = verify_update_print_object_regions(
                    volume_ptrs(*model_object), m_default_region_config, num_filaments, painting_extruders, regions,
                    [&](const PrintRegionConfig &old_config, const PrintRegionConfig &new_config, const t_config_option_keys &keys) {
                        for (auto o = it; o != end; ++o)
                            if ((*o)->m_shared_regions != nullptr)
                                raise((*o)->invalidate_state_by_config_options(old_config, new_config, keys));
                    });
                if (!verified) {
                    invalidate_group();
                    st.print_object_regions_status = ModelObjectStatus::PartiallyValid;
                    print_regions_reshuffled       = true;
                }
            } else {
                invalidate_group();
                regions.clear();
                st.print_object_regions_status = ModelObjectStatus::Invalid;
                print_regions_reshuffled       = true;
            }
        }
        if (st.print_object_regions_status != ModelObjectStatus::Valid) {
            LayerRanges layer_ranges;
            layer_ranges.assign(model_object->layer_config_ranges);
            generate_print_object_regions(&regions, volume_ptrs(*model_object), layer_ranges, m_default_region_config, trafo, num_filaments,
                                          model_object->is_mm_painted() ? 0.f : float((*it)->config().xy_contour_compensation.value),
                                          painting_extruders);
        }
        for (auto o = it; o != end; ++o) {
            if ((*o)->m_shared_regions == nullptr) {
                (*o)->m_shared_regions = &regions;
                PrintObjectRegions::ref(&regions);
            }
            (*o)->m_all_regions.clear();
            for (const std::unique_ptr<PrintRegion> &region : regions.all_regions)
                (*o)->m_all_regions.push_back(region.get());
        }
        it = end;
    }

    if (print_regions_reshuffled) {
        m_print_regions.clear();
        const PrintObjectRegions *previous = nullptr;
        for (PrintObject *object : m_objects) {
            if (object->m_shared_regions == previous)
                continue;
            previous = object->m_shared_regions;
            for (const std::unique_ptr<PrintRegion> &region : previous->all_regions) {
                region->set_print_region_id(int(m_print_regions.size()));
                m_print_regions.push_back(region.get());
            }
        }
    }

    for (PrintObject *object : m_objects) {
        object->update_slicing_parameters();
        m_support_used |= object->config().enable_support.value;
    }
    if (apply_status != APPLY_STATUS_UNCHANGED)
        ++m_modified_count;

    BOOST_LOG_TRIVIAL(info) << "apply" << " " << __LINE__ << ": finished,  this " << this << ", m_modified_count " << m_modified_count
                            << ", apply_status " << int(apply_status) << ", m_support_used " << int(m_support_used);
    return apply_status;
}

} // namespace Kerfa
