// The support step of a print object. With support off it checks whether the
// object would print floating parts and warns. Normal supports and rafts run
// the normal support generator, tree types the tree generator (which hands
// the organic style to its own driver).

#include "core/Exception.hpp"
#include "core/model/Model.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/support/SupportMaterial.hpp"
#include "core/support/TreeSupport.hpp"
#include "core/utils/I18N.hpp"

#include <boost/format.hpp>
#include <boost/log/trivial.hpp>

#include <chrono>
#include <iomanip>

namespace Kerfa {

namespace {

bool support_enabled(const PrintObjectConfig &cfg)
{
    return cfg.enable_support.value || cfg.enforce_support_layers.value > 0;
}

// Runs the generator the object's support type asks for.
void run_support_generator(PrintObject &object)
{
    const PrintObjectConfig &cfg = object.config();
    if (TreeSupport::is_tree(cfg.support_type.value)) {
        TreeSupport generator(object, object.slicing_parameters());
        const Print *print = object.print();
        generator.throw_on_cancel = [print]() { print->throw_if_canceled(); };
        generator.generate();
        return;
    }
    PrintObjectSupportMaterial generator(&object, object.slicing_parameters());
    generator.generate(object);
}

} // namespace

SupportNecessaryType PrintObject::is_support_necessary()
{
    TreeSupport generator(*this, m_slicing_params);
    generator.m_support_type = stTreeAuto;
    generator.detect_overhangs(true);
    this->clear_support_layers();
    if (generator.has_sharp_tails)
        return SupportNecessaryType::SharpTail;
    if (generator.has_cantilever && generator.max_cantilever_dist > 6. / SCALING_FACTOR)
        return SupportNecessaryType::Cantilever;
    return SupportNecessaryType::NotNeeded;
}

void PrintObject::generate_support_material()
{
    if (!this->set_started(PrintObjectStep::SupportMaterial))
        return;
    this->clear_support_layers();

    const PrintObjectConfig &cfg = this->config();
    if (!support_enabled(cfg)) {
        m_print->set_status(50, I18N::translate("Checking support necessity"));
        const auto start = std::chrono::steady_clock::now();
        const SupportNecessaryType necessity = this->is_support_necessary();
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        BOOST_LOG_TRIVIAL(info) << "is_support_necessary takes " << std::fixed << std::setprecision(0) << secs << " secs.";
        if (necessity != SupportNecessaryType::NotNeeded) {
            const std::string reason = necessity == SupportNecessaryType::SharpTail ? I18N::translate("floating regions")
                                                                                    : I18N::translate("floating cantilever");
            const std::string name = m_model_object != nullptr ? m_model_object->name : std::string();
            // The object's name comes from the model file: an argument, never the format.
            const std::string message =
                (boost::format(I18N::translate("It seems object %s has %s. Please re-orient the object or enable support generation.")) %
                 name % reason)
                    .str();
            this->active_step_add_warning(PrintStateBase::WarningLevel::Notice, message,
                                          PrintStateBase::SlicingNotificationType::SupportNeeded);
        }
    }

    if ((support_enabled(cfg) && m_layers.size() > 1) || (cfg.raft_layers.value > 0 && !m_layers.empty())) {
        m_print->set_status(50, I18N::translate("Generating support"));
        try {
            run_support_generator(*this);
            m_print->throw_if_canceled();
        } catch (...) {
            // A cancelled or failed run leaves no half-built support layers.
            this->clear_support_layers();
            throw;
        }
    }
    this->set_done(PrintObjectStep::SupportMaterial);
}

} // namespace Kerfa
