// Planning the purge tower of a print: the tool ordering with priming, the
// tower's blocks for the G-code generator, the estimated tower depth before
// planning, and the tower's first-layer outline.

#include "core/Exception.hpp"
#include "core/gcode/FlushMatrix.hpp"
#include "core/gcode/ToolOrdering.hpp"
#include "core/gcode/WipeTower2.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/print/Print.hpp"
#include "core/utils/I18N.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Kerfa {

void Print::_make_wipe_tower()
{
    m_wipe_tower_data.clear();

    // Flush volumes between filaments; without purging by the matrix every
    // real change purges the prime volume.
    const bool purge_by_matrix = m_config.purge_in_prime_tower.value && m_config.single_extruder_multi_material.value;
    FlushMatrix flush = read_flush_matrix(m_config, 0);
    if (!purge_by_matrix)
        for (std::vector<float> &row : flush)
            for (float &v : row)
                if (v > 0.f)
                    v = float(m_config.prime_volume.value);

    m_tool_ordering = ToolOrdering(*this, unsigned(-1), true);
    if (m_tool_ordering.empty() || m_tool_ordering.first_extruder() == unsigned(-1) ||
        !m_tool_ordering.layer_tools().front().has_wipe_tower)
        return; // nothing to purge: no tower this run
    // Tower layers below the objects (above a raft gap, say) become empty
    // support layers of the first object, so that the export prints them.
    std::vector<LayerTools> &layers = m_tool_ordering.layer_tools();
    auto tower_only = [](const LayerTools &lt) { return lt.has_wipe_tower && !lt.has_object && !lt.has_support; };
    if (auto it = std::find_if(layers.begin(), layers.end(), tower_only); it != layers.end() && !m_objects.empty()) {
        PrintObject *first = m_objects.front();
        const std::vector<SupportLayer *> &supports = first->support_layers();
        size_t pos = 0;
        while (pos < supports.size() && supports[pos]->print_z - 0.0001 < it->print_z)
            ++pos;
        for (; it != layers.end() && tower_only(*it); ++it) {
            it->has_support = true;
            const double height = it->print_z - (it == layers.begin() ? 0. : std::prev(it)->print_z);
            pos = first->insert_support_layer(pos, size_t(unsigned(-1)), 0, height, it->print_z,
                                              it->print_z - 0.5 * height) + 1;
        }
    }
    this->throw_if_canceled();

    // Every extruder the configuration knows, so that any id of the ordering
    // has its filament parameters.
    const size_t extruders = std::max({ flush.size(), m_config.filament_diameter.values.size(),
                                        m_config.nozzle_diameter.values.size(), size_t(1) });
    auto flush_volume = [&flush](unsigned int from, unsigned int to) {
        return from < flush.size() && to < flush[from].size() ? flush[from][to] : 0.f;
    };
    auto minimal_purge = [this](unsigned int e) {
        return m_config.filament_minimal_purge_on_wipe_tower.values.empty()
                   ? 0.f
                   : float(m_config.filament_minimal_purge_on_wipe_tower.get_at(e));
    };

    WipeTower2 tower(m_config, m_default_region_config, this->get_plate_index(), this->get_plate_origin(), flush,
                     m_tool_ordering.first_extruder());
    for (size_t i = 0; i < extruders; ++i)
        tower.set_extruder(i, m_config);

    m_wipe_tower_data.priming =
        tower.prime(float(m_config.initial_layer_print_height.value), m_tool_ordering.all_extruders(), false);

    unsigned int current = m_tool_ordering.all_extruders().back();
    for (size_t li = 0; li < layers.size(); ++li) {
        LayerTools &layer = layers[li];
        if (layer.has_wipe_tower) {
            const float z = float(layer.print_z), h = float(layer.tower_layer_height);
            tower.plan_toolchange(z, h, current, current, 0.f);
            const bool first_layer = li == 0;
            for (const unsigned int e : layer.extruders) {
                if (e == current && !(first_layer && e == m_tool_ordering.all_extruders().back()))
                    continue;
                float volume = float(m_config.prime_volume.value);
                if (purge_by_matrix) {
                    volume = float(double(flush_volume(current, e)) * m_config.flush_multiplier.value) - minimal_purge(e);
                    volume = layer.wiping_extrusions().mark_wiping_extrusions(*this, current, e, volume);
                    volume += minimal_purge(e);
                }
                tower.plan_toolchange(z, h, current, e, volume);
                current = e;
            }
            layer.wiping_extrusions().ensure_perimeters_infills_order(*this);
        }
        if (li + 1 < layers.size() && layers[li + 1].tower_partitions == 0)
            break;
        this->throw_if_canceled();
    }

    m_wipe_tower_data.tool_changes.reserve(layers.size());
    tower.generate(m_wipe_tower_data.tool_changes);
    this->throw_if_canceled();

    m_wipe_tower_data.depth = tower.get_depth();
    m_wipe_tower_data.z_and_depth_pairs = tower.get_z_and_depth_pairs();
    m_wipe_tower_data.brim_width = tower.get_brim_width();
    m_wipe_tower_data.height = tower.get_wipe_tower_height();
    const WipeTower2::FirstLayerBox &box = tower.get_first_layer_box();
    if (box.defined) {
        m_wipe_tower_data.bbx = BoundingBoxf(box.min, box.max);
    } else {
        const double b = m_wipe_tower_data.brim_width;
        m_wipe_tower_data.bbx = BoundingBoxf(Vec2d(-b, -b), Vec2d(tower.width() + b, m_wipe_tower_data.depth + b));
    }

    // The last unload, on a layer of its own when the last tower layer is done.
    const double h = m_objects.empty() ? double(tower.get_wipe_tower_height()) : m_objects.front()->config().layer_height.value;
    const LayerTools &last = layers.back();
    if (last.tower_partitions > 0) {
        if (tower.layer_finished())
            tower.begin_layer(float(last.print_z + h), float(h));
    } else {
        const float height = tower.get_wipe_tower_height();
        tower.begin_layer(height > 0.f ? height : float(last.print_z), float(h));
    }
    m_wipe_tower_data.final_purge =
        std::make_unique<WipeTower::ToolChangeResult>(tower.tool_change(WipeTower2::NO_TOOL));

    m_wipe_tower_data.used_filament = tower.get_used_filament();
    m_wipe_tower_data.number_of_toolchanges = tower.get_number_of_toolchanges();

    const size_t plate = size_t(std::max(0, this->get_plate_index()));
    m_fake_wipe_tower = FakeWipeTower();
    m_fake_wipe_tower.pos = Vec2f(float(m_config.wipe_tower_x.get_at(plate)), float(m_config.wipe_tower_y.get_at(plate)));
    m_fake_wipe_tower.width = tower.width();
    m_fake_wipe_tower.height = m_wipe_tower_data.height;
    m_fake_wipe_tower.layer_height = float(m_config.initial_layer_print_height.value);
    m_fake_wipe_tower.depth = m_wipe_tower_data.depth;
    m_fake_wipe_tower.z_and_depth_pairs = m_wipe_tower_data.z_and_depth_pairs;
    m_fake_wipe_tower.brim_width = m_wipe_tower_data.brim_width;
    m_fake_wipe_tower.rotation_angle = float(m_config.wipe_tower_rotation_angle.value);
    m_fake_wipe_tower.cone_angle = float(m_config.wipe_tower_cone_angle.value);
    m_fake_wipe_tower.plate_origin = Vec2d::Zero();
}

