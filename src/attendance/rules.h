// The attendance rules that need neither the database nor the clock: reason labels, how long a
// counter code lives, the counter board's states, and what a record made without a phone says.
#pragma once

#include "common/clock.h"
#include "common/json.h"

#include <string>

namespace tolva::attendance {

inline constexpr const char* CLOCK_IN = "clock_in";
inline constexpr const char* CLOCK_OUT = "clock_out";

bool is_attendance_action(const std::string& action);

// Why a worker recorded a day the schedule does not hold, or recorded it late (reason_type).
inline constexpr const char* REASON_SUBSTITUTE = "substitute";
inline constexpr const char* REASON_EXTRA = "extra";
inline constexpr const char* REASON_LATE_CLOCK = "late_clock";
inline constexpr const char* REASON_ABNORMAL = "abnormal";

// "대타근무", "추가근무", "미기록/늦은 기록", "비정상 사유", "휴대폰 불가·사장님 대체 기록";
// '' for any other reason type and for the empty one.
std::string attendance_reason_label(const std::string& reason_type);

// The moment a code stops working: the earlier of its stored expiry and its creation plus
// the code lifetime, both stored to the whole second.
clock::TimePoint attendance_session_end(clock::TimePoint expires_at, clock::TimePoint created_at);

// A record made through a one-use temporary login keeps the worker's own reason and memo; an
// empty one says the phone was missing.
inline constexpr const char* TEMPORARY_LOGIN_REASON = "device_unavailable";
inline constexpr const char* TEMPORARY_LOGIN_MEMO = "휴대폰 미소지·분실로 기본 QR에서 1회 본인인증";

// Latitude or longitude as the phone sent it, as stored text: a text as it is, a number in
// its JSON spelling, nothing (absent or null) as ''.
std::string location_text(const Json& value);

// One worker's state on the board from the actions of their logs of today, in time order:
// {"status", "tone"} = 퇴근완료/ok (in and out), 출근중/info (in only), 미출근/warn (otherwise).
Json board_state(const Json& actions);

// The board's `scheduled` and `extras` from today's work entries (in entry order: worker_id,
// worker_name, start_time, end_time, break_minutes) and today's logs (in time order:
// worker_id, worker_name, action, reason_type). Gives {"scheduled": [...], "extras": [...]}.
Json counter_board(const Json& entries, const Json& logs);

// The day whose shift a clock record belongs to. A shift is one shift of the day it starts,
// however far past midnight it runs. A record at `recorded_at` (KST ISO) on day D belongs to
// the day before when
//   - it is a clock-out before 12:00, the worker's last record of the day before is a clock-in
//     (a shift still open) and the worker has not clocked in on D; or
//   - it is a clock-in, the worker has a scheduled shift of the day before that runs past
//     midnight (its end not after its start) and is still under way (its planned end on D not
//     reached), and has not clocked in for that shift.
// Otherwise it belongs to D. `previous_logs` are the worker's records of the day before in time
// order (actions only are read), `previous_entries` the worker's scheduled entries of that day.
std::string shift_work_date(const std::string& action, const std::string& recorded_at, const Json& previous_logs,
    const Json& previous_entries, bool clocked_in_today);

}
