// Intermediate layers between the contacts and the base layers made from
// them.

#include "core/support/SupportMaterial.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/Parallel.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

double extreme_z(const SupportGeneratorLayer &layer)
{
    return layer.layer_type == SupporLayerType::TopContact ? layer.bottom_z : layer.print_z;
}

} // namespace

SupportGeneratorLayersPtr PrintObjectSupportMaterial::raft_and_intermediate_support_layers(
    const PrintObject &object, const SupportGeneratorLayersPtr &bottom_contacts, const SupportGeneratorLayersPtr &top_contacts,
    SupportGeneratorLayerStorage &layer_storage) const
{
    const SlicingParameters &slicing = m_slicing_parameters;
    SupportGeneratorLayersPtr out;
    SupportGeneratorLayersPtr extremes;
    extremes.insert(extremes.end(), top_contacts.begin(), top_contacts.end());
    extremes.insert(extremes.end(), bottom_contacts.begin(), bottom_contacts.end());
    if (extremes.empty())
        return out;
    // At one z a top contact (whose support ends there) comes before a bottom contact.
    std::stable_sort(extremes.begin(), extremes.end(), [](const SupportGeneratorLayer *a, const SupportGeneratorLayer *b) {
        const double za = extreme_z(*a), zb = extreme_z(*b);
        return za < zb || (za == zb && a->layer_type == SupporLayerType::TopContact && b->layer_type == SupporLayerType::BottomContact);
    });

    const double first_h = slicing.print_first_layer_height;
    const double max_h   = slicing.max_support_layer_height;
    const double min_h   = m_support_parameters.min_support_layer_height;
    auto add = [&](double bottom_z, double print_z, double height) {
        SupportGeneratorLayer &l = layer_storage.allocate(SupporLayerType::Intermediate);
        l.bottom_z = bottom_z;
        l.print_z  = print_z;
        l.height   = height;
        out.push_back(&l);
        return &l;
    };

    const size_t start = std::abs(extreme_z(*extremes.front()) - slicing.raft_interface_top) < SUPPORT_EPSILON ? 1 : 0;
    size_t k = 0; // object-layer cursor of synchronised heights
    for (size_t idx = start; idx < extremes.size(); ++idx) {
        SupportGeneratorLayer &e2 = *extremes[idx];
        const double z2 = extreme_z(e2);
        if (std::abs(z2 - first_h) < SUPPORT_EPSILON) {
            if (out.empty() || out.back()->print_z < first_h)
                add(0., first_h, first_h);
            continue;
        }
        SupportGeneratorLayer *e1 = idx == start ? nullptr : extremes[idx - 1];
        double z1 = e1 ? extreme_z(*e1) : slicing.raft_interface_top;
        if (std::abs(z1) < SUPPORT_EPSILON) {
            add(0., first_h, first_h);
            z1 = first_h;
        }
        double d = z2 - z1;
        if (d == 0.)
            continue;
        if (m_print_cfg->independent_support_layer_height.value) {
            size_t n = size_t(std::ceil(d / max_h));
            double step = d / double(n);
            if (e1 && e1->layer_type == SupporLayerType::TopContact && e1->print_z + min_h > e1->bottom_z + step) {
                add(e1->bottom_z, e1->print_z, e1->height);
                z1 = e1->print_z;
                d  = z2 - z1;
                n  = size_t(std::ceil(d / max_h));
                if (n == 0)
                    continue;
                step = d / double(n);
            }
            double zt = z2;
            if (!slicing.soluble_support_interface && e2.layer_type == SupporLayerType::TopContact) {
                e2.bottom_z = e2.print_z - step;
                e2.height   = step;
                zt          = e2.print_z - step;
                --n;
            }
            if (n == 0)
                continue;
            double prev = z1;
            for (size_t i = 0; i + 1 < n; ++i) {
                const double bz = std::fma(double(i), step, z1);
                prev = add(bz, bz + step, step)->print_z;
            }
            add(prev, zt, zt - prev);
        } else {
            const size_t num = object.layer_count();
            while (k < num && object.get_layer(k)->print_z < z1 + SUPPORT_EPSILON)
                ++k;
            if (k == 0 && z1 == slicing.raft_interface_top)
                add(slicing.raft_interface_top, slicing.object_bottom_z, slicing.object_bottom_z - slicing.raft_interface_top);
            for (; k < num && object.get_layer(k)->print_z < z2 + SUPPORT_EPSILON; ++k) {
                const Layer &ol = *object.get_layer(k);
                add(k == 0 ? ol.print_z - ol.height : object.get_layer(k - 1)->print_z, ol.print_z, ol.height);
            }
        }
    }
    return out;
}

