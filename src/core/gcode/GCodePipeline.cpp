// The layer pipeline: a generator stage asks the layer emission for one layer
// at a time; the optional filters (spiral vase, pressure equaliser), the
// cooling buffer, then the optional fan mover and adaptive pressure advance
// rewrite the text; the output stage writes it. Every stage is serial and in
// order, different stages work on different layers at once, at most 12 layers
// are in flight. Only the generator stage touches the generator's emission
// state and only the output stage writes the file; neither needs a lock. The
// generator stage may run on a different worker thread for every layer, so it
// keeps nothing per thread. Each filter belongs to its stage alone.

#include "core/gcode/GCode.hpp"

#include "core/gcode/AdaptivePAProcessor.hpp"
#include "core/gcode/CoolingBuffer.hpp"
#include "core/gcode/FanMover.hpp"
#include "core/gcode/PressureEqualizer.hpp"
#include "core/gcode/SpiralVase.hpp"
#include "core/gcode/WipeTowerIntegration.hpp"
#include "core/print/Print.hpp"
#include "core/utils/I18N.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/Parallel.hpp"

#include <boost/format.hpp>

#include <tbb/parallel_pipeline.h>
#include <tbb/task_group.h>

namespace Kerfa {

namespace {

constexpr size_t LAYERS_IN_FLIGHT = 12;

void report_layer(const Print &print, size_t counter)
{
    print.set_status(80, (boost::format(I18N::translate("Generating G-code: layer %1%")) % counter).str());
}

// Runs the stages behind a generator of LayerResult items. The layers in
// flight live in slots of our own and only slot indexes pass through the
// pipeline: when a stage throws, the library drops the items in flight without
// destroying them, so owning types passed through it would leak. The output
// stage is serial and in order, so a token (and with it the slot of item k) is
// free again before item k + LAYERS_IN_FLIGHT is made.
// `layer_count`: the layers this run emits (the spiral vase's last layer is the last of them).
template<class Generator>
void run_pipeline(GCode &gcode, size_t layer_count, Generator &&generate, GCode::GCodeOutputStream &output_stream)
{
    install_worker_thread_setup();
    CoolingBuffer &cooling = *gcode.m_cooling_buffer;
    struct Slot
    {
        LayerResult layer;
        std::string text;
    };
    std::vector<Slot> slots(LAYERS_IN_FLIGHT);
    size_t next_item = 0;
    // The pressure equaliser hands a layer out one call late: one no-op item
    // after the last layer releases it.
    bool release_sent = gcode.m_pressure_equalizer == nullptr;
    using Stage = tbb::filter<size_t, size_t>;
    const auto source = tbb::make_filter<void, size_t>(tbb::filter_mode::serial_in_order,
                                                       [&](tbb::flow_control &control) -> size_t {
                                                           const size_t slot = next_item++ % LAYERS_IN_FLIGHT;
                                                           slots[slot].layer = LayerResult{};
                                                           if (!generate(slots[slot].layer)) {
                                                               if (release_sent)
                                                                   control.stop();
                                                               else {
                                                                   release_sent = true;
                                                                   slots[slot].layer = LayerResult::make_nop_layer_result();
                                                               }
                                                           }
                                                           return slot;
                                                       });
    tbb::filter<void, size_t> chain = source;

    if (SpiralVase *spiral = gcode.m_spiral_vase.get()) {
        chain = chain & Stage(tbb::filter_mode::serial_in_order, [&slots, spiral, layer_count](size_t slot) -> size_t {
                    LayerResult &layer = slots[slot].layer;
                    if (!layer.is_nop) {
                        spiral->set_transition_layer(layer.spiral_vase_on && !spiral->is_enabled());
                        spiral->enable(layer.spiral_vase_on);
                        layer.gcode = spiral->process_layer(layer.gcode, layer.layer_id + 1 == layer_count);
                    }
                    return slot;
                });
    }
    if (PressureEqualizer *equalizer = gcode.m_pressure_equalizer.get())
        chain = chain & Stage(tbb::filter_mode::serial_in_order, [&slots, equalizer](size_t slot) -> size_t {
                    slots[slot].layer = equalizer->process_layer(std::move(slots[slot].layer));
                    return slot;
                });
    chain = chain & Stage(tbb::filter_mode::serial_in_order, [&slots, &cooling](size_t slot) -> size_t {
                Slot &s = slots[slot];
                if (s.layer.is_nop)
                    s.text = std::move(s.layer.gcode);
                else
                    s.text = cooling.process_layer(std::move(s.layer.gcode), s.layer.layer_id, s.layer.flush_cooling);
                return slot;
            });
    const FullPrintConfig &config = gcode.config();
    if (config.fan_speedup_time.value != 0 || config.fan_kickstart.value > 0)
        chain = chain & Stage(tbb::filter_mode::serial_in_order, [&slots, &gcode, &config](size_t slot) -> size_t {
                    Slot &s = slots[slot];
                    if (s.layer.is_nop)
                        return slot;
                    if (!gcode.m_fan_mover)
                        gcode.m_fan_mover = std::make_unique<FanMover>(
                            gcode.writer(), float(std::abs(config.fan_speedup_time.value)),
                            config.use_relative_e_distances.value, config.fan_speedup_overhangs.value,
                            float(config.fan_kickstart.value));
                    CNumericLocalesSetter c_locale;
                    s.text = gcode.m_fan_mover->process_gcode(s.text, true);
                    return slot;
                });
    if (AdaptivePAProcessor *pa = gcode.m_spiral_vase ? nullptr : gcode.m_pa_processor.get())
        chain = chain & Stage(tbb::filter_mode::serial_in_order, [&slots, pa](size_t slot) -> size_t {
                    Slot &s = slots[slot];
                    if (!s.layer.is_nop)
                        s.text = pa->process_layer(std::move(s.text));
                    return slot;
                });

    const auto output = tbb::make_filter<size_t, void>(tbb::filter_mode::serial_in_order,
                                                       [&slots, &output_stream](size_t slot) {
                                                           output_stream.write(slots[slot].text);
                                                           std::string().swap(slots[slot].text);
                                                           slots[slot].layer = LayerResult{};
                                                       });
    tbb::task_group_context context;
    tbb::parallel_pipeline(LAYERS_IN_FLIGHT, chain & output, context);
    // Whatever the fan mover still holds (a flush at every layer leaves it empty).
    if (gcode.m_fan_mover)
        output_stream.write(gcode.m_fan_mover->process_gcode(std::string(), true));
}

// The spiral vase's smoothing limit against the nozzle of the active tool.
void set_spiral_smoothing(GCode &gcode)
{
    if (!gcode.m_spiral_vase)
        return;
    const FullPrintConfig &config = gcode.config();
    const Extruder *extruder = gcode.writer().extruder();
    const size_t id = extruder != nullptr ? extruder->id() : 0;
    const std::vector<double> &nozzles = config.nozzle_diameter.values;
    const double nozzle = nozzles.empty() ? 0. : (id < nozzles.size() ? nozzles[id] : nozzles.front());
    gcode.m_spiral_vase->set_max_xy_smoothing(float(config.spiral_mode_max_xy_smoothing.get_abs_value(nozzle)));
}

} // namespace

void GCode::process_layers(const Print &print, ToolOrdering &tool_ordering, std::vector<LayerToPrint> layers_to_print,
                           size_t single_object_instance_idx, GCodeOutputStream &output_stream)
{
    if (!m_cooling_buffer)
        throw RuntimeError("The layer pipeline needs the export's cooling buffer.");
    size_t counter = 0;
    const size_t n = layers_to_print.size();
    set_spiral_smoothing(*this);
    run_pipeline(
        *this, n,
        [&](LayerResult &result) {
            if (counter >= n)
                return false;
            const LayerToPrint &layer = layers_to_print[counter];
            ++counter;
            report_layer(print, counter);
            check_placeholder_parser_failed();
            print.throw_if_canceled();
            LayerTools &tools = tool_ordering.tools_for_layer(layer.print_z());
            const std::vector<LayerToPrint> one_layer{layer};
            result = process_layer(print, one_layer, tools, counter == n, nullptr, single_object_instance_idx);
            return true;
        },
        output_stream);
}

void GCode::process_layers(const Print &print, ToolOrdering &tool_ordering,
                           const std::vector<const PrintInstance *> &print_object_instances_ordering,
                           const std::vector<std::pair<double, std::vector<LayerToPrint>>> &layers_to_print,
                           GCodeOutputStream &output_stream)
{
    if (!m_cooling_buffer)
        throw RuntimeError("The layer pipeline needs the export's cooling buffer.");
    size_t counter = 0;
    const size_t n = layers_to_print.size();
    set_spiral_smoothing(*this);
    run_pipeline(
        *this, n,
        [&](LayerResult &result) {
            if (counter >= n)
                return false;
            const auto &[print_z, layers] = layers_to_print[counter];
            ++counter;
            LayerTools &tools = tool_ordering.tools_for_layer(print_z);
            report_layer(print, counter);
            if (m_wipe_tower && tools.has_wipe_tower)
                m_wipe_tower->advance_layer();
            check_placeholder_parser_failed();
            print.throw_if_canceled();
            result = process_layer(print, layers, tools, counter == n, &print_object_instances_ordering,
                                   std::numeric_limits<size_t>::max());
            return true;
        },
        output_stream);
}

} // namespace Kerfa
