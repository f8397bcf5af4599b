// The support step of a print object: normal supports and rafts run the
// support generator; tree supports are not built yet and fail the step with a
// message naming the setting, so the object never prints silently without
// the supports it asked for.

#include "core/Exception.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/support/SupportMaterial.hpp"
#include "core/utils/I18N.hpp"

#include <boost/log/trivial.hpp>

namespace Kerfa {

void PrintObject::generate_support_material()
{
    if (!this->set_started(PrintObjectStep::SupportMaterial))
        return;
    this->clear_support_layers();
    const bool supports = (m_config.enable_support.value || m_config.enforce_support_layers.value >= 1) && this->layer_count() > 1;
    const bool raft = m_config.raft_layers.value >= 1 && this->layer_count() >= 1;
    if (supports || raft) {
        const SupportType type = m_config.support_type.value;
        if (type == stTreeAuto || type == stTree)
            throw SlicingError(I18N::translate("Tree supports are not available yet. Set \"Type\" (support_type) to "
                                               "\"normal(auto)\" or \"normal(manual)\" to slice this object."),
                               size_t(this->id().id));
        m_print->set_status(50, "Generating support");
        PrintObjectSupportMaterial generator(this, this->slicing_parameters());
        generator.generate(*this);
    } else
        BOOST_LOG_TRIVIAL(debug) << "generate_support_material: no supports for this object";
    m_print->throw_if_canceled();
    this->set_done(PrintObjectStep::SupportMaterial);
}

} // namespace Kerfa
