#include "core/print/PrintBase.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>

namespace Kerfa {

void PrintTryCancel::operator()() const
{
    m_print->throw_if_canceled();
}

void PrintBase::set_status(int percent, const std::string &message, unsigned int flags, int warning_step) const
{
    if (m_status_callback) {
        SlicingStatus status;
        status.percent      = percent;
        status.text         = message;
        status.flags        = flags;
        status.warning_step = warning_step;
        m_status_callback(status);
    } else
        BOOST_LOG_TRIVIAL(debug) << "Percent " << percent << ": " << message << "\n";
}

void PrintBase::status_update_warnings(int step, PrintStateBase::WarningLevel level, const std::string &message,
                                       const PrintObjectBase *print_object,
                                       PrintStateBase::SlicingNotificationType type) const
{
    if (m_status_callback) {
        SlicingStatus status;
        status.percent           = -1;
        status.text              = message;
        status.flags             = print_object ? SlicingStatus::ObjectStepWarnings : SlicingStatus::PrintStepWarnings;
        status.warning_object_id = print_object ? print_object->id() : this->id();
        status.warning_step      = step;
        status.message_type      = type;
        status.warning_level     = level;
        m_status_callback(status);
    } else if (!message.empty())
        BOOST_LOG_TRIVIAL(info) << "status_update_warnings" << ", Print warning: " << message << "\n";
}

std::string PrintBase::sanitize_output_filename(const std::string &expanded, const std::string &default_ext)
{
    std::string name = expanded;
    for (char &c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
            c = '_';
    }
    // "", "." and ".." would name the folder itself or its parent.
    if (std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; }))
        name.insert(name.begin(), '_');
    if (name.find('.') == std::string::npos && !default_ext.empty()) {
        if (default_ext.front() != '.')
            name += '.';
        name += default_ext;
    }
    return name;
}

} // namespace Kerfa
