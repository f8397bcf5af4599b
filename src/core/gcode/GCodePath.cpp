// One extrusion path to G-code: the travel to its start, acceleration and
// jerk, role and analyser comments, cooling and fan markers, pressure-advance
// lines, flow and speed, then the moves as lines, arcs or a speed profile.

#include "core/gcode/GCode.hpp"

#include "core/Exception.hpp"
#include "core/gcode/GCodeTags.hpp"
#include "core/gcode/SmallAreaInfillFlowCompensator.hpp"
#include "core/print/Layer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace Kerfa {

namespace {

using R = ExtrusionRole;

bool is_bridge_like(R role) { return role == R::OverhangWall || role == R::Bridge || role == R::InternalBridge; }
bool is_wall(R role) { return role == R::InnerWall || role == R::OuterWall || role == R::OverhangWall; }

std::string format_g(const char *tag, float value)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), ";%s%g\n", tag, double(value));
    return buf;
}

} // namespace

std::string GCode::extrusion_role_to_string_for_parser(ExtrusionRole role)
{
    switch (role) {
    case R::InnerWall: return "Perimeter";
    case R::OuterWall: return "ExternalPerimeter";
    case R::OverhangWall: return "OverhangPerimeter";
    case R::SparseInfill: return "InternalInfill";
    case R::InternalSolidInfill: return "SolidInfill";
    case R::TopSurface: return "TopSolidInfill";
    case R::BottomSurface: return "BottomSurface";
    case R::Ironing: return "Ironing";
    case R::Bridge:
    case R::InternalBridge: return "BridgeInfill";
    case R::GapInfill: return "GapFill";
    case R::Skirt: return "Skirt";
    case R::Brim: return "Brim";
    case R::Support: return "SupportMaterial";
    case R::SupportInterface: return "SupportMaterialInterface";
    case R::SupportTransition: return "SupportTransition";
    case R::PrimeTower: return "WipeTower";
    default: return "Mixed";
    }
}

