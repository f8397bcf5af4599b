// The support layers of the layer-based tree supports: the object's layers,
// or with independent support layer heights a plan of its own with a layer
// boundary at the top and the bottom of every contact layer.

#include "core/support/TreeSupport.hpp"

#include "core/print/Layer.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SupportLayer.hpp"

#include <boost/format.hpp>
#include <boost/log/trivial.hpp>

#include <cmath>
#include <map>

namespace Kerfa {

std::vector<LayerHeightData> TreeSupport::plan_layer_heights()
{
    const std::vector<Layer *> &layers = m_object->layers();
    std::vector<LayerHeightData> plan;
    if (layers.empty())
        return plan;

    if (!m_support_params.independent_layer_heights) {
        for (size_t i = 0; i < layers.size(); ++i)
            plan.push_back({ layers[i]->print_z, layers[i]->height, i });
    } else {
        std::map<double, double> z_bounds { { layers.front()->print_z, layers.front()->height } };
        std::vector<float> object_layer_zs;
        for (const Layer *layer : layers)
            object_layer_zs.push_back(float(layer->print_z));
        std::map<double, double> planned { { layers.front()->print_z, layers.front()->height } };

        for (size_t i = 1; i < contact_nodes.size(); ++i) {
            if (contact_nodes[i].empty())
                continue;
            const SupportNode *node = contact_nodes[i].front();
            z_bounds.emplace(node->print_z, node->height);
            z_bounds.emplace(node->print_z - node->height, 0.);
        }

        const double min_h = m_slicing_params.min_layer_height;
        const double max_h = m_slicing_params.max_support_layer_height;
        auto a = z_bounds.begin();
        for (auto b = std::next(a); b != z_bounds.end(); ++b) {
            const double gap = b->first - a->first;
            if (gap < min_h - 0.0001)
                continue;
            BOOST_LOG_TRIVIAL(trace) << boost::format("plan_layer_heights0 (%.2f,%.2f)->(%.2f,%.2f): ") % a->first % a->second %
                                            b->first % b->second;
            // Without a maximum height the gap is one layer.
            const size_t n = max_h > 0. ? size_t(std::ceil(gap / max_h)) : 1;
            if (n > 0) {
                const double step = gap / double(n);
                double z = a->first;
                for (size_t k = 1; k <= n; ++k) {
                    z += step;
                    planned[z] = step;
                    BOOST_LOG_TRIVIAL(debug) << "plan_layer_heights add entry print_z, height: " << z << " " << step;
                }
            }
            a = b;
        }

        size_t j = 0;
        for (const auto &[z, height] : planned) {
            while (j < object_layer_zs.size() && double(object_layer_zs[j]) < z - height / 2.)
                ++j;
            plan.push_back({ z, height, j });
        }
    }

    // One support layer per plan entry, above the raft and gap layers.
    for (size_t i = 0; i < plan.size(); ++i) {
        const int id = int(m_raft_layers + i);
        SupportLayer *layer = m_object->add_tree_support_layer(id, plan[i].height, plan[i].print_z, plan[i].print_z);
        if (i > 0) {
            SupportLayer *below = m_object->support_layers()[m_object->support_layer_count() - 2];
            below->upper_layer = layer;
            layer->lower_layer = below;
        }
    }

    // Re-file the contact nodes by the planned layer nearest to their z.
    std::vector<std::vector<SupportNode *>> refiled(m_raft_layers + plan.size());
    for (std::vector<SupportNode *> &nodes : contact_nodes) {
        if (nodes.empty())
            continue;
        const double z = nodes.front()->print_z;
        auto it = std::lower_bound(plan.begin(), plan.end(), z, [](const LayerHeightData &e, double v) { return e.print_z < v; });
        size_t k = size_t(it - plan.begin());
        if (k == plan.size() || (k > 0 && std::abs(plan[k - 1].print_z - z) <= std::abs(plan[k].print_z - z)))
            --k;
        std::vector<SupportNode *> &target = refiled[k];
        target.insert(target.end(), nodes.begin(), nodes.end());
    }
    contact_nodes = std::move(refiled);

    // Fit the contact nodes to the height of their planned layer.
    const std::vector<Layer *> &obj_layers = m_object->layers();
    for (size_t layer_nr = 0; layer_nr < plan.size(); ++layer_nr) {
        std::vector<SupportNode *> &nodes = contact_nodes[layer_nr];
        if (nodes.empty())
            continue;
        const SupportNode *node1 = nodes.front();
        const size_t obj = plan[layer_nr].obj_layer_nr;
        BOOST_LOG_TRIVIAL(debug) << boost::format("plan_layer_heights node1->layer_nr,printz,height,distance_to_top: %d, %.2f,%.2f, %d") %
                                        layer_nr % node1->print_z % node1->height % node1->distance_to_top
                                 << ", object_layer_zs[" << obj << "]="
                                 << (obj < obj_layers.size() ? obj_layers[obj]->print_z : obj_layers.back()->print_z);
        const double h = node1->height, H = plan[layer_nr].height;
        if (std::abs(h - H) < 0.0001 || (top_z_distance < 0.0001f && h < 0.0001))
            continue;
        int c = 0;
        double s = 0;
        for (size_t k = layer_nr + 1; k-- > 0;) {
            if (plan[k].height > 0.0001) {
                s += plan[k].height;
                ++c;
            }
            if (s > h - 0.0001)
                break;
        }
        BOOST_LOG_TRIVIAL(debug) << boost::format("plan_layer_heights adjust node's height print_z[%d]=%.2f: (%.3f,%d)->(%.3f,%.3f,%d)") %
                                        layer_nr % node1->print_z % h % node1->distance_to_top % H % s % -c;
        for (SupportNode *node : nodes) {
            node->height = H;
            node->distance_to_top = -c;
            node->support_roof_layers_below += c - 1;
        }
    }

    for (size_t i = 0; i < plan.size(); ++i)
        BOOST_LOG_TRIVIAL(trace) << boost::format("plan_layer_heights[%d] print_z, height: %.2f, %.2f") % i % plan[i].print_z %
                                        plan[i].height;
    return plan;
}

} // namespace Kerfa
