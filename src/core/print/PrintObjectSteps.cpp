// The steps a print object runs on the slicing thread: walls, fill-surface
// preparation, infill, ironing, overhangs for travel lift, the curled-extrusion
// estimate and toolpath simplification. Each step: start (a done step returns
// at once), report, work layer by layer, check cancellation, mark done.

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/support/SupportSpotsGenerator.hpp"
#include "core/utils/Log.hpp"
#include "core/utils/Parallel.hpp"

#include <boost/log/trivial.hpp>

namespace Kerfa {

namespace {

// Every iteration of a layer loop checks cancellation before it starts.
template<class Body>
void for_each_layer(const PrintObject &object, const Print *print, size_t first, Body &&body)
{
    parallel_for(first, object.layer_count(),
                 [&](size_t idx) {
                     print->throw_if_canceled();
                     body(idx);
                 },
                 ParallelOptions().with_grain(1));
}

} // namespace

void PrintObject::make_perimeters()
{
    this->slice();
    if (!this->set_started(PrintObjectStep::Perimeters))
        return;
    m_print->set_status(15, "Generating walls");
    BOOST_LOG_TRIVIAL(info) << "Generating walls..." << log_memory_info();

    // Walls are built from the untyped slices.
    if (m_slices_typed) {
        for (Layer *layer : m_layers) {
            layer->restore_untyped_slices();
            m_print->throw_if_canceled();
        }
        m_slices_typed = false;
    }

    BOOST_LOG_TRIVIAL(debug) << "Generating perimeters in parallel - start";
    for_each_layer(*this, m_print, 0, [this](size_t idx) { m_layers[idx]->make_perimeters(); });
    m_print->throw_if_canceled();
    BOOST_LOG_TRIVIAL(debug) << "Generating perimeters in parallel - end";

    this->set_done(PrintObjectStep::Perimeters);
}

void PrintObject::prepare_infill()
{
    if (!this->set_started(PrintObjectStep::PrepareInfill))
        return;
    m_print->set_status(25, "Generating infill regions");

    if (m_slices_typed) {
        for (Layer *layer : m_layers) {
            layer->restore_untyped_slices_no_extra_perimeters();
            m_print->throw_if_canceled();
        }
    }

    this->detect_surfaces_type();
    m_print->throw_if_canceled();

    BOOST_LOG_TRIVIAL(info) << "Preparing fill surfaces..." << log_memory_info();
    for (Layer *layer : m_layers)
        for (LayerRegion *region : layer->regions()) {
            region->prepare_fill_surfaces();
            m_print->throw_if_canceled();
        }

    this->discover_vertical_shells();
    m_print->throw_if_canceled();
    this->discover_horizontal_shells();
    m_print->throw_if_canceled();
    this->process_external_surfaces();
    m_print->throw_if_canceled();
    this->clip_fill_surfaces();
    m_print->throw_if_canceled();
    this->bridge_over_infill();
    m_print->throw_if_canceled();
    this->combine_infill();
    m_print->throw_if_canceled();

    this->set_done(PrintObjectStep::PrepareInfill);
}

void PrintObject::infill()
{
    this->prepare_infill();
    if (!this->set_started(PrintObjectStep::Infill))
        return;
    m_print->set_status(35, "Generating infill toolpath");
    BOOST_LOG_TRIVIAL(debug) << "Filling layers in parallel - start";
    const FillAdaptive::Octree *adaptive = m_fill_octrees.first.get();
    const FillAdaptive::Octree *support  = m_fill_octrees.second.get();
    const FillLightning::Generator *lightning = m_lightning_generator.get();
    for_each_layer(*this, m_print, 0,
                   [&](size_t idx) { m_layers[idx]->make_fills(adaptive, support, lightning); });
    m_print->throw_if_canceled();
    BOOST_LOG_TRIVIAL(debug) << "Filling layers in parallel - end";
    this->set_done(PrintObjectStep::Infill);
}

void PrintObject::ironing()
{
    if (!this->set_started(PrintObjectStep::Ironing))
        return;
    BOOST_LOG_TRIVIAL(debug) << "Ironing in parallel - start";
    for_each_layer(*this, m_print, 0, [this](size_t idx) { m_layers[idx]->make_ironing(); });
    m_print->throw_if_canceled();
    BOOST_LOG_TRIVIAL(debug) << "Ironing in parallel - end";
    this->set_done(PrintObjectStep::Ironing);
}

void PrintObject::clear_overhangs_for_lift()
{
    if (m_shared_object != nullptr)
        return;
    for (Layer *layer : m_layers)
        layer->overhang_polygons.clear();
}

void PrintObject::detect_overhangs_for_lift()
{
    if (!this->set_started(PrintObjectStep::DetectOverhangsForLift))
        return;
    const double w = m_config.line_width.get_abs_value(m_print->config().nozzle_diameter.get_at(0));
    m_print->set_status(71, "Detect overhangs for auto-lift");
    this->clear_overhangs_for_lift();

    // Raft layers are support layers, not object layers: the first object
    // layer with a layer under it is index 1 whatever the raft.
    const auto d1 = float(0.3f * w);
    parallel_for(size_t(1), m_layers.size(),
                 [this, d1, w](size_t idx) {
                     Layer *layer       = m_layers[idx];
                     const Layer *below = layer->lower_layer;
                     if (below == nullptr)
                         return;
                     const ExPolygons grown = offset_ex(below->sliced_polygons, float(d1 / SCALING_FACTOR));
                     const ExPolygons over  = diff_ex(layer->sliced_polygons, grown);
                     layer->overhang_polygons = offset2_ex(over, float(-0.1f * w / SCALING_FACTOR), float(0.1f * w / SCALING_FACTOR));
                     layer->overhang_bbox     = get_extents(layer->overhang_polygons);
                 },
                 ParallelOptions().with_grain(1));

    this->set_done(PrintObjectStep::DetectOverhangsForLift);
}

void PrintObject::estimate_curled_extrusions()
{
    if (!this->set_started(PrintObjectStep::EstimateCurledExtrusions))
        return;
    bool wanted = false;
    for (const PrintRegion *region : m_print->print_regions())
        wanted |= region->config().enable_overhang_speed.value;
    if (!wanted) {
        // Lines of an earlier estimate would still slow the G-code down.
        if (m_shared_object == nullptr)
            for (Layer *layer : m_layers)
                layer->curled_lines.clear();
        // Left started on purpose: every processing run repeats this step.
        return;
    }
    // Layer by layer on this thread: each layer builds on the curls below it.
    SupportSpotsGenerator::estimate_malformations(m_layers, SupportSpotsGenerator::Params());
    m_print->throw_if_canceled();
    // Left started, as above: the estimate is redone on every run.
}

void PrintObject::simplify_extrusion_path()
{
    if (this->set_started(PrintObjectStep::SimplifyWall)) {
        m_print->set_status(75, "Optimizing toolpath");
        BOOST_LOG_TRIVIAL(debug) << "Simplify extrusion path of object in parallel - start";
        for_each_layer(*this, m_print, 0, [this](size_t idx) {
            for (LayerRegion *region : m_layers[idx]->regions())
                region->simplify_entity_collection(&region->perimeters);
        });
        m_print->throw_if_canceled();
        BOOST_LOG_TRIVIAL(debug) << "Simplify wall extrusion path of object in parallel - end";
        this->set_done(PrintObjectStep::SimplifyWall);
    }
    if (this->set_started(PrintObjectStep::SimplifyInfill)) {
        m_print->set_status(75, "Optimizing toolpath");
        BOOST_LOG_TRIVIAL(debug) << "Simplify infill extrusion path of object in parallel - start";
        for_each_layer(*this, m_print, 0, [this](size_t idx) {
            for (LayerRegion *region : m_layers[idx]->regions())
                region->simplify_entity_collection(&region->fills);
        });
        m_print->throw_if_canceled();
        BOOST_LOG_TRIVIAL(debug) << "Simplify infill extrusion path of object in parallel - end";
        this->set_done(PrintObjectStep::SimplifyInfill);
    }
    // Support paths are simplified by the support generator itself.
    if (this->set_started(PrintObjectStep::SimplifySupportPath))
        this->set_done(PrintObjectStep::SimplifySupportPath);
}

void PrintObject::process_external_surfaces()
{
    BOOST_LOG_TRIVIAL(info) << "Processing external surfaces..." << log_memory_info();
    for (size_t region_id = 0; region_id < m_all_regions.size(); ++region_id) {
        BOOST_LOG_TRIVIAL(debug) << "Processing external surfaces for region " << region_id << " in parallel - start";
        for_each_layer(*this, m_print, 0, [this, region_id](size_t idx) {
            Layer *layer = m_layers[idx];
            layer->get_region(region_id)->process_external_surfaces(layer->lower_layer, nullptr);
        });
        m_print->throw_if_canceled();
        BOOST_LOG_TRIVIAL(debug) << "Processing external surfaces for region " << region_id << " in parallel - end";
    }
}

void PrintObject::clip_fill_surfaces()
{
    // Fill surfaces would be clipped only with infill_only_where_needed, which
    // is never set.
    static_assert(!infill_only_where_needed, "clipping infill to where it is needed is not built");
}

} // namespace Kerfa
