#include "core/print/PrintRegion.hpp"

#include "core/Exception.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

uint64_t print_region_config_hash(const PrintRegionConfig &config)
{
    size_t seed = 0;
#define KERFA_HASH_REGION_MEMBER(TYPE, NAME) seed = ConfigHash::combine(seed, config.NAME.hash());
    KERFA_PRINT_REGION_CONFIG_MEMBERS(KERFA_HASH_REGION_MEMBER)
#undef KERFA_HASH_REGION_MEMBER
    return uint64_t(seed);
}

PrintRegion::PrintRegion(const PrintRegionConfig &config) : m_config(config), m_config_hash(print_region_config_hash(config)) {}

PrintRegion::PrintRegion(PrintRegionConfig &&config)
    : m_config(std::move(config)), m_config_hash(print_region_config_hash(m_config))
{}

unsigned int PrintRegion::extruder(FlowRole role) const
{
    switch (role) {
    case frOuterWall:
    case frInnerWall: return unsigned(m_config.wall_filament.value);
    case frSparseInfill: return unsigned(m_config.sparse_infill_filament.value);
    case frInternalSolidInfill:
    case frTopSurface: return unsigned(m_config.solid_infill_filament.value);
    default: throw InvalidArgument("Unknown role");
    }
}

namespace {
double nozzle_of(const PrintConfig &print_config, long long extruder)
{
    const std::vector<double> &values = print_config.nozzle_diameter.values;
    if (values.empty())
        throw ConfigurationError("nozzle_diameter holds no value");
    const long long idx = extruder - 1;
    return (idx < 0 || idx >= (long long)values.size()) ? values.front() : values[size_t(idx)];
}
} // namespace

Flow PrintRegion::flow(const PrintObject &object, FlowRole role, double layer_height, bool first_layer) const
{
    const PrintConfig &print_config = object.print()->config();
    ConfigOptionFloatOrPercent width;
    if (first_layer && print_config.initial_layer_line_width.value > 0)
        width = print_config.initial_layer_line_width;
    else {
        switch (role) {
        case frOuterWall: width = m_config.outer_wall_line_width; break;
        case frInnerWall: width = m_config.inner_wall_line_width; break;
        case frSparseInfill: width = m_config.sparse_infill_line_width; break;
        case frInternalSolidInfill: width = m_config.internal_solid_infill_line_width; break;
        case frTopSurface: width = m_config.top_surface_line_width; break;
        default: throw InvalidArgument("Unknown role");
        }
    }
    if (width.value == 0.)
        width = object.config().line_width;
    const double nozzle = nozzle_of(print_config, this->extruder(role));
    return Flow::new_from_config_width(role, width, float(nozzle), float(layer_height));
}

double PrintRegion::nozzle_dmr_avg(const PrintConfig &print_config) const
{
    return (nozzle_of(print_config, m_config.wall_filament.value) + nozzle_of(print_config, m_config.sparse_infill_filament.value) +
            nozzle_of(print_config, m_config.solid_infill_filament.value)) /
           3.;
}

double PrintRegion::bridging_height_avg(const PrintConfig &print_config) const
{
    return this->nozzle_dmr_avg(print_config) * std::sqrt(m_config.bridge_flow.value);
}

void PrintRegion::collect_object_printing_extruders(const PrintConfig &print_config, const PrintRegionConfig &region_config,
                                                    bool has_brim, std::vector<unsigned int> &object_extruders)
{
    const int n = int(print_config.filament_diameter.values.size());
    auto emit = [&](int e) {
        e = std::max(e, 1);
        object_extruders.push_back(e > n ? 0u : unsigned(e - 1));
    };
    if (region_config.wall_loops.value > 0 || has_brim)
        emit(region_config.wall_filament.value);
    if (region_config.sparse_infill_density.value > 0)
        emit(region_config.sparse_infill_filament.value);
    if (region_config.top_shell_layers.value > 0 || region_config.bottom_shell_layers.value > 0)
        emit(region_config.solid_infill_filament.value);
}

void PrintRegion::collect_object_printing_extruders(const Print &print, std::vector<unsigned int> &object_extruders) const
{
    PrintRegionConfig config = m_config;
    const int n = int(print.config().filament_diameter.values.size());
    for (ConfigOptionInt *filament : { &config.wall_filament, &config.sparse_infill_filament, &config.solid_infill_filament })
        if (filament->value >= 1 && filament->value > n)
            filament->value = std::max(n, 1);
    collect_object_printing_extruders(print.config(), config, print.has_brim(), object_extruders);
}

void PrintRegion::apply_config_only(const PrintRegionConfig &config, const t_config_option_keys &keys)
{
    m_config.apply_only(config, keys, false);
    m_config_hash = print_region_config_hash(m_config);
}

} // namespace Kerfa
