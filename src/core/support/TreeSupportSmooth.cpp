// Smoothing the branches of the layer-based tree supports: every chain of
// nodes is straightened by repeated neighbour averaging, and the nodes whose
// branch needs an extra wall are marked.

#include "core/support/TreeSupport.hpp"

#include "core/print/PrintObject.hpp"

#include <boost/log/trivial.hpp>

namespace Kerfa {

void TreeSupport::smooth_nodes()
{
    for (std::vector<SupportNode *> &nodes : contact_nodes)
        for (SupportNode *node : nodes)
            node->is_processed = false;

    const float half_width = float(m_object_config->support_line_width.value * 0.5 / SCALING_FACTOR);
    constexpr int iterations = 100;

    for (size_t layer_nr = 0; layer_nr < contact_nodes.size(); ++layer_nr) {
        for (SupportNode *start : contact_nodes[layer_nr]) {
            if (start->is_processed)
                continue;
            std::vector<Point> pts;
            std::vector<double> radii;
            std::vector<SupportNode *> branch;
            float sum = 0;
            if (start->child != nullptr && start->child->type != 2) {
                pts.push_back(start->child->position);
                radii.push_back(start->child->radius);
                branch.push_back(start->child);
                sum = float(start->child->height);
            }
            for (SupportNode *n = start; n != nullptr; n = n->parent) {
                pts.push_back(n->position);
                radii.push_back(n->radius);
                branch.push_back(n);
                sum += float(n->height);
                if (n->parent != nullptr && n->parent->is_processed)
                    break;
            }
            if (branch.size() < 3)
                continue;

            std::vector<Point> pts_new = pts;
            std::vector<double> radii_new = radii;
            for (int iter = 0; iter < iterations; ++iter) {
                const bool last = iter == iterations - 1;
                for (size_t k = 1; k + 1 < pts.size(); ++k) {
                    pts_new[k] = Point((pts[k - 1].x() + pts[k].x() + pts[k + 1].x()) / 3,
                                       (pts[k - 1].y() + pts[k].y() + pts[k + 1].y()) / 3);
                    radii_new[k] = (radii[k - 1] + radii[k] + radii[k + 1]) / 3;
                    if (!last)
                        continue;
                    SupportNode *n = branch[k];
                    n->position = pts_new[k];
                    n->radius   = radii_new[k];
                    n->movement = Point((pts[k + 1].x() - pts[k - 1].x()) / 2, (pts[k + 1].y() - pts[k - 1].y()) / 2);
                    n->is_processed = true;
                    n->need_extra_wall = n->parents.size() > 1 || float(n->movement.x()) > half_width ||
                                         float(n->movement.y()) > half_width || (sum > 100.f && n->dist_mm_to_top < 30);
                    BOOST_LOG_TRIVIAL(info) << "smooth_nodes: layer_nr=" << layer_nr << ", i=" << k << ", pt="
                                            << n->position.x() * SCALING_FACTOR << "," << n->position.y() * SCALING_FACTOR
                                            << ", movement=" << n->movement.x() * SCALING_FACTOR << ","
                                            << n->movement.y() * SCALING_FACTOR << ", radius=" << n->radius;
                }
                std::swap(pts, pts_new);
                std::swap(radii, radii_new);
            }
            for (size_t k = 1; k + 1 < branch.size(); ++k)
                if (branch[k - 1]->need_extra_wall && branch[k + 1]->need_extra_wall)
                    branch[k]->need_extra_wall = true;
        }
    }
}

} // namespace Kerfa
