#include "core/support/TreeSupport3DReport.hpp"

#include <boost/log/trivial.hpp>

#include <string>

namespace Kerfa::TreeSupport3D {

void tree_support_error_report(std::string_view message, bool critical)
{
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    const std::string line = "Error: " + std::string(message) + ", critical: " + (critical ? "1" : "0");
    if (critical)
        BOOST_LOG_TRIVIAL(error) << line;
    else
        BOOST_LOG_TRIVIAL(warning) << line;
}

} // namespace Kerfa::TreeSupport3D
