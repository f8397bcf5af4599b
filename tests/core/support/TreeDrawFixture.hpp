#pragma once
// Hand-made tree-support nodes over a generated object, for the drawing,
// base-infill and tool-path stages: one support layer per object layer
// (layer i at print z 0.2 (i + 1)), nodes placed by the test.

#include "SupportFixture.hpp"

#include "core/print/SupportLayer.hpp"
#include "core/support/TreeSupport.hpp"
#include "core/support/TreeSupportData.hpp"

#include <memory>
#include <vector>

namespace KerfaTest {

struct TreeDrawFixture : SupportFixture
{
    TreeDrawFixture()
    {
        config().support_type.value  = Kerfa::stTreeAuto;
        config().support_style.value = Kerfa::smsTreeSlim;
        config().tree_support_branch_diameter.value = 2.;
        config().tree_support_auto_brim.value = true;
        config().tree_support_brim_width.value = 3.;
        config().tree_support_wall_count.value = 0;
        config().support_line_width.value = 0.4;
        config().support_line_width.percent = false;
        config().support_object_first_layer_gap.value = 0.2;
        config().support_base_pattern.value = Kerfa::smpHollow;
        config().brim_type.value = Kerfa::btNoBrim;
        config().raft_first_layer_density.value = 90;
        config().raft_first_layer_expansion.value = 1.;
        print.m_config.skirt_height.value = 0;
        print.m_config.skirt_loops.value = 0;
    }

    // The object (islands per layer), then a generator with its own tree data
    // and `support_layers` empty tree-support layers above `raft` raft layers.
    Kerfa::TreeSupport &make(int layers, const std::function<Kerfa::ExPolygons(int)> &islands, size_t raft = 0)
    {
        build(layers, islands);
        for (size_t i = 0; i < raft; ++i) {
            Kerfa::SupportLayer *l = object->add_support_layer(int(i), 0.2, 0.2 * double(i + 1));
            l->support_type = 1;
        }
        for (int i = 0; i < layers; ++i) {
            Kerfa::SupportLayer *l = object->add_support_layer(int(raft) + i, layer_height, layer_height * (i + 1));
            l->support_type = 1;
        }
        gen = std::make_unique<Kerfa::TreeSupport>(*object, object->slicing_parameters());
        gen->m_raft_layers = raft;
        data = std::make_shared<Kerfa::TreeSupportData>(*object, config().support_object_xy_distance.value, 0.2);
        for (int i = 0; i < layers; ++i)
            data->layer_heights.push_back(Kerfa::LayerHeightData { layer_height * (i + 1), layer_height, size_t(i) });
        gen->m_tree_data = data;
        gen->contact_nodes.assign(size_t(layers) + raft, {});
        return *gen;
    }

    // A circle node on drawn layer `layer_nr` (centre in mm).
    Kerfa::SupportNode *circle(size_t layer_nr, double x, double y, double radius, int roof_layers_below = 0,
                               int distance_to_top = 5)
    {
        Kerfa::SupportNode *n = data->create_node(Kerfa::Point::new_scale(x, y), distance_to_top, int(layer_nr), roof_layers_below,
                                                  true, nullptr, layer_height * double(layer_nr + 1), layer_height,
                                                  1. + 0.2 * distance_to_top, radius);
        gen->contact_nodes[layer_nr].push_back(n);
        return n;
    }

    // A node drawn as its overhang polygon.
    Kerfa::SupportNode *polygon(size_t layer_nr, const Kerfa::ExPolygon &overhang, int roof_layers_below = 0,
                                int distance_to_top = 5)
    {
        Kerfa::SupportNode *n = circle(layer_nr, 0, 0, 1., roof_layers_below, distance_to_top);
        n->type = 2;
        n->position = overhang.contour.centroid();
        n->overhang = overhang;
        return n;
    }

    Kerfa::SupportLayer &drawn(size_t layer_nr) { return *object->support_layers()[gen->m_raft_layers + layer_nr]; }

    std::unique_ptr<Kerfa::TreeSupport> gen;
    std::shared_ptr<Kerfa::TreeSupportData> data;
};

// A square with one square hole, both given by corner and size (mm).
inline Kerfa::ExPolygon square_with_hole(double x, double y, double size, double hx, double hy, double hw, double hh)
{
    Kerfa::ExPolygon out = square_mm(x, y, size);
    Kerfa::Polygon hole = square_mm(hx, hy, hw, hh).contour;
    hole.make_clockwise();
    out.holes.push_back(hole);
    return out;
}

} // namespace KerfaTest