std::string GCode::_extrude(const ExtrusionPath &path, std::string description, double speed)
{
    std::string gcode;
    const R role = path.role();
    if (is_bridge_like(role))
        description += " (bridge)";
    const auto *sloped = dynamic_cast<const ExtrusionPathSloped *>(&path);
    const bool is_sloped = sloped != nullptr;
    const bool sloped_flat = is_sloped && std::abs(sloped->start_slope.height_ratio - sloped->end_slope.height_ratio) < 1e-4;
    const Extruder &extruder = *m_writer.extruder();
    const unsigned int eid = extruder.id();
    const bool first_layer = on_first_layer();

    // 1. Travel to the first point.
    if (!m_last_position_known || m_last_position != path.first_point() || m_layer_change_lift_pending ||
        (is_sloped && !sloped_flat)) {
        double z = std::numeric_limits<double>::max();
        if (is_sloped) {
            const double zs = sloped->start_slope.height_ratio;
            z = (1. - zs) * (m_nominal_z - path.height) + zs * m_nominal_z;
        }
        gcode += travel_to(path.first_point(), role, "move to first " + description + " point", z);
        m_layer_change_lift_pending = false;
    }

    // 2, 3. Labels, deretraction, calibration overrides.
    m_writer.add_object_change_labels(gcode);
    gcode += unretract();
    if (!m_calibration_overrides.empty())
        m_config.apply(m_calibration_overrides, true);

    // 4. Acceleration and jerk.
    unsigned int acceleration = 0;
    if (m_config.default_acceleration.value > 0) {
        double acc = 0.;
        if (first_layer && m_config.initial_layer_acceleration.value > 0)
            acc = m_config.initial_layer_acceleration.value;
        else if (is_bridge_like(role) && m_config.bridge_acceleration.value > 0)
            acc = m_config.get_abs_value("bridge_acceleration");
        else if (role == R::SparseInfill && m_config.sparse_infill_acceleration.value > 0)
            acc = m_config.get_abs_value("sparse_infill_acceleration");
        else if (role == R::InternalSolidInfill && m_config.internal_solid_infill_acceleration.value > 0)
            acc = m_config.get_abs_value("internal_solid_infill_acceleration");
        else if (role == R::OuterWall && m_config.outer_wall_acceleration.value > 0)
            acc = m_config.outer_wall_acceleration.value;
        else if (role == R::InnerWall && m_config.inner_wall_acceleration.value > 0)
            acc = m_config.inner_wall_acceleration.value;
        else if (role == R::TopSurface && m_config.top_surface_acceleration.value > 0)
            acc = m_config.top_surface_acceleration.value;
        else
            acc = m_config.default_acceleration.value;
        acceleration = unsigned(std::floor(acc + 0.5));
    }
    double jerk = 0.;
    if (m_config.default_jerk.value > 0) {
        if (first_layer && m_config.initial_layer_jerk.value > 0)
            jerk = m_config.initial_layer_jerk.value;
        else if (role == R::OuterWall && m_config.outer_wall_jerk.value > 0)
            jerk = m_config.outer_wall_jerk.value;
        else if (role == R::InnerWall && m_config.inner_wall_jerk.value > 0)
            jerk = m_config.inner_wall_jerk.value;
        else if (role == R::TopSurface && m_config.top_surface_jerk.value > 0)
            jerk = m_config.top_surface_jerk.value;
        else if (role >= R::SparseInfill && role <= R::InternalBridge && m_config.infill_jerk.value > 0)
            jerk = m_config.infill_jerk.value;
        else
            jerk = m_config.default_jerk.value;
    }
    if (m_config.gcode_flavor.value == gcfKlipper)
        gcode += m_writer.set_accel_and_jerk(acceleration, jerk);
    else {
        gcode += m_writer.set_print_acceleration(acceleration);
        gcode += m_writer.set_jerk_xy(jerk);
    }

    // Flow.
    double flow = path.mm3_per_mm * m_config.print_flow_ratio.value;
    if (role == R::TopSurface)
        flow *= m_config.top_solid_infill_flow_ratio.value;
    else if (role == R::BottomSurface)
        flow *= m_config.bottom_solid_infill_flow_ratio.value;
    else if (role == R::InternalBridge)
        flow *= m_config.internal_bridge_flow.value;
    else if (is_sloped)
        flow *= m_config.scarf_joint_flow_ratio.value;
    const double e_per_mm = flow * extruder.e_per_mm3();

    // Speed.
    if (speed == -1) {
        switch (role) {
        case R::InnerWall: speed = m_config.inner_wall_speed.value; break;
        case R::OuterWall: speed = m_config.get_abs_value("outer_wall_speed"); break;
        case R::InternalBridge: speed = m_config.get_abs_value("internal_bridge_speed"); break;
        case R::OverhangWall:
        case R::Bridge:
        case R::SupportTransition: speed = m_config.bridge_speed.value; break;
        case R::SparseInfill: speed = m_config.sparse_infill_speed.value; break;
        case R::InternalSolidInfill: speed = m_config.internal_solid_infill_speed.value; break;
        case R::TopSurface: speed = m_config.top_surface_speed.value; break;
        case R::Ironing: speed = m_config.ironing_speed.value; break;
        case R::BottomSurface: speed = m_config.initial_layer_infill_speed.value; break;
        case R::GapInfill: speed = m_config.gap_infill_speed.value; break;
        case R::Support: speed = m_config.support_speed.value; break;
        case R::SupportInterface: speed = m_config.support_interface_speed.value; break;
        default: throw InvalidArgument("Invalid speed");
        }
        if (role == R::InnerWall || role == R::OuterWall) {
            if (m_config.enable_overhang_speed.value && m_config.overhang_speed_classic.value) {
                const double v = get_overhang_degree_corr_speed(float(speed), path.overhang_degree);
                if (v != 0)
                    speed = v;
            }
            if (is_sloped) {
                const double wall = role == R::InnerWall ? m_config.inner_wall_speed.value
                                                         : m_config.get_abs_value("outer_wall_speed");
                speed = std::min(m_config.scarf_joint_speed.get_abs_value(wall), speed);
            }
        }
    }
    const double max_volumetric = m_config.filament_max_volumetric_speed.get_at(eid);
    if (speed == 0)
        speed = max_volumetric / flow;
    if (m_layer != nullptr && m_layer->id() != 0) {
        const int n = m_config.slow_down_layers.value;
        const int index = int(m_layer->id());
        if (n >= 2 && index >= 1 && index < n) {
            const double base = is_wall(role) ? m_config.initial_layer_speed.value : m_config.initial_layer_infill_speed.value;
            if (base < speed) {
                const double t = double(index) / double(n);
                speed = std::min((1. - t) * base + t * speed, speed);
            }
        }
    } else if (first_layer && role != R::BottomSurface)
        speed = m_config.initial_layer_speed.value;
    if (role == R::Skirt && m_config.skirt_speed.value > 0)
        speed = m_config.skirt_speed.value;
    if (max_volumetric > 0)
        speed = std::min(speed, max_volumetric / flow);

    // Overhang speed profile.
    std::vector<ProcessedPoint> profile;
    if (m_config.enable_overhang_speed.value && !m_config.overhang_speed_classic.value && !first_layer &&
        (is_wall(role) || role == R::Bridge || role == R::InternalBridge)) {
        double ref = role == R::OuterWall ? m_config.get_abs_value("outer_wall_speed") : m_config.inner_wall_speed.value;
        if (ref == 0)
            ref = max_volumetric / flow;
        if (max_volumetric > 0)
            ref = std::min(ref, max_volumetric / path.mm3_per_mm);
        if (is_sloped)
            ref = std::min(ref, m_config.scarf_joint_speed.get_abs_value(ref));
        auto pct = [&](const char *key) {
            const double v = m_config.get_abs_value(key, ref);
            return v < 0.5 ? 100. : v * 100. / ref;
        };
        const double p4 = pct("overhang_4_4_speed");
        const std::vector<double> levels{90, 75, 50, 25, 13, 0};
        const std::vector<double> speeds{100, pct("overhang_1_4_speed"), pct("overhang_2_4_speed"),
                                         pct("overhang_3_4_speed"), p4,
                                         m_config.slowdown_for_curled_perimeters.value
                                             ? p4
                                             : m_config.bridge_speed.value * 100. / ref};
        profile = m_quality_estimator.estimate_extrusion_quality(path, levels, speeds, true, float(ref), float(speed),
                                                                 m_config.slowdown_for_curled_perimeters.value);
        const bool varies = std::any_of(profile.begin(), profile.end(),
                                        [speed](const ProcessedPoint &p) { return std::abs(p.speed - speed) > 1; });
        if (!varies)
            profile.clear();
    }

    const bool adaptive_pa = m_config.adaptive_pressure_advance.get_at(eid) && m_config.enable_pressure_advance.get_at(eid);
    const bool evaluate_pa = adaptive_pa && (role != m_last_role || !m_path_pa_written);
    const bool role_changed = role != m_last_role;

    // 5, 6. Role change.
    if (role_changed) {
        if (!m_config.change_extrusion_role_gcode.value.empty()) {
            DynamicConfig config;
            config.set_key_value("extrusion_role", new ConfigOptionString(extrusion_role_to_string_for_parser(role)));
            config.set_key_value("last_extrusion_role",
                                 new ConfigOptionString(extrusion_role_to_string_for_parser(m_last_role)));
            config.set_key_value("layer_num", new ConfigOptionInt(m_layer_index + 1));
            config.set_key_value("layer_z", new ConfigOptionFloat(m_layer != nullptr ? m_layer->print_z : m_last_height));
            gcode += placeholder_parser_process("change_extrusion_role_gcode",
                                                m_config.change_extrusion_role_gcode.value, eid, &config) +
                     "\n";
        }
        if (m_enable_role_markers) {
            char buf[32];
            std::snprintf(buf, sizeof(buf), ";_EXTRUSION_ROLE:%d\n", int(role));
            gcode += buf;
        }
    }
    m_last_role = role;

    // 7-9. Analyser comments.
    const R old = m_last_processor_role;
    if (role != old) {
        m_last_processor_role = role;
        gcode += ";" + std::string(GCodeTags::reserved_tag(GCodeTags::ETags::Role)) + ExtrusionEntity::role_to_string(role) + "\n";
    }
    const std::string width_tag = std::string(GCodeTags::reserved_tag(GCodeTags::ETags::Width));
    const std::string height_tag = std::string(GCodeTags::reserved_tag(GCodeTags::ETags::Height));
    if (old == R::PrimeTower || path.width != m_last_width) {
        m_last_width = path.width;
        gcode += format_g(width_tag.c_str(), path.width);
    }
    if (old == R::PrimeTower || std::abs(path.height - m_last_height) > 1e-4) {
        m_last_height = path.height;
        gcode += format_g(height_tag.c_str(), path.height);
    }

    // 10. Pressure-advance change line.
    auto pa_line = [&](double volume, int rc, int ov) {
        char buf[160];
        std::snprintf(buf, sizeof(buf), ";%sT%u MM3MM:%g ACCEL:%u BR:%d RC:%d OV:%d\n",
                      std::string(GCodeTags::reserved_tag(GCodeTags::ETags::PA_Change)).c_str(), eid, volume, acceleration,
                      (role == R::Bridge || role == R::OverhangWall) ? 1 : 0, rc, ov);
        return std::string(buf);
    };
    if (evaluate_pa) {
        const double volume = m_path_flow_average > 0 ? m_path_flow_average : flow;
        if (volume > 0) {
            gcode += pa_line(volume, role_changed ? 1 : 0, role == R::OverhangWall ? 1 : 0);
            m_last_pa_flow = volume;
        }
    }

    const std::string speed_marker =
        m_enable_cooling_markers ? (role == R::OuterWall ? ";_EXTRUDE_SET_SPEED;_EXTERNAL_PERIMETER" : ";_EXTRUDE_SET_SPEED")
                                 : "";
    const bool overhang_fan = m_config.enable_overhang_bridge_fan.get_at(eid);
    const int threshold = m_config.overhang_fan_threshold.get_at(eid);
    const int overhang_class = is_wall(role) ? int(path.overhang_degree) : 0;
    auto bridge_and_interface_markers = [&](std::string &out) {
        if (overhang_fan) {
            if (role == R::InternalBridge) {
                if (!m_is_internal_bridge_fan_on) {
                    m_is_internal_bridge_fan_on = true;
                    out += ";_INTERNAL_BRIDGE_FAN_START\n";
                }
            } else if (m_is_internal_bridge_fan_on) {
                m_is_internal_bridge_fan_on = false;
                out += ";_INTERNAL_BRIDGE_FAN_END\n";
            }
        }
        if (m_config.support_material_interface_fan_speed.get_at(eid) >= 0 && role == R::SupportInterface) {
            if (!m_is_supp_interface_fan_on) {
                m_is_supp_interface_fan_on = true;
                out += ";_SUPP_INTERFACE_FAN_START\n";
            }
        } else if (m_is_supp_interface_fan_on) {
            m_is_supp_interface_fan_on = false;
            out += ";_SUPP_INTERFACE_FAN_END\n";
        }
    };

    const std::string comment_base = m_writer.full_gcode_comment() ? description : std::string();
    // Short solid-infill segments get the flow factor of the user's model.
    const SmallAreaInfillFlowCompensator *compensator =
        m_small_area_infill_flow_compensator && m_config.small_area_infill_flow_compensation.value && !on_first_layer()
            ? m_small_area_infill_flow_compensator.get()
            : nullptr;
    std::string segment_comment;
    auto segment_e = [&](double length) -> double {
        const double e = e_per_mm * length;
        if (compensator == nullptr)
            return e;
        const double compensated = compensator->modify_flow(length, e, role);
        if (m_config.gcode_comments.value && e > 0 && compensated != e) {
            char buf[96];
            std::snprintf(buf, sizeof(buf), " | Old Flow Value: %0.5f Length: %0.5f", e, length);
            segment_comment = comment_base + buf;
        }
        return compensated;
    };
    // The segment's comment: the path's, with the flow note of the last segment_e call.
    auto take_comment = [&]() -> std::string {
        if (segment_comment.empty())
            return comment_base;
        return std::exchange(segment_comment, std::string());
    };
    auto sloped_z = [&](double t, double &er) {
        const double zr = (1. - t) * sloped->start_slope.height_ratio + t * sloped->end_slope.height_ratio;
        er = (1. - t) * sloped->start_slope.flow_ratio + t * sloped->end_slope.flow_ratio;
        return (1. - zr) * (m_nominal_z - path.height) + zr * m_nominal_z;
    };

    if (profile.empty()) {
        const double F = speed * 60.;
        if ((std::abs(m_writer.current_feed_rate() - F) > 1e-4 || std::abs(flow - m_last_pa_flow) > 1e-4) && flow > 0 &&
            adaptive_pa && m_config.adaptive_pressure_advance_overhangs.get_at(eid) && !evaluate_pa) {
            const bool down = m_writer.current_feed_rate() > F;
            if (m_config.gcode_comments.value)
                gcode += down ? "; Ramp down-non-variable\n" : "; Ramp up-non-variable\n";
            gcode += pa_line(flow, 1, down ? 1 : 0);
            m_last_pa_flow = flow;
        }
        gcode += m_writer.set_speed(F, "", speed_marker);
        if (m_enable_cooling_markers) {
            if (overhang_fan) {
                const bool due = (threshold == 0 && role == R::OuterWall) ||
                                 overhang_class > (threshold > 0 ? threshold - 1 : 0) || role == R::Bridge ||
                                 role == R::OverhangWall;
                if (due && !m_is_overhang_fan_on) {
                    m_is_overhang_fan_on = true;
                    gcode += ";_OVERHANG_FAN_START\n";
                } else if (!due && m_is_overhang_fan_on) {
                    m_is_overhang_fan_on = false;
                    gcode += ";_OVERHANG_FAN_END\n";
                }
            }
            bridge_and_interface_markers(gcode);
        }

        const Polyline &poly = path.polyline;
        if (m_config.enable_arc_fitting.value && !poly.fitting_result.empty() && !m_spiral_vase && !is_sloped) {
            for (const PathFittingData &fit : poly.fitting_result) {
                if (fit.kind == EMovePathType::straight) {
                    for (size_t i = fit.first_index; i < fit.last_index; ++i) {
                        const double L = unscale((poly.points[i + 1] - poly.points[i]).cast<double>().norm());
                        if (L < 1e-4)
                            continue;
                        const double E = segment_e(L);
                        gcode += m_writer.extrude_to_xy(point_to_gcode(poly.points[i + 1]), E, take_comment(),
                                                        path.no_extrusion);
                    }
                } else if (fit.is_arc_move()) {
                    const double L = fit.arc.length * SCALING_FACTOR;
                    if (L < 1e-4)
                        continue;
                    const Vec2d center_offset = point_to_gcode(fit.arc.center) - point_to_gcode(fit.arc.start_pt);
                    const double E = segment_e(L);
                    gcode += m_writer.extrude_arc_to_xy(point_to_gcode(fit.arc.end_pt), center_offset, E,
                                                        fit.arc.orientation == ArcOrientation::counter_clockwise,
                                                        take_comment(), path.no_extrusion);
                }
            }
        } else {
            const double total = is_sloped ? unscale(poly.length()) : 0.;
            double covered = 0.;
            for (size_t i = 0; i + 1 < poly.points.size(); ++i) {
                const double L = unscale((poly.points[i + 1] - poly.points[i]).cast<double>().norm());
                if (L < 1e-4)
                    continue;
                const double E = segment_e(L);
                if (is_sloped) {
                    covered += L;
                    double er = 1.;
                    const double z = sloped_z(total > 0 ? covered / total : 1., er);
                    const Vec2d p = point_to_gcode(poly.points[i + 1]);
                    gcode += m_writer.extrude_to_xyz(Vec3d(p.x(), p.y(), z), E * er, take_comment(), path.no_extrusion);
                } else
                    gcode += m_writer.extrude_to_xy(point_to_gcode(poly.points[i + 1]), E, take_comment(),
                                                    path.no_extrusion);
            }
        }
    } else {
        double total = 0.;
        if (is_sloped)
            for (size_t i = 1; i < profile.size(); ++i)
                total += unscale((profile[i].p - profile[i - 1].p).cast<double>().norm());
        double last_F = profile.front().speed * 60.;
        gcode += m_writer.set_speed(last_F, "", speed_marker);
        auto fan_test = [&](const ProcessedPoint &p) {
            if (role == R::OverhangWall || role == R::Bridge)
                return true;
            switch (threshold) {
            case 0: return role == R::OuterWall;
            case 1: return p.overlap <= 0.9f;
            case 2: return p.overlap <= 0.75f;
            case 3: return p.overlap <= 0.5f;
            case 4: return p.overlap <= 0.25f;
            case 5: return p.overlap <= 0.05f;
            default: return false;
            }
        };
        bool prev_fan = (m_enable_cooling_markers && overhang_fan) ? fan_test(profile.front()) : false;
        if (role == R::InternalBridge)
            prev_fan = true;
        Vec2d prev = point_to_gcode_quantized(profile.front().p);
        double covered = 0.;
        const double F_path = speed * 60.;
        for (size_t i = 1; i < profile.size(); ++i) {
            const Vec2d p = point_to_gcode_quantized(profile[i].p);
            if (m_enable_cooling_markers) {
                if (overhang_fan) {
                    const bool cur = fan_test(profile[i]);
                    if (prev_fan && cur) {
                        if (!m_is_overhang_fan_on) {
                            m_is_overhang_fan_on = true;
                            gcode += ";_OVERHANG_FAN_START\n";
                        }
                    } else if (m_is_overhang_fan_on) {
                        m_is_overhang_fan_on = false;
                        gcode += ";_OVERHANG_FAN_END\n";
                    }
                    prev_fan = cur;
                }
                bridge_and_interface_markers(gcode);
            }
            const double L = (p - prev).norm();
            if (L < 1e-4)
                continue;
            const double new_F = 60. * profile[i - 1].speed;
            if ((std::abs(last_F - new_F) > 1e-4 || std::abs(flow - m_last_pa_flow) > 1e-4) && flow > 0 && adaptive_pa &&
                m_config.adaptive_pressure_advance_overhangs.get_at(eid)) {
                const bool up = last_F > new_F;
                if (m_config.gcode_comments.value)
                    gcode += up ? "; Ramp up-variable\n" : "; Ramp down-variable\n";
                gcode += pa_line(flow, 1, up ? 1 : 0);
                m_last_pa_flow = flow;
            }
            if (std::abs(last_F - new_F) > 60) {
                gcode += m_writer.set_speed(new_F, "", speed_marker);
                last_F = new_F;
            } else if (std::abs(F_path - new_F) <= 60) {
                gcode += m_writer.set_speed(F_path, "", speed_marker);
                last_F = F_path;
            }
            const double E = segment_e(L);
            if (is_sloped) {
                covered += L;
                double er = 1.;
                const double z = sloped_z(total > 0 ? covered / total : 1., er);
                gcode += m_writer.extrude_to_xyz(Vec3d(p.x(), p.y(), z), E * er, take_comment(), false);
            } else
                gcode += m_writer.extrude_to_xy(p, E, take_comment(), false);
            prev = p;
        }
    }

    // 12. End.
    if (m_enable_cooling_markers)
        gcode += ";_EXTRUDE_END\n";
    if (role != R::GapInfill)
        m_last_non_gap_fill_role = role;
    m_last_position = path.last_point();
    m_last_position_known = true;
    return gcode;
}

} // namespace Kerfa
