#include "core/utils/Time.hpp"

#include <cstdio>

#include "core/utils/NumberParse.hpp"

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

namespace Kerfa {

std::string get_time_dhms(float time_in_secs)
{
    const int days = int(time_in_secs / 86400.0f);
    time_in_secs -= float(days) * 86400.0f;
    const int hours = int(time_in_secs / 3600.0f);
    time_in_secs -= float(hours) * 3600.0f;
    const int minutes = int(time_in_secs / 60.0f);
    time_in_secs -= float(minutes) * 60.0f;

    char buffer[64];
    if (days > 0)
        std::snprintf(buffer, sizeof(buffer), "%dd %dh %dm %ds", days, hours, minutes, int(time_in_secs));
    else if (hours > 0)
        std::snprintf(buffer, sizeof(buffer), "%dh %dm %ds", hours, minutes, int(time_in_secs));
    else if (minutes > 0)
        std::snprintf(buffer, sizeof(buffer), "%dm %ds", minutes, int(time_in_secs));
    else if (time_in_secs > 1.f)
        std::snprintf(buffer, sizeof(buffer), "%ds", int(time_in_secs));
    else {
        std::snprintf(buffer, sizeof(buffer), "%fs", double(time_in_secs));
        // The decimal point must not follow the locale.
        for (char *c = buffer; *c; ++c)
            if (*c == ',')
                *c = '.';
    }
    return buffer;
}

std::string short_time(const std::string &time)
{
    int days = 0, hours = 0, minutes = 0, seconds = 0;
    float f_seconds = 0.f;
    if (time.find('d') != std::string::npos)
        std::sscanf(time.c_str(), "%dd %dh %dm %ds", &days, &hours, &minutes, &seconds);
    else if (time.find('h') != std::string::npos)
        std::sscanf(time.c_str(), "%dh %dm %ds", &hours, &minutes, &seconds);
    else if (time.find('m') != std::string::npos)
        std::sscanf(time.c_str(), "%dm %ds", &minutes, &seconds);
    else if (time.find('s') != std::string::npos) {
        const size_t used = parse_number(time, f_seconds);
        if (used == 0)
            f_seconds = 0.f;
        seconds = int(f_seconds);
    }
    if (days + hours > 0 && seconds >= 30)
        ++minutes;
    if (minutes == 60) {
        ++hours;
        minutes = 0;
    }
    if (hours == 24) {
        ++days;
        hours = 0;
    }
    char buffer[64];
    if (days > 0)
        std::snprintf(buffer, sizeof(buffer), "%dd%dh%dm", days, hours, minutes);
    else if (hours > 0)
        std::snprintf(buffer, sizeof(buffer), "%dh%dm", hours, minutes);
    else if (minutes > 0)
        std::snprintf(buffer, sizeof(buffer), "%dm%ds", minutes, seconds);
    else if (seconds > 0)
        std::snprintf(buffer, sizeof(buffer), "%ds", seconds);
    else if (f_seconds > 0.f && f_seconds < 1.f)
        std::snprintf(buffer, sizeof(buffer), "<1s");
    else if (seconds == 0)
        std::snprintf(buffer, sizeof(buffer), "0s");
    else
        buffer[0] = 0;
    return buffer;
}

} // namespace Kerfa
