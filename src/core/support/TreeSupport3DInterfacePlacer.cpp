#include "core/support/TreeSupport3DInterfacePlacer.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/index/EdgeGrid.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/print/Layer.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/Slicing.hpp"
#include "core/support/SupportParameters.hpp"
#include "core/support/TreeModelVolumes.hpp"
#include "core/support/TreeSupport3DReport.hpp"
#include "core/support/TreeSupport3DSettings.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <string>

namespace Kerfa::TreeSupport3D {

namespace {

coord_t scaled_mm(double v) { return coord_t(v / SCALING_FACTOR); }

} // namespace

// Writes of a deferred placer, in the order they were made.
struct InterfacePlacer::Pending
{
    struct Roof
    {
        Polygons polygons;
        size_t   layer_idx;
        size_t   dtt_roof;
        bool     build_plate;
    };
    struct Tip
    {
        std::pair<Point, LineStatus> tip;
        size_t insert_layer;
        size_t dont_move_until;
        bool   roof;
    };
    std::vector<Roof> roofs;
    std::vector<Tip>  tips;
};

// ---- InterfacePlacer ----------------------------------------------------------

InterfacePlacer::InterfacePlacer(const SlicingParameters &slicing_params, const SupportParameters &support_params,
                                 const TreeSupportSettings &config, SupportGeneratorLayerStorage &layer_storage,
                                 SupportGeneratorLayersPtr &top_contacts, SupportGeneratorLayersPtr &top_interfaces,
                                 SupportGeneratorLayersPtr &top_base_interfaces)
    : slicing_params(slicing_params), support_params(support_params), config(config), layer_storage(layer_storage),
      top_contacts(top_contacts), top_interfaces(top_interfaces), top_base_interfaces(top_base_interfaces)
{}

InterfacePlacer::InterfacePlacer(const InterfacePlacer &other)
    : InterfacePlacer(other.slicing_params, other.support_params, other.config, other.layer_storage, other.top_contacts,
                      other.top_interfaces, other.top_base_interfaces)
{}

InterfacePlacer::~InterfacePlacer() = default;

std::pair<SupportGeneratorLayersPtr *, SupporLayerType> InterfacePlacer::roof_target(size_t dtt_roof)
{
    if (dtt_roof == 0)
        return { &top_contacts, SupporLayerType::TopContact };
    const size_t t = support_params.top_interface_layer_count;
    const size_t b = support_params.top_base_interface_layer_count;
    // Unsigned as the counts are: with more base layers than interface layers
    // every depth goes to the plain interfaces.
    if (dtt_roof <= t - b)
        return { &top_interfaces, SupporLayerType::TopInterface };
    return { &top_base_interfaces, SupporLayerType::TopInterface };
}

void InterfacePlacer::put_roof_unguarded(Polygons &&polygons, size_t layer_idx, size_t dtt_roof)
{
    auto [list, type] = roof_target(dtt_roof);
    if (layer_idx >= list->size())
        throw_out_of_range_roof(layer_idx, list->size());
    SupportGeneratorLayer *&slot = (*list)[layer_idx];
    if (slot == nullptr)
        slot = layer_allocate_unguarded(layer_storage, type, slicing_params, config, layer_idx);
    polygons_append(slot->polygons, std::move(polygons));
}

void InterfacePlacer::put_roof_build_plate_unguarded(Polygons &&polygons, size_t dtt_roof)
{
    const size_t d = std::min(support_params.top_interface_layer_count, dtt_roof);
    auto [list, type] = roof_target(d);
    if (list->empty())
        throw_out_of_range_roof(0, 0);
    SupportGeneratorLayer *&slot = list->front();
    if (slot == nullptr)
        slot = layer_allocate_unguarded(layer_storage, type, slicing_params, config, 0);
    polygons_append(slot->polygons, std::move(polygons));
}

void InterfacePlacer::throw_out_of_range_roof(size_t layer_idx, size_t count)
{
    throw SlicingError("Organic tree supports: a roof on support layer " + std::to_string(layer_idx) +
                       " lies outside the " + std::to_string(count) + " support layers of the object");
}

void InterfacePlacer::add_roof(Polygons &&polygons, size_t insert_layer_idx, size_t dtt_roof)
{
    if (m_pending) {
        m_pending->roofs.push_back({ std::move(polygons), insert_layer_idx, dtt_roof, false });
        return;
    }
    std::lock_guard lock(layer_lock);
    put_roof_unguarded(std::move(polygons), insert_layer_idx, dtt_roof);
}

void InterfacePlacer::add_roofs(std::vector<Polygons> &&roofs, size_t insert_layer_idx)
{
    if (roofs.empty())
        return;
    if (m_pending) {
        for (size_t k = 0; k < roofs.size() && k <= insert_layer_idx; ++k)
            if (!roofs[k].empty())
                m_pending->roofs.push_back({ std::move(roofs[k]), insert_layer_idx - k, k, false });
        return;
    }
    std::lock_guard lock(layer_lock);
    for (size_t k = 0; k < roofs.size() && k <= insert_layer_idx; ++k)
        if (!roofs[k].empty())
            put_roof_unguarded(std::move(roofs[k]), insert_layer_idx - k, k);
}

void InterfacePlacer::add_roof_build_plate(Polygons &&polygons, size_t dtt_roof)
{
    if (m_pending) {
        m_pending->roofs.push_back({ std::move(polygons), 0, dtt_roof, true });
        return;
    }
    std::lock_guard lock(layer_lock);
    put_roof_build_plate_unguarded(std::move(polygons), dtt_roof);
}

// ---- RichInterfacePlacer ------------------------------------------------------

RichInterfacePlacer::RichInterfacePlacer(const InterfacePlacer &base, const TreeModelVolumes &volumes,
                                         bool tips_to_roof, size_t num_layers,
                                         std::vector<SupportElements> &move_bounds)
    : InterfacePlacer(base), volumes(volumes), tips_to_roof(tips_to_roof),
      min_xy_dist(base.config.xy_distance > base.config.xy_min_distance), move_bounds(move_bounds),
      tip_circle_radius(scaled_mm(0.01)), tip_circle(make_circle(double(scaled_mm(0.01)), 25.)),
      inserted_tip_cells(num_layers)
{}

RichInterfacePlacer::RichInterfacePlacer(const RichInterfacePlacer &target, DeferTag)
    : InterfacePlacer(target), volumes(target.volumes), tips_to_roof(target.tips_to_roof),
      min_xy_dist(target.min_xy_dist), move_bounds(target.move_bounds), tip_circle_radius(target.tip_circle_radius),
      tip_circle(target.tip_circle)
{
    m_pending = std::make_unique<Pending>();
}

RichInterfacePlacer::~RichInterfacePlacer() = default;

std::unique_ptr<RichInterfacePlacer> RichInterfacePlacer::deferred() const
{
    return std::unique_ptr<RichInterfacePlacer>(new RichInterfacePlacer(*this, DeferTag {}));
}

void RichInterfacePlacer::commit(RichInterfacePlacer &recorded)
{
    if (!recorded.m_pending)
        return;
    Pending &p = *recorded.m_pending;
    if (!p.roofs.empty()) {
        std::lock_guard lock(layer_lock);
        for (Pending::Roof &roof : p.roofs) {
            if (roof.build_plate)
                put_roof_build_plate_unguarded(std::move(roof.polygons), roof.dtt_roof);
            else
                put_roof_unguarded(std::move(roof.polygons), roof.layer_idx, roof.dtt_roof);
        }
    }
    if (!p.tips.empty()) {
        std::lock_guard lock(element_lock);
        for (const Pending::Tip &tip : p.tips)
            put_tip_unguarded(tip.tip, tip.insert_layer, tip.dont_move_until, tip.roof);
    }
    p.roofs.clear();
    p.tips.clear();
}

coord_t RichInterfacePlacer::tip_cell_size() const
{
    // A tip radius below 9 units would make the cell 0 wide; one unit keeps
    // every tip apart instead of dividing by zero.
    return std::max<coord_t>(1, (config.min_radius + 1) / 10);
}

void RichInterfacePlacer::add_point_as_influence_area(const std::pair<Point, LineStatus> &tip, size_t insert_layer,
                                                      size_t dont_move_until, bool roof)
{
    const LineStatus s = tip.second;
    const bool to_bp = s == LineStatus::ToBuildPlate || s == LineStatus::ToBuildPlateSafe;
    if (!to_bp && !config.rests_on_model) {
        BOOST_LOG_TRIVIAL(warning) << "Tried to add an invalid support point";
        tree_support_error_report("Unable to add tip. Some overhang may not be supported correctly.", true);
        return;
    }
    if (m_pending) {
        m_pending->tips.push_back({ tip, insert_layer, dont_move_until, roof });
        return;
    }
    std::lock_guard lock(element_lock);
    put_tip_unguarded(tip, insert_layer, dont_move_until, roof);
}

void RichInterfacePlacer::put_tip_unguarded(const std::pair<Point, LineStatus> &tip, size_t insert_layer,
                                            size_t dont_move_until, bool roof)
{
    const auto &[p, s] = tip;
    if (insert_layer >= move_bounds.size() || insert_layer >= inserted_tip_cells.size())
        throw SlicingError("Organic tree supports: a tip on support layer " + std::to_string(insert_layer) +
                           " lies outside the " + std::to_string(move_bounds.size()) + " support layers of the object");
    const coord_t cell_size = tip_cell_size();
    const Point cell(p.x() / cell_size, p.y() / cell_size);
    if (!inserted_tip_cells[insert_layer].insert(cell).second)
        return;

    const bool to_bp    = s == LineStatus::ToBuildPlate || s == LineStatus::ToBuildPlateSafe;
    const bool gracious = to_bp || s == LineStatus::ToModelGracious || s == LineStatus::ToModelGraciousSafe;
    const bool safe     = s == LineStatus::ToBuildPlateSafe || s == LineStatus::ToModelGraciousSafe;

    SupportElementState state;
    state.to_buildplate       = to_bp;
    state.to_model_gracious   = gracious;
    state.use_min_xy_dist     = min_xy_dist;
    state.supports_roof       = roof;
    state.can_use_safe_radius = safe;
    state.target_height       = int32_t(insert_layer);
    state.layer_idx           = int32_t(insert_layer);
    state.target_position     = p;
    state.next_position       = p;
    state.result_on_layer     = p;
    state.effective_radius_height   = 0;
    state.distance_to_top           = 0;
    state.increased_to_model_radius = 0;
    state.elephant_foot_increases   = 0;
    state.dont_move_until           = uint32_t(dont_move_until);
    state.last_area_increase        = AreaIncreaseSettings(AvoidanceType::Fast, 0, false, false, false, false);
    state.missing_roof_layers       = tips_to_roof ? uint32_t(dont_move_until) : 0;

    Polygon circle = tip_circle;
    circle.translate(p);
    move_bounds[insert_layer].emplace_back(state, Polygons { std::move(circle) });
}

void RichInterfacePlacer::add_points_along_lines(TipLines lines, size_t insert_layer_idx, size_t roof_tip_layers,
                                                 size_t supports_roof_layers, size_t dont_move_until)
{
    check_coordinate_range(lines);
    // Roof tips: as long as a line can go one layer lower it becomes roof
    // circles; the parts that cannot become tips right there.
    size_t dtt_roof_tip = 0;
    for (; dtt_roof_tip < roof_tip_layers && insert_layer_idx >= dtt_roof_tip + 1; ++dtt_roof_tip) {
        const size_t layer = insert_layer_idx - dtt_roof_tip;
        auto [kept, freed] = split_tip_lines(lines, [&](const std::pair<Point, LineStatus> &tip) {
            return valid_on_layer_below(volumes, config, int32_t(layer), tip);
        });
        for (const TipLine &line : freed)
            for (const auto &tip : line)
                add_point_as_influence_area(tip, layer, roof_tip_layers - dtt_roof_tip,
                                            dtt_roof_tip + supports_roof_layers > 0);
        lines = std::move(kept);

        const coord_t scale = tip_circle_radius > 0 ? config.min_radius / tip_circle_radius : 0;
        Polygons circles;
        for (const TipLine &line : lines)
            for (const auto &[p, status] : line) {
                Polygon circle = tip_circle;
                circle.scale(double(scale));
                circle.translate(p);
                circles.emplace_back(std::move(circle));
            }
        add_roof(std::move(circles), layer, dtt_roof_tip + supports_roof_layers);
    }

    const size_t tip_layer = insert_layer_idx - dtt_roof_tip;
    const size_t dont_move = dont_move_until > dtt_roof_tip ? dont_move_until - dtt_roof_tip : 0;
    for (const TipLine &line : lines)
        for (const auto &tip : line)
            add_point_as_influence_area(tip, tip_layer, dont_move, dtt_roof_tip + supports_roof_layers > 0);
}

// ---- Raft contact -------------------------------------------------------------

int32_t generate_raft_contact(const PrintObject &print_object, const TreeSupportSettings &config,
                              InterfacePlacer &interface_placer)
{
    if (print_object.config().raft_layers.value < 1 || print_object.layer_count() == 0)
        return -1;
    const SlicingParameters &sp = print_object.slicing_parameters();
    const size_t n = config.raft_z.size();
    if (n == 0)
        return -1;
    int32_t idx = 0;
    for (size_t i = n - 1; i >= 1; --i)
        if (config.raft_z[i] <= sp.raft_contact_top + 0.0001) {
            idx = int32_t(i);
            break;
        }

    const ExPolygons &first = print_object.get_layer(0)->sliced_polygons;
    const double expansion = print_object.config().raft_expansion.value;
    Polygons polygons = expansion > 0 ? offset(first, float(scale_(expansion)), ClipperLib::jtMiter, 3.)
                                      : to_polygons(first);

    SupportGeneratorLayersPtr &contacts = interface_placer.top_contacts;
    if (size_t(idx) >= contacts.size())
        throw SlicingError("Organic tree supports: the raft contact layer lies outside the support layers of the object");
    SupportGeneratorLayer *&slot = contacts[size_t(idx)];
    if (slot == nullptr)
        slot = layer_allocate_unguarded(interface_placer.layer_storage, SupporLayerType::TopContact,
                                        interface_placer.slicing_params, config, size_t(idx));
    polygons_append(slot->polygons, std::move(polygons));
    return idx;
}

void finalize_raft_contact(const PrintObject &print_object, int32_t raft_contact_layer_idx,
                           SupportGeneratorLayersPtr &top_contacts, std::vector<SupportElements> &move_bounds)
{
    if (raft_contact_layer_idx < 0)
        return;
    const SlicingParameters &sp = print_object.slicing_parameters();
    const size_t layers = sp.raft_base_layers + sp.raft_interface_layers;
    if (layers == 0)
        return;
    const size_t first = layers - 1;
    for (size_t i = 0; i < first; ++i) {
        if (i < top_contacts.size())
            top_contacts[i] = nullptr;
        if (i < move_bounds.size())
            move_bounds[i].clear();
    }

    const double expansion = print_object.config().raft_expansion.value;
    if (expansion <= 0 || first >= move_bounds.size() || size_t(raft_contact_layer_idx) >= top_contacts.size() ||
        top_contacts[size_t(raft_contact_layer_idx)] == nullptr)
        return;
    const Polygons &contact = top_contacts[size_t(raft_contact_layer_idx)]->polygons;
    if (contact.empty())
        return;
    EdgeGrid::Grid grid;
    BoundingBox bbox = get_extents(contact);
    bbox.offset(double(scaled_mm(0.0001)));
    grid.set_bbox(bbox);
    grid.create(contact, scaled_mm(10.));
    const coord_t threshold = coord_t(2. * scale_(expansion));
    SupportElements &tips = move_bounds[first];
    SupportElements kept;
    for (SupportElement &e : tips) {
        double dist = 0;
        if (grid.signed_distance_edges(e.state.result_on_layer, threshold, dist) && dist < 0)
            continue;
        kept.emplace_back(std::move(e));
    }
    tips = std::move(kept);
}

} // namespace Kerfa::TreeSupport3D
