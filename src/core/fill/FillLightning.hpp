#pragma once
// Lightning infill: thin branching trees grown from under the surfaces that
// close the inside of an object, carried down layer by layer, shortening and
// straightening, until they end on the walls. One generator per object holds
// every layer's trees; it is built once and then only read (by many threads).

#include <functional>
#include <memory>
#include <vector>

#include "core/fill/FillBase.hpp"
#include "core/fill/LightningLayer.hpp"

namespace Kerfa {

class PrintObject;

namespace FillLightning {

class Generator
{
public:
    // Infill form: trees under the object's internal overhangs.
    Generator(const PrintObject &print_object, const std::function<void()> &throw_on_cancel);
    // Support form: per-layer contours and overhangs given by the caller.
    Generator(const PrintObject *print_object, const std::vector<Polygons> &contours,
              const std::vector<Polygons> &overhangs, const std::function<void()> &throw_on_cancel, float density);

    // `layer_id` must be below the number of layers built.
    const Layer &getTreesForLayer(size_t layer_id) const { return m_lightning_layers[layer_id]; }
    size_t num_layers() const { return m_lightning_layers.size(); }

    coord_t supporting_radius() const { return m_supporting_radius; }
    coord_t wall_supporting_radius() const { return m_wall_supporting_radius; }
    coord_t prune_length() const { return m_prune_length; }
    // Per layer; the infill form leaves out the overhangs too thin to be sampled.
    const std::vector<Polygons> &overhangs() const { return m_overhang_per_layer; }

private:
    void set_parameters(const PrintObject &print_object, double radius_width_mm);
    void generateInitialInternalOverhangs(const std::vector<Polygons> &outlines,
                                          const std::function<void()> &throw_on_cancel);
    void generateTrees(const std::vector<Polygons> &outlines, const std::function<void()> &throw_on_cancel);

    coord_t m_supporting_radius { 0 };
    coord_t m_wall_supporting_radius { 0 };
    coord_t m_prune_length { 0 };
    coord_t m_straightening_max_distance { 0 };
    std::vector<Polygons> m_overhang_per_layer;
    // The same as areas, when they were computed here (empty otherwise).
    std::vector<ExPolygons> m_overhang_areas;
    std::vector<Layer> m_lightning_layers;
};

struct GeneratorDeleter
{
    void operator()(Generator *p) const;
};
using GeneratorPtr = std::unique_ptr<Generator, GeneratorDeleter>;

// Throws InvalidArgument when no region of the object asks for lightning
// infill with a density above 0; cancellation propagates.
GeneratorPtr build_generator(const PrintObject &print_object, const std::function<void()> &throw_on_cancel);

class Filler : public Fill
{
public:
    ~Filler() override = default;
    Fill *clone() const override { return new Filler(*this); }

    const Generator *generator { nullptr };

protected:
    void _fill_surface_single(const FillParams &params, unsigned int thickness_layers,
                              const InfillDirection &direction, ExPolygon expolygon,
                              Polylines &polylines_out) override;
    using Fill::_fill_surface_single;
};

} // namespace FillLightning
} // namespace Kerfa
