#pragma once
// Current time and its text forms (file metadata, G-code headers).

#include <ctime>
#include <iosfwd>
#include <string>

namespace Kerfa::Utils {

enum class TimeZone { local = 0, utc = 1 };
enum class TimeFormat { date_at_time = 0, iso8601_basic = 1 };

// Seconds since the Unix epoch.
time_t get_current_time_utc();

// "%Y-%m-%d at %T" (with " UTC" appended in UTC) or "%Y%m%dT%H%M%SZ". The empty
// text for an unknown zone or format.
std::string time2str(const time_t &t, TimeZone zone, TimeFormat format);
// The time a text gives in that format and zone; -1 on failure or before 1970.
time_t str2time(const std::string &str, TimeZone zone, TimeFormat format);

inline std::string utc_timestamp(time_t t) { return time2str(t, TimeZone::utc, TimeFormat::date_at_time); }
inline std::string utc_timestamp() { return utc_timestamp(get_current_time_utc()); }
inline std::string iso_utc_timestamp(time_t t) { return time2str(t, TimeZone::utc, TimeFormat::iso8601_basic); }
inline std::string iso_utc_timestamp() { return iso_utc_timestamp(get_current_time_utc()); }

namespace __get_put_time_emulation {
// Streams a broken-down time with a strftime / strptime format.
struct GetPutTimeReturnT
{
    std::tm *tms;
    const char *fmt;
};
std::ostream &operator<<(std::ostream &stream, const GetPutTimeReturnT &q);
// Reads the rest of the current line and parses it; sets failbit on failure.
std::istream &operator>>(std::istream &stream, const GetPutTimeReturnT &q);
inline GetPutTimeReturnT put_time(std::tm *tms, const char *fmt) { return { tms, fmt }; }
inline GetPutTimeReturnT get_time(std::tm *tms, const char *fmt) { return { tms, fmt }; }
} // namespace __get_put_time_emulation

} // namespace Kerfa::Utils

namespace Kerfa {

// A duration as "1d 2h 3m 4s", "2h 3m 4s", "3m 4s", "4s" or, up to one
// second, "0.500000s".
std::string get_time_dhms(float time_in_secs);
// A text of get_time_dhms shortened to "1d2h3m", "2h3m" (seconds rounded into
// the minutes), "3m4s", "4s", "<1s" or "0s".
std::string short_time(const std::string &time);

} // namespace Kerfa
