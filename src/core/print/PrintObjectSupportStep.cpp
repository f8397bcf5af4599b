// The support step of a print object. Support generation is not built yet:
// an object that asks for supports or a raft fails the step with a message
// naming the settings, so it never prints silently without them. An object
// without supports completes the step with no support layers.

#include "core/Exception.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/I18N.hpp"

#include <boost/log/trivial.hpp>

namespace Kerfa {

void PrintObject::generate_support_material()
{
    if (!this->set_started(PrintObjectStep::SupportMaterial))
        return;
    if (this->has_support_material())
        throw SlicingError(I18N::translate("Support generation is not available yet. Turn off \"Enable support\" "
                                           "(enable_support) and set \"Enforce support layers\" (enforce_support_layers) "
                                           "and \"Raft layers\" (raft_layers) to 0 to slice this object."),
                           size_t(this->id().id));
    this->clear_support_layers();
    m_print->throw_if_canceled();
    BOOST_LOG_TRIVIAL(debug) << "generate_support_material: no supports for this object";
    this->set_done(PrintObjectStep::SupportMaterial);
}

} // namespace Kerfa
