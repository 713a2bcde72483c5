// The program's clock; see clock.h.
#include "common/clock.h"

#include "common/calendar.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tolva::clock {

namespace {

// In the system clock's own ticks: an offset rounded to coarser units would read a moment set
// to midnight as a fraction of a second before it, on the day before.
std::atomic<std::chrono::system_clock::rep> g_offset_ticks { 0 };

std::string format_tm(const std::tm& tm, const char* suffix)
{
    char buffer[96]; // room for any int the compiler cannot rule out, and the suffix
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%s", tm.tm_year + 1900, tm.tm_mon + 1,
        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, suffix);
    return buffer;
}

time_t seconds_of(TimePoint moment)
{
    return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

}

TimePoint current()
{
    return std::chrono::system_clock::now() + std::chrono::system_clock::duration(g_offset_ticks.load());
}

void set_clock_for_tests(TimePoint moment)
{
    auto real = std::chrono::system_clock::now();
    g_offset_ticks = (moment - real).count();
}

void reset_clock_for_tests() { g_offset_ticks = 0; }

void configure_from_environment()
{
    const char* start = std::getenv("TOLVA_CLOCK_START");
    if (!start || !*start)
        return;
    if (auto moment = parse_moment(start))
        set_clock_for_tests(*moment);
}

std::string local_iso(TimePoint moment)
{
    time_t t = seconds_of(moment);
    std::tm tm {};
    localtime_r(&t, &tm);
    return format_tm(tm, "");
}

std::string kst_iso(TimePoint moment)
{
    // Korea has kept +09:00 without daylight saving since 1988, so a fixed offset is exact.
    time_t t = seconds_of(moment) + 9 * 3600;
    std::tm tm {};
    gmtime_r(&t, &tm);
    return format_tm(tm, "+09:00");
}

std::string utc_iso(TimePoint moment)
{
    time_t t = seconds_of(moment);
    std::tm tm {};
    gmtime_r(&t, &tm);
    return format_tm(tm, "+00:00");
}

std::string now_local_iso() { return local_iso(current()); }
std::string now_kst_iso() { return kst_iso(current()); }
std::string now_utc_iso() { return utc_iso(current()); }
std::string today_kst() { return now_kst_iso().substr(0, 10); }

std::optional<TimePoint> parse_moment(const std::string& text)
{
    int y, mo, d, h = 0, mi = 0, s = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &consumed) != 3 || consumed != 10)
        return std::nullopt;
    size_t pos = 10;
    if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
        int n = 0;
        if (std::sscanf(text.c_str() + pos + 1, "%2d:%2d%n", &h, &mi, &n) != 2 || n != 5)
            return std::nullopt;
        pos += 6;
        if (pos < text.size() && text[pos] == ':') {
            if (std::sscanf(text.c_str() + pos + 1, "%2d%n", &s, &n) != 1 || n != 2)
                return std::nullopt;
            pos += 3;
        }
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            while (pos < text.size() && isdigit((unsigned char)text[pos]))
                ++pos;
        }
    }
    int offset_minutes = 9 * 60;
    if (pos < text.size()) {
        if (text[pos] == 'Z' && pos + 1 == text.size()) {
            offset_minutes = 0;
        } else if ((text[pos] == '+' || text[pos] == '-') && text.size() - pos == 6 && text[pos + 3] == ':') {
            int oh = std::atoi(text.substr(pos + 1, 2).c_str());
            int om = std::atoi(text.substr(pos + 4, 2).c_str());
            offset_minutes = (oh * 60 + om) * (text[pos] == '-' ? -1 : 1);
        } else {
            return std::nullopt;
        }
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    int64_t seconds = day_number(Date { y, mo, d }) * 86400 + h * 3600 + mi * 60 + s - offset_minutes * 60;
    return TimePoint(std::chrono::seconds(seconds));
}

std::optional<TimePoint> parse_written_moment(const std::string& text)
{
    // Only a zone-less text reads with a "Z" appended; its fields are then the wall time.
    auto wall = parse_moment(text + "Z");
    if (!wall)
        return parse_moment(text);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wall->time_since_epoch());
    auto fraction = wall->time_since_epoch() - seconds;
    time_t t = seconds.count();
    std::tm tm {};
    gmtime_r(&t, &tm);
    tm.tm_isdst = -1;
    time_t local = mktime(&tm);
    return TimePoint(std::chrono::seconds(local)) + fraction;
}

std::string zoned_written_moment(const std::string& text)
{
    // Date, "T", time to the second: nineteen characters; anything after them is a zone.
    if (text.size() != 19 || text[10] != 'T')
        return text;
    auto moment = parse_written_moment(text);
    return moment ? kst_iso(*moment) : text;
}

}
