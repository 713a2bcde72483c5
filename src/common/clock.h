// The program's one clock. Every "now" of the program comes from here, so tests can set it:
// in-process with set_clock_for_tests, for a whole process with TOLVA_CLOCK_START (an ISO
// moment such as 2026-05-01T09:00:00+09:00 from which the clock then runs on).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tolva::clock {

using TimePoint = std::chrono::system_clock::time_point;

TimePoint current();

// Makes the clock read `moment` now and run on from there.
void set_clock_for_tests(TimePoint moment);
void reset_clock_for_tests();
// Reads TOLVA_CLOCK_START once at process start.
void configure_from_environment();

// Local wall-clock time, YYYY-MM-DDTHH:MM:SS, no zone.
std::string now_local_iso();
// Current time in Korea, YYYY-MM-DDTHH:MM:SS+09:00.
std::string now_kst_iso();
// Current time in UTC, YYYY-MM-DDTHH:MM:SS+00:00.
std::string now_utc_iso();
// Today's date in Korea, YYYY-MM-DD.
std::string today_kst();

std::string kst_iso(TimePoint moment);
std::string local_iso(TimePoint moment);
std::string utc_iso(TimePoint moment);

// Reads an ISO moment. A text without zone is Korean time; "Z" and "+HH:MM" offsets are
// honoured; fractions of a second are dropped. Nothing for a text that is not a moment.
std::optional<TimePoint> parse_moment(const std::string& text);

// Reads a moment that this program wrote with `now` (local wall time, no zone) or with an
// offset. A text without zone is this machine's own local time, which is what `now` wrote.
std::optional<TimePoint> parse_written_moment(const std::string& text);

// A stored moment as it is shown: a text without zone (this machine's local time, as older
// rows were written) becomes the same moment in Korean time with its offset; a text with an
// offset, an empty text and a text that is no moment stay as they are.
std::string zoned_written_moment(const std::string& text);

}

namespace tolva {
// The stored `now` form used for created_at and updated_at.
inline std::string now() { return clock::now_local_iso(); }
}