const WipeTowerData &Print::wipe_tower_data(size_t extruders_cnt)
{
    if (extruders_cnt == 0)
        return m_wipe_tower_data;
    // Written under the state mutex, so the estimate never races a running
    // wipe-tower step, which completes under the same mutex.
    std::scoped_lock lock(this->state_mutex());
    if (this->is_step_done_unguarded(PrintStep::WipeTower))
        return m_wipe_tower_data;
    const double width = m_config.prime_tower_width.value;
    const bool   flush_in_tower = m_config.purge_in_prime_tower.value && m_config.single_extruder_multi_material.value;
    if (!flush_in_tower) {
        double volume = m_config.prime_volume.value * double(extruders_cnt - 1);
        if (extruders_cnt == 1 && m_config.timelapse_type.value == tlSmooth)
            volume = m_config.prime_volume.value;
        m_wipe_tower_data.depth = float(volume / (width * 0.2));
    } else {
        const FlushMatrix rows = read_flush_matrix(m_config, 0);
        float max_sum = 0.f;
        for (const std::vector<float> &row : rows)
            if (!row.empty())
                max_sum += *std::max_element(row.begin(), row.end());
        const float per_row = rows.empty() ? 0.f : max_sum * float(extruders_cnt) / float(rows.size());
        m_wipe_tower_data.depth = float(double(float(per_row * 0.6)) / (width * 0.2));
    }
    m_wipe_tower_data.brim_width = float(m_config.prime_tower_brim_width.value);
    return m_wipe_tower_data;
}

