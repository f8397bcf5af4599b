// Support parameters of one print object, computed in a fixed order: later
// values read earlier ones.

#include "core/support/SupportParameters.hpp"

#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/SupportFlow.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Kerfa {

namespace {

// Per-filament lists are read with a 1-based filament number; 0 and numbers
// past the list read the first entry.
template<class Values> auto filament_entry(const Values &values, int filament)
{
    const size_t idx = size_t(filament - 1);
    return filament >= 1 && idx < values.size() ? values[idx] : values.front();
}

bool filament_soluble(const PrintConfig &cfg, int filament)
{
    return !cfg.filament_soluble.values.empty() && filament_entry(cfg.filament_soluble.values, filament);
}

float to_radians_f(double degrees) { return float(degrees) * std::numbers::pi_v<float> / 180.f; }

bool is_tree(SupportType t) { return t == stTreeAuto || t == stTree; }

} // namespace

SupportParameters::SupportParameters(const PrintObject &object)
{
    const PrintConfig       &print_cfg  = object.print()->config();
    const PrintObjectConfig &object_cfg = object.config();
    const SlicingParameters &slicing    = object.slicing_parameters();

    // 1. Solubility.
    this->interface_soluble = slicing.soluble_support_interface;
    {
        const int iface = object_cfg.support_interface_filament.value;
        const int base  = object_cfg.support_filament.value;
        this->soluble_interface_nonsoluble_base = this->interface_soluble && iface >= 1 && filament_soluble(print_cfg, iface) &&
                                                  (base == 0 || !filament_soluble(print_cfg, base));
    }

    // 2. Layer counts.
    const int top_layers    = object_cfg.support_interface_top_layers.value;
    const int bottom_layers = object_cfg.support_interface_bottom_layers.value;
    this->top_interface_layer_count    = size_t(std::max(0, top_layers));
    this->bottom_interface_layer_count = bottom_layers < 0 ? this->top_interface_layer_count : size_t(bottom_layers);
    this->top_contacts_enabled         = top_layers > 0;
    this->bottom_contacts_enabled      = this->bottom_interface_layer_count != 0;

    // 3. Base-interface counts.
    if (this->soluble_interface_nonsoluble_base) {
        this->top_base_interface_layer_count    = std::min<size_t>(this->top_interface_layer_count / 2, 2);
        this->bottom_base_interface_layer_count = std::min<size_t>(this->bottom_interface_layer_count / 2, 2);
    } else {
        const bool other = object_cfg.support_interface_filament.value != 0 &&
                           object_cfg.support_interface_filament.value != object_cfg.support_filament.value;
        this->top_base_interface_layer_count = this->bottom_base_interface_layer_count = other ? 1 : 0;
    }

    // 4. Flows.
    this->first_layer_support_flow = support_material_1st_layer_flow(object, float(slicing.print_first_layer_height));
    this->support_base_flow        = support_material_flow(object, float(slicing.layer_height));
    const Flow interface_flow      = support_material_interface_flow(object, float(slicing.layer_height));
    this->raft_interface_layer_flow = interface_flow;
    this->top_interface_flow        = top_layers == 0 ? this->support_base_flow : interface_flow;

    // 5. Bottom interface flow.
    {
        double ratio = 0.;
        const auto &regions = object.all_regions();
        for (const PrintRegion *region : regions)
            ratio += region->config().bridge_flow.value;
        ratio = regions.empty() ? 1. : ratio / double(regions.size());
        if (!this->interface_soluble && object_cfg.thick_bridges.value) {
            const float d = float(ratio * double(this->top_interface_flow.nozzle_diameter()));
            this->bottom_interface_flow = Flow(d, d, Flow::bridge_extrusion_spacing(d), this->top_interface_flow.nozzle_diameter(), true);
        } else {
            this->bottom_interface_flow =
                this->top_interface_flow.with_cross_section(float(ratio * this->top_interface_flow.mm3_per_mm()));
        }
    }

    // 6. Same filament for interface and base.
    {
        const int base  = object_cfg.support_filament.value;
        const int iface = object_cfg.support_interface_filament.value;
        this->same_filament_for_interface = base == iface;
        if (!this->same_filament_for_interface && (base == 0) != (iface == 0)) {
            // object_extruders() is 0-based; the options are 1-based.
            const std::vector<unsigned int> extruders = object.object_extruders();
            this->same_filament_for_interface = extruders.size() == 1 && int(extruders.front()) + 1 == std::max(base, iface);
        }
    }

    // 7. Spacings and densities.
    this->interface_line_spacing = object_cfg.support_interface_spacing.value + this->top_interface_flow.spacing();
    this->interface_density      = std::min(1., this->top_interface_flow.spacing() / this->interface_line_spacing);
    {
        const double s = this->raft_interface_layer_flow.spacing();
        this->raft_interface_density = std::min(1., s / (object_cfg.support_interface_spacing.value + s));
    }
    this->base_line_spacing = object_cfg.support_base_pattern_spacing.value + this->support_base_flow.spacing();
    this->base_density      = std::min(1., this->support_base_flow.spacing() / this->base_line_spacing);
    if (top_layers == 0) {
        this->interface_line_spacing = this->base_line_spacing;
        this->interface_density      = this->base_density;
    }

    // 8. Patterns.
    this->base_with_sheath = object_cfg.tree_support_wall_count.value > 0;
    if (object_cfg.support_base_pattern.value == smpHoneycomb)
        this->base_fill_pattern = ipHoneycomb;
    else if (this->base_density > 0.95 || this->base_with_sheath)
        this->base_fill_pattern = ipRectilinear;
    else
        this->base_fill_pattern = ipSupportBase;
    this->interface_fill_pattern      = this->interface_density > 0.95 ? ipRectilinear : ipSupportBase;
    this->raft_interface_fill_pattern = this->raft_interface_density > 0.95 ? ipRectilinear : ipSupportBase;
    switch (object_cfg.support_interface_pattern.value) {
    case smipGrid: this->contact_fill_pattern = ipGrid; break;
    case smipRectilinearInterlaced: this->contact_fill_pattern = ipRectilinear; break;
    case smipConcentric: this->contact_fill_pattern = ipConcentric; break;
    case smipAuto: this->contact_fill_pattern = this->interface_soluble ? ipConcentric : this->interface_fill_pattern; break;
    default: this->contact_fill_pattern = this->interface_fill_pattern; break;
    }

    // 9. Style reconciled with the support type.
    {
        SupportMaterialStyle style = object_cfg.support_style.value;
        const bool tree = is_tree(object_cfg.support_type.value);
        if ((style == smsGrid || style == smsSnug) && tree)
            style = smsDefault;
        if ((style == smsTreeSlim || style == smsTreeStrong || style == smsTreeHybrid || style == smsTreeOrganic) && !tree)
            style = smsDefault;
        if (style == smsDefault)
            style = tree ? smsTreeOrganic : smsGrid;
        this->resolved_support_style = style;
    }

    // 10. Second wall of tree branches.
    {
        const int walls = object_cfg.tree_support_wall_count.value;
        if (walls > 1)
            this->double_wall_area_threshold = 0.1;
        else if (walls == 1)
            this->double_wall_area_threshold = std::numeric_limits<double>::max();
        else
            this->double_wall_area_threshold = std::numbers::pi / 4. * std::pow(5. / SCALING_FACTOR, 2);
    }

    // Angles of the support itself (the raft angles derive from them).
    this->base_angle      = to_radians_f(object_cfg.support_angle.value);
    this->interface_angle = to_radians_f(object_cfg.support_angle.value + 90.);

    // 11. Raft angles.
    {
        const size_t base_layers      = slicing.raft_base_layers;
        const size_t interface_layers = slicing.raft_interface_layers;
        const float  half_pi          = std::numbers::pi_v<float> / 2.f;
        if (base_layers >= 2) {
            this->raft_first_layer_angle = this->interface_angle;
            this->raft_base_angle        = this->base_angle;
            this->raft_interface_angle   = this->interface_angle;
            if (interface_layers % 2 == 0)
                this->raft_interface_angle += half_pi;
        } else if (base_layers == 1 || interface_layers >= 2) {
            this->raft_first_layer_angle = this->base_angle;
            this->raft_interface_angle   = float(double(this->interface_angle) + std::numbers::pi / 2.);
        } else if (interface_layers == 1) {
            this->raft_first_layer_angle = half_pi;
            this->raft_interface_angle   = half_pi;
        }
    }

    // 12. Copies and the remaining derived values.
    this->independent_layer_heights = print_cfg.independent_support_layer_height.value;
    this->large_overhang_area       = std::pow(10. / SCALING_FACTOR, 2);
    this->xy_gap                    = object_cfg.support_object_xy_distance.value;
    this->xy_gap_first_layer        = object_cfg.support_object_first_layer_gap.value;
    {
        const double nozzle = print_cfg.nozzle_diameter.values.empty()
                                  ? 0.
                                  : filament_entry(print_cfg.nozzle_diameter.values, object_cfg.support_interface_filament.value);
        double w = object_cfg.support_line_width.get_abs_value(nozzle);
        if (!(w > 0.))
            w = object_cfg.line_width.get_abs_value(nozzle);
        this->support_line_width_mm = w;
    }
    {
        double h = std::numeric_limits<double>::max();
        for (double v : print_cfg.min_layer_height.values)
            h = std::min(h, std::max(0.01, v));
        for (const Layer *layer : object.layers())
            h = std::min(h, std::max(0.01, layer->height));
        this->min_support_layer_height = h == std::numeric_limits<double>::max() ? 0.01 : h;
    }
}

} // namespace Kerfa
