#include "core/utils/Time.hpp"

#include <chrono>
#include <istream>
#include <locale>
#include <ostream>
#include <sstream>

namespace Kerfa::Utils {

namespace __get_put_time_emulation {

std::ostream &operator<<(std::ostream &stream, const GetPutTimeReturnT &q)
{
    char buf[200];
    size_t n = std::strftime(buf, sizeof(buf), q.fmt, q.tms);
    stream.write(buf, std::streamsize(n));
    return stream;
}

std::istream &operator>>(std::istream &stream, const GetPutTimeReturnT &q)
{
    std::string line;
    std::getline(stream, line);
    if (::strptime(line.c_str(), q.fmt, q.tms) == nullptr)
        stream.setstate(std::ios::failbit);
    return stream;
}

} // namespace __get_put_time_emulation

namespace {

const char *format_text(TimeZone zone, TimeFormat format)
{
    switch (format) {
    case TimeFormat::date_at_time: return zone == TimeZone::utc ? "%Y-%m-%d at %T UTC" : "%Y-%m-%d at %T";
    case TimeFormat::iso8601_basic: return "%Y%m%dT%H%M%SZ";
    default: return "";
    }
}

} // namespace

time_t get_current_time_utc()
{
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

std::string time2str(const time_t &t, TimeZone zone, TimeFormat format)
{
    std::tm tms {};
    if (zone == TimeZone::utc)
        gmtime_r(&t, &tms);
    else if (zone == TimeZone::local)
        localtime_r(&t, &tms);
    else
        return {};
    std::ostringstream ss;
    ss.imbue(std::locale::classic());
    ss << __get_put_time_emulation::put_time(&tms, format_text(zone, format));
    return ss.str();
}

time_t str2time(const std::string &str, TimeZone zone, TimeFormat format)
{
    if (zone != TimeZone::utc && zone != TimeZone::local)
        return -1;
    std::istringstream ss(str);
    ss.imbue(std::locale::classic());
    std::tm tms {};
    tms.tm_isdst = -1;
    ss >> __get_put_time_emulation::get_time(&tms, format_text(zone, format));
    if (ss.fail() || ss.bad())
        return -1;
    time_t t = zone == TimeZone::utc ? timegm(&tms) : mktime(&tms);
    return t < 0 ? time_t(-1) : t;
}

} // namespace Kerfa::Utils
