#pragma once
// One distinct region configuration of a print: every layer region refers to
// one, and everything that extrudes asks it which extruder prints a role and
// with which flow. Immutable while the print processes.

#include "core/config/PrintConfig.hpp"
#include "core/print/Flow.hpp"

#include <cstdint>
#include <vector>

namespace Kerfa {

class Print;
class PrintObject;

// Hash of every option of the region group in declaration order: equal
// configurations give equal hashes in every run (the sliced-data cache stores
// it).
uint64_t print_region_config_hash(const PrintRegionConfig &config);

class PrintRegion
{
public:
    explicit PrintRegion(const PrintRegionConfig &config);
    explicit PrintRegion(PrintRegionConfig &&config);

    const PrintRegionConfig &config() const { return m_config; }
    uint64_t config_hash() const { return m_config_hash; }
    int print_region_id() const { return m_print_region_id; }
    int print_object_region_id() const { return m_print_object_region_id; }
    void set_print_region_id(int id) { m_print_region_id = id; }
    void set_print_object_region_id(int id) { m_print_object_region_id = id; }

    // The configured 1-based extruder of a role (0: none of its own). Throws
    // InvalidArgument "Unknown role" for a role other than the five walls and
    // infills.
    unsigned int extruder(FlowRole role) const;
    // The flow of a role at a layer height (mm); throws as extruder().
    Flow flow(const PrintObject &object, FlowRole role, double layer_height, bool first_layer = false) const;
    double nozzle_dmr_avg(const PrintConfig &print_config) const;
    double bridging_height_avg(const PrintConfig &print_config) const;

    // Appends the 0-based extruders the region prints with (not sorted, not
    // unique); an extruder past the filament count gives 0.
    static void collect_object_printing_extruders(const PrintConfig &print_config, const PrintRegionConfig &region_config,
                                                  bool has_brim, std::vector<unsigned int> &object_extruders);
    // The same for this region on `print`; filaments past the print's count
    // count as the last filament.
    void collect_object_printing_extruders(const Print &print, std::vector<unsigned int> &object_extruders) const;

    // Only for the region sets while a print is applied: copies the listed
    // options of `config` and rehashes.
    void apply_config_only(const PrintRegionConfig &config, const t_config_option_keys &keys);

    friend void print_region_ref_inc(PrintRegion &r) { ++r.m_ref_cnt; }
    friend void print_region_ref_reset(PrintRegion &r) { r.m_ref_cnt = 0; }
    friend int  print_region_ref_cnt(const PrintRegion &r) { return r.m_ref_cnt; }

private:
    PrintRegionConfig m_config;
    uint64_t m_config_hash { 0 };
    int m_print_region_id { -1 };
    int m_print_object_region_id { -1 };
    int m_ref_cnt { 0 };
};

} // namespace Kerfa