std::vector<Point> Print::first_layer_wipe_tower_corners(bool check_wipe_tower_existance) const
{
    const bool planned = !m_wipe_tower_data.tool_changes.empty();
    if (check_wipe_tower_existance && (!this->has_wipe_tower() || !planned))
        return {};

    const float  b = m_wipe_tower_data.brim_width;
    const float  d = m_wipe_tower_data.depth;
    const double w = m_config.prime_tower_width.value;
    const float  two_b = 2.f * b;
    std::vector<Vec2d> corners = { Vec2d(-b, -b), Vec2d(w + two_b - b, -b), Vec2d(w + two_b - b, -b + float(d + two_b)),
                                   Vec2d(-b, -b + float(d + two_b)) };
    const Vec2d center = (corners[0] + corners[2]) / 2.;
    switch (m_config.wipe_tower_wall_type.value) {
    case wtwCone: {
        const auto [R, scale] = WipeTower2::get_wipe_tower_cone_base(w, m_wipe_tower_data.height, d,
                                                                     m_config.wipe_tower_cone_angle.value);
        const double r = R + b;
        for (int i = 0; i < 40; ++i) {
            const double a = double(i) * M_PI / 20.;
            corners.push_back(center + r * Vec2d(std::cos(a) / scale, std::sin(a)));
        }
        break;
    }
    case wtwRib: {
        const BoundingBoxf &box = m_wipe_tower_data.bbx;
        if (box.defined) {
            corners = { Vec2d(box.min.x(), box.min.y()), Vec2d(box.max.x(), box.min.y()), Vec2d(box.max.x(), box.max.y()),
                        Vec2d(box.min.x(), box.max.y()) };
            break;
        }
        const double extra = std::max(m_config.wipe_tower_extra_rib_length.value, 0.) +
                             std::max(m_config.wipe_tower_rib_width.value * 0.5, 0.);
        const std::vector<Vec2d> base = corners;
        for (const Vec2d &corner : base) {
            Vec2d dir = corner - center;
            if (dir.norm() > 1e-9)
                dir.normalize();
            corners.push_back(corner + dir * extra);
        }
        break;
    }
    case wtwRectangle:
    default: break;
    }

    const double angle = m_config.wipe_tower_rotation_angle.value * M_PI / 180.;
    const double c = std::cos(angle), s = std::sin(angle);
    const size_t plate = size_t(std::max(0, this->get_plate_index()));
    const Vec2d offset(m_config.wipe_tower_x.get_at(plate) + m_origin.x(), m_config.wipe_tower_y.get_at(plate) + m_origin.y());
    std::vector<Point> out;
    out.reserve(corners.size());
    for (const Vec2d &p : corners) {
        const Vec2d placed = Vec2d(c * p.x() - s * p.y(), s * p.x() + c * p.y()) + offset;
        out.emplace_back(coord_t(std::llround(placed.x() / SCALING_FACTOR)), coord_t(std::llround(placed.y() / SCALING_FACTOR)));
    }
    return out;
}

} // namespace Kerfa
