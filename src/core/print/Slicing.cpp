#include "core/print/Slicing.hpp"

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace Kerfa {

namespace {

// The three per-extruder lists the layer-height limits read, checked once.
struct NozzleLimits
{
    const std::vector<double> &nozzle;
    const std::vector<double> &min_height;
    const std::vector<double> &max_height;

    static void check(const char *key, const std::vector<double> &values, size_t extruders)
    {
        if (values.empty() || values.size() < extruders)
            throw ConfigurationError("Slicing parameters: option " + std::string(key) + " holds " +
                                     std::to_string(values.size()) + " value(s) for " + std::to_string(extruders) +
                                     " extruder(s); every extruder needs its own value");
    }

    NozzleLimits(const std::vector<double> &nozzle, const std::vector<double> &min_height,
                 const std::vector<double> &max_height)
        : nozzle(nozzle), min_height(min_height), max_height(max_height)
    {
        check("nozzle_diameter", nozzle, 1);
        check("min_layer_height", min_height, nozzle.size());
        check("max_layer_height", max_height, nozzle.size());
    }

    // 1-based id; 0 or an id past the list selects element 0.
    static double at(const std::vector<double> &values, long long extruder_id)
    {
        const long long idx = extruder_id - 1;
        return (idx < 0 || idx >= (long long)values.size()) ? values.front() : values[size_t(idx)];
    }

    double min_of(long long e) const
    {
        const double v = at(min_height, e);
        return v == 0. ? 0.07 : std::max(v, 0.01);
    }
    double cap_of(long long e) const
    {
        const double v       = at(max_height, e);
        const double raw_max = v == 0. ? 0.75 * at(nozzle, e) : v;
        return std::max(this->min_of(e), raw_max);
    }
};

const std::vector<double> &floats_of(const DynamicPrintConfig &config, const char *key)
{
    const auto *opt = config.option<ConfigOptionFloats>(key);
    if (opt == nullptr)
        throw ConfigurationError("Slicing parameters: option " + std::string(key) + " is missing");
    return opt->values;
}

NozzleLimits limits_of(const DynamicPrintConfig &config)
{
    return NozzleLimits(floats_of(config, "nozzle_diameter"), floats_of(config, "min_layer_height"),
                        floats_of(config, "max_layer_height"));
}

} // namespace

SlicingParameters SlicingParameters::create_from_config(const PrintConfig &print_config,
                                                        const PrintObjectConfig &object_config, double object_height,
                                                        const std::vector<unsigned int> &object_extruders,
                                                        const Vec3d &shrinkage_compensation)
{
    const NozzleLimits limits(print_config.nozzle_diameter.values, print_config.min_layer_height.values,
                              print_config.max_layer_height.values);
    const double layer_height = object_config.layer_height.value;
    const double first = print_config.initial_layer_print_height.value > 0. ? print_config.initial_layer_print_height.value
                                                                            : layer_height;
    const double z_factor = shrinkage_compensation.z();
    const int    raft_layers = object_config.raft_layers.value;

    SlicingParameters params;
    params.layer_height               = layer_height;
    params.print_first_layer_height   = first;
    params.object_first_layer_height  = first;
    params.object_bottom_z            = 0;
    params.object_top_z               = object_height * z_factor;
    params.object_top_z_uncompensated = object_height;
    params.shrinkage_compensation_z   = z_factor;
    params.raft_base_layers           = size_t(std::max(raft_layers, 0));
    params.soluble_support_interface  = object_config.support_top_z_distance.value == 0.;

    double lo = 0.01;
    double hi = std::numeric_limits<double>::max();
    if (object_config.enable_support.value || raft_layers != 0 || object_config.enforce_support_layers.value >= 1) {
        const long long s = object_config.support_filament.value;
        const long long i = object_config.support_interface_filament.value;
        lo = std::max(limits.min_of(s), limits.min_of(i));
        hi = std::min(limits.cap_of(s), limits.cap_of(i));
        params.max_support_layer_height = hi;
    }
    if (object_extruders.empty()) {
        lo = std::max(lo, limits.min_of(0));
        hi = std::min(hi, limits.cap_of(0));
    }
    for (unsigned int e : object_extruders) {
        lo = std::max(lo, limits.min_of(e));
        hi = std::min(hi, limits.cap_of(e));
    }
    params.min_layer_height = std::min(layer_height, lo);
    params.max_layer_height = std::max(layer_height, hi);

    if (!params.soluble_support_interface) {
        params.raft_object_gap    = object_config.raft_contact_distance.value;
        params.object_support_gap = object_config.support_bottom_z_distance.value;
        params.support_object_gap = object_config.support_top_z_distance.value;
        if (!print_config.independent_support_layer_height.value && layer_height > 0.) {
            auto snap = [layer_height](double gap) { return layer_height * std::round(gap / layer_height + 0.0001); };
            params.raft_object_gap    = snap(params.raft_object_gap);
            params.object_support_gap = snap(params.object_support_gap);
            params.support_object_gap = snap(params.support_object_gap);
        }
    }

    if (raft_layers > 0) {
        params.raft_interface_layers = size_t(raft_layers + 1) / 2;
        params.raft_base_layers      = size_t(raft_layers) - params.raft_interface_layers;
        params.raft_base_layer_height =
            std::max(layer_height, 0.75 * NozzleLimits::at(limits.nozzle, object_config.support_filament.value));
        params.raft_interface_layer_height =
            std::max(layer_height, 0.75 * NozzleLimits::at(limits.nozzle, object_config.support_interface_filament.value));
        params.raft_contact_layer_height   = params.raft_interface_layer_height;
        params.object_first_layer_bridging = false;
        params.object_first_layer_height   = layer_height;
        if (raft_layers == 1) {
            params.raft_contact_layer_height = first;
            params.raft_contact_top          = first;
        } else {
            params.raft_base_top      = first + double(params.raft_base_layers - 1) * params.raft_base_layer_height;
            params.raft_interface_top = params.raft_base_top +
                                        double(params.raft_interface_layers - 1) * params.raft_interface_layer_height;
            params.raft_contact_top = params.raft_interface_top + params.raft_interface_layer_height;
        }
        params.object_bottom_z            = params.raft_contact_top + params.raft_object_gap;
        params.object_top_z               = params.object_bottom_z + object_height * z_factor;
        params.object_top_z_uncompensated = params.object_bottom_z + object_height;
    }

    params.computed = true;
    return params;
}

namespace Slicing {

double min_layer_height_from_nozzle(const DynamicPrintConfig &print_config, int extruder_id)
{
    return limits_of(print_config).min_of(extruder_id);
}

double max_layer_height_from_nozzle(const DynamicPrintConfig &print_config, int extruder_id)
{
    return limits_of(print_config).cap_of(extruder_id);
}

} // namespace Slicing

} // namespace Kerfa