void PrintObjectSupportMaterial::generate_base_layers(const PrintObject &object, const SupportGeneratorLayersPtr &bottom_contacts,
                                                      const SupportGeneratorLayersPtr &top_contacts,
                                                      SupportGeneratorLayersPtr &intermediate_layers,
                                                      const std::vector<Polygons> &layer_support_areas) const
{
    if (top_contacts.empty())
        return;
    BOOST_LOG_TRIVIAL(debug) << "PrintObjectSupportMaterial::generate_base_layers() in parallel - start";
    const size_t num_object_layers = object.layer_count();
    parallel_for_chunks(size_t(0), intermediate_layers.size(), [&](size_t begin, size_t end) {
        for (size_t idx = end; idx-- > begin;) {
            SupportGeneratorLayer &m = *intermediate_layers[idx];
            BOOST_LOG_TRIVIAL(trace) << "Support generator - generate_base_layers - creating layer " << idx << " of "
                                     << intermediate_layers.size();
            // Highest object layer at or below the layer's top.
            int o = -1;
            for (size_t i = num_object_layers; i-- > 0;)
                if (object.get_layer(i)->print_z <= m.print_z + SUPPORT_EPSILON) {
                    o = int(i);
                    break;
                }
            // Top contacts spanning the layer.
            Polygons trimming;
            int t = -1;
            for (size_t i = top_contacts.size(); i-- > 0;)
                if (top_contacts[i]->bottom_z <= m.print_z - SUPPORT_EPSILON) {
                    t = int(i);
                    break;
                }
            for (int i = t; i >= 0; --i) {
                const SupportGeneratorLayer &top = *top_contacts[size_t(i)];
                if (top.print_z < m.bottom_z + SUPPORT_EPSILON)
                    break;
                if (m.print_z <= top.print_z + SUPPORT_EPSILON && m.bottom_z >= top.bottom_z - SUPPORT_EPSILON)
                    polygons_append(trimming, top.polygons);
            }
            Polygons area;
            if (o >= 0)
                area = layer_support_areas[size_t(o)];
            else if (!layer_support_areas.empty() && num_object_layers > 0) {
                area = layer_support_areas.front();
                const double first_top = object.get_layer(0)->print_z;
                for (size_t i = size_t(t + 1); i < top_contacts.size() && top_contacts[i]->print_z <= first_top + SUPPORT_EPSILON; ++i)
                    polygons_append(area, top_contacts[i]->polygons);
            }
            // Bottom contacts spanning the layer.
            int c = -1;
            for (size_t i = bottom_contacts.size(); i-- > 0;)
                if (bottom_contacts[i]->print_z - bottom_contacts[i]->height <= m.print_z - SUPPORT_EPSILON) {
                    c = int(i);
                    break;
                }
            for (int i = c; i >= 0; --i) {
                const SupportGeneratorLayer &bottom = *bottom_contacts[size_t(i)];
                if (bottom.print_z < m.print_z - m.height + SUPPORT_EPSILON)
                    break;
                if (m.print_z <= bottom.print_z + SUPPORT_EPSILON && m.bottom_z >= bottom.print_z - bottom.height - SUPPORT_EPSILON)
                    polygons_append(trimming, bottom.polygons);
            }
            m.polygons   = trimming.empty() ? std::move(area) : diff(area, trimming, ApplySafetyOffset::On);
            m.layer_type = SupporLayerType::Base;
        }
    });
    BOOST_LOG_TRIVIAL(debug) << "PrintObjectSupportMaterial::generate_base_layers() in parallel - end";
    this->trim_support_layers_by_object(object, intermediate_layers, m_slicing_parameters.support_object_gap,
                                        m_slicing_parameters.object_support_gap, m_support_parameters.xy_gap);
}

} // namespace Kerfa
