// The normal support generator: its set-up, the order of its stages and the
// build-plate coverage.

#include "core/support/SupportMaterial.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/support/SupportCommon.hpp"
#include "core/utils/I18N.hpp"

#include <boost/log/trivial.hpp>

#include <cmath>
#include <numbers>

namespace Kerfa {

PrintObjectSupportMaterial::PrintObjectSupportMaterial(const PrintObject *object, const SlicingParameters &slicing_params)
    : m_print_object(object)
    , m_print_cfg(&object->print()->config())
    , m_object_cfg(&object->config())
    , m_slicing_parameters(slicing_params)
    , m_support_parameters(*object)
{
}

SupportGridParams PrintObjectSupportMaterial::grid_params() const
{
    SupportGridParams p;
    const double spacing     = m_support_parameters.support_base_flow.spacing();
    p.style                  = m_object_cfg->support_style.value;
    p.grid_resolution        = m_object_cfg->support_base_pattern_spacing.value + spacing;
    p.support_angle          = m_object_cfg->support_angle.value * std::numbers::pi / 180.;
    p.extrusion_width        = spacing;
    p.support_closing_radius = 2.0;
    p.expansion_to_slice     = coord_t(spacing / SCALING_FACTOR) / 2 + 5;
    p.expansion_to_propagate = -3;
    return p;
}

std::vector<Polygons> PrintObjectSupportMaterial::buildplate_covered(const PrintObject &object) const
{
    std::vector<Polygons> out;
    const bool support = m_object_cfg->enable_support.value || m_object_cfg->enforce_support_layers.value != 0;
    if (!support || !m_object_cfg->support_on_build_plate_only.value)
        return out;
    BOOST_LOG_TRIVIAL(debug) << "PrintObjectSupportMaterial::buildplate_covered() - start";
    out.assign(object.layer_count(), Polygons());
    for (size_t i = 1; i < object.layer_count(); ++i) {
        Polygons covered = out[i - 1];
        polygons_append(covered, offset(object.get_layer(i - 1)->sliced_polygons, float(scale_(0.01)), ClipperLib::jtMiter, 3.));
        out[i] = union_(covered);
    }
    BOOST_LOG_TRIVIAL(debug) << "PrintObjectSupportMaterial::buildplate_covered() - end";
    return out;
}

SupportAreas PrintObjectSupportMaterial::generate_support_areas(PrintObject &object, SupportGeneratorLayerStorage &storage) const
{
    SupportAreas areas;
    BOOST_LOG_TRIVIAL(info) << "Support generator - Creating top contacts";
    std::vector<Polygons> covered = this->buildplate_covered(object);
    areas.top_contacts = this->top_contact_layers(object, covered, storage);
    if (areas.top_contacts.empty() || object.print()->canceled())
        return SupportAreas();

    BOOST_LOG_TRIVIAL(info) << "Support generator - Creating bottom contacts";
    areas.bottom_contacts =
        this->bottom_contact_layers_and_layer_support_areas(object, areas.top_contacts, covered, storage, areas.layer_support_areas);
    if (object.print()->canceled())
        return SupportAreas();

    BOOST_LOG_TRIVIAL(info) << "Support generator - Creating intermediate layers - indices";
    areas.intermediate_layers =
        this->raft_and_intermediate_support_layers(object, areas.bottom_contacts, areas.top_contacts, storage);

    this->trim_support_layers_by_object(object, areas.top_contacts, m_slicing_parameters.support_object_gap,
                                        m_slicing_parameters.object_support_gap, m_support_parameters.xy_gap);

    BOOST_LOG_TRIVIAL(info) << "Support generator - Creating base layers";
    this->generate_base_layers(object, areas.bottom_contacts, areas.top_contacts, areas.intermediate_layers,
                               areas.layer_support_areas);

    BOOST_LOG_TRIVIAL(info) << "Support generator - Trimming top contacts by bottom contacts";
    this->trim_top_contacts_by_bottom_contacts(object, areas.bottom_contacts, areas.top_contacts);
    return areas;
}

void PrintObjectSupportMaterial::generate(PrintObject &object)
{
    BOOST_LOG_TRIVIAL(info) << "Support generator - Start";
    SupportGeneratorLayerStorage storage;
    SupportAreas areas = this->generate_support_areas(object, storage);
    if (areas.top_contacts.empty() || object.print()->canceled())
        return;

    BOOST_LOG_TRIVIAL(info) << "Support generator - Creating interfaces";
    SupportGeneratorLayersPtr no_top_interfaces, no_top_base_interfaces;
    auto [interface_layers, base_interface_layers] =
        generate_interface_layers(*m_object_cfg, m_support_parameters, areas.bottom_contacts, areas.top_contacts,
                                  no_top_interfaces, no_top_base_interfaces, areas.intermediate_layers, storage);

    BOOST_LOG_TRIVIAL(info) << "Support generator - Creating raft";
    SupportGeneratorLayersPtr raft_layers =
        generate_raft_base(object, m_support_parameters, m_slicing_parameters, areas.top_contacts, interface_layers,
                           base_interface_layers, areas.intermediate_layers, storage);
    if (object.print()->canceled())
        return;

    BOOST_LOG_TRIVIAL(info) << "Support generator - Creating layers";
    generate_support_layers(object, raft_layers, areas.bottom_contacts, areas.top_contacts, areas.intermediate_layers,
                            interface_layers, base_interface_layers);

    BOOST_LOG_TRIVIAL(info) << "Support generator - Generating tool paths";
    std::vector<SupportLayer *> support_layers = object.support_layers();
    generate_support_toolpaths(support_layers, *m_object_cfg, m_support_parameters, m_slicing_parameters, raft_layers,
                               areas.bottom_contacts, areas.top_contacts, areas.intermediate_layers, interface_layers,
                               base_interface_layers);
    BOOST_LOG_TRIVIAL(info) << "Support generator - End";
}

} // namespace Kerfa
