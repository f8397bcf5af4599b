#pragma once
// One model object prepared for printing: its layers, its configuration and
// slicing parameters, its regions and its twelve steps. Owned by its print.

#include "core/config/PrintConfig.hpp"
#include "core/print/PrintBase.hpp"
#include "core/print/Slicing.hpp"

#include <vector>

namespace Kerfa {

class Layer;
class Print;
class PrintRegion;

class PrintObject : public PrintObjectBaseWithState<Print, PrintObjectStep, PrintObjectStepCount>
{
public:
    explicit PrintObject(Print *print);
    ~PrintObject() override;

    const PrintObjectConfig &config() const { return m_config; }
    const SlicingParameters &slicing_parameters() const { return m_slicing_params; }

    // The regions of the object in their order: index r is layer region r of
    // every layer. Not owned.
    const std::vector<const PrintRegion *> &all_regions() const { return m_all_regions; }
    size_t num_printing_regions() const { return m_all_regions.size(); }
    const PrintRegion &printing_region(size_t idx) const { return *m_all_regions[idx]; }

    const std::vector<Layer *> &layers() const { return m_layers; }
    size_t layer_count() const { return m_layers.size(); }
    Layer *get_layer(size_t idx) { return m_layers[idx]; }
    const Layer *get_layer(size_t idx) const { return m_layers[idx]; }
    // Appends a layer; the caller keeps the list in ascending print_z and links
    // the neighbours.
    Layer *add_layer(int id, double height, double print_z, double slice_z);
    // Deletes the layers unless they are shared with another object.
    void clear_layers();

    // The object whose layers this one uses, or null.
    PrintObject *shared_object() const { return m_shared_object; }

    // Invalidates the step, the object and print steps that depend on it, and
    // the print's wipe tower and G-code export. The caller holds the print's
    // state mutex.
    bool invalidate_step(PrintObjectStep step);
    bool invalidate_all_steps();

protected:
    friend class Print;

    PrintObjectConfig m_config;
    SlicingParameters m_slicing_params;
    std::vector<const PrintRegion *> m_all_regions;
    std::vector<Layer *> m_layers; // owned unless shared
    PrintObject *m_shared_object { nullptr };
};

} // namespace Kerfa
