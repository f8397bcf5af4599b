// Planning the purge tower of a print: the tool ordering with priming, the
// estimated tower depth before planning, and the tower's first-layer outline.
// The tower generator itself is not built yet, so a print whose tool ordering
// needs a tower fails with a message naming the setting that asks for it.

#include "core/Exception.hpp"
#include "core/gcode/FlushMatrix.hpp"
#include "core/gcode/ToolOrdering.hpp"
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
    m_tool_ordering = ToolOrdering(*this, unsigned(-1), true);
    if (m_tool_ordering.empty() || m_tool_ordering.first_extruder() == unsigned(-1) ||
        !m_tool_ordering.layer_tools().front().has_wipe_tower)
        return; // nothing to purge: no tower this run
    this->throw_if_canceled();
    throw SlicingError(I18N::translate("The prime tower is not available yet. Turn off \"Enable prime tower\" "
                                       "(enable_prime_tower) to slice this print."));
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
    // No tower generator, so no tool change is ever planned: with the check
    // there is never an outline.
    const bool planned = m_wipe_tower_data.number_of_toolchanges > 0;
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
    case wtwCone:
        throw RuntimeError(I18N::translate("The cone-shaped prime tower is not available yet. Set \"Wall type\" "
                                           "(wipe_tower_wall_type) to \"Rectangle\" or \"Rib\"."));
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
