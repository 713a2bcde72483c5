// The attendance rules without a database: reason labels, how long a code lives, the counter
// board's states and extras, the stored form of a phone's location, and the temporary logins.
#include "attendance/rules.h"
#include "attendance/temporary_logins.h"

#include <gtest/gtest.h>

using namespace tolva;
using namespace tolva::attendance;

// Labels are looked up by exact spelling, so the capitalised form finds nothing. An unknown type
// gives an empty text, unlike the status label, which returns the code itself.
TEST(AttendanceRules, ReasonLabels)
{
    const std::pair<const char*, const char*> cases[] = {
        { "substitute", "대타근무" },
        { "extra", "추가근무" },
        { "late_clock", "미기록/늦은 기록" },
        { "abnormal", "비정상 사유" },
        { "device_unavailable", "휴대폰 불가·사장님 대체 기록" },
        { "", "" },
        { "Substitute", "" },
        { "vacation", "" },
    };
    for (auto [type, label] : cases)
        EXPECT_EQ(attendance_reason_label(type), label) << type;
}

TEST(AttendanceRules, CodeEndsAtTheEarlierOfExpiryAndCreationPlusFifteen)
{
    auto at = [](const char* text) { return *clock::parse_moment(text); };
    // Every case keeps this creation time, so the limit is 09:00:15 throughout and only the stored
    // expiry, the first argument, moves around it.
    auto created = at("2026-05-01T09:00:00+09:00");
    EXPECT_EQ(attendance_session_end(at("2026-05-01T09:00:15+09:00"), created), at("2026-05-01T09:00:15+09:00"));
    // An expiry stored later than the lifetime allows does not stretch the code.
    EXPECT_EQ(attendance_session_end(at("2026-05-01T10:00:00+09:00"), created), at("2026-05-01T09:00:15+09:00"));
    // An expiry earlier than the limit is kept as it is. In the case after this one the 900
    // milliseconds are dropped before the lifetime is added, so the end is 09:00:15 and not
    // 09:00:15.9.
    EXPECT_EQ(attendance_session_end(at("2026-05-01T09:00:05+09:00"), created), at("2026-05-01T09:00:05+09:00"));
    // Both stored times count in whole seconds.
    EXPECT_EQ(attendance_session_end(at("2026-05-01T10:00:00+09:00"), created + std::chrono::milliseconds(900)),
        at("2026-05-01T09:00:15+09:00"));
}

// The state depends on which actions occur, not on their order or number. No clock-in means not
// arrived, even with a clock-out; a clock-in alone means at work; both together mean finished. In,
// out, in therefore stays finished: a second clock-in does not reopen the day.
TEST(AttendanceRules, BoardStateOfOneWorkersDay)
{
    struct Case {
        Json actions;
        const char* status;
        const char* tone;
    };
    // The empty day is spelled as an array because empty braces would make a JSON null.
    const Case cases[] = {
        { Json::array(), "미출근", "warn" },
        { { "clock_out" }, "미출근", "warn" },
        { { "clock_in" }, "출근중", "info" },
        { { "clock_in", "clock_in" }, "출근중", "info" },
        { { "clock_in", "clock_out" }, "퇴근완료", "ok" },
        { { "clock_out", "clock_in" }, "퇴근완료", "ok" },
        { { "clock_in", "clock_out", "clock_in" }, "퇴근완료", "ok" },
    };
    for (const Case& c : cases) {
        Json state = board_state(c.actions);
        EXPECT_EQ(state["status"], c.status) << c.actions;
        EXPECT_EQ(state["tone"], c.tone) << c.actions;
    }
}

// Feeds the board one worker with two entries, one with no records and three who are not
// scheduled, with their records mixed together to show that they are grouped by worker.
TEST(AttendanceRules, BoardListsEntriesInOrderAndUnscheduledWorkersAsExtras)
{
    auto entry = [](const char* id, const char* name, const char* start) {
        return Json { { "worker_id", id }, { "worker_name", name }, { "start_time", start }, { "end_time", "18:00" },
            { "break_minutes", 60 } };
    };
    auto log = [](const char* id, const char* name, const char* action, const char* reason = "") {
        return Json { { "worker_id", id }, { "worker_name", name }, { "action", action }, { "reason_type", reason } };
    };
    Json entries = { entry("w1", "가영", "09:00"), entry("w2", "나래", "10:00"), entry("w1", "가영", "19:00") };
    Json logs = {
        log("x3", "다솜", "clock_in"), // unscheduled, no reason
        log("w1", "가영", "clock_in"),
        log("x4", "라희", "clock_in", ""),
        log("x4", "라희", "clock_out", "substitute"), // the first reason counts, even on a later log
        log("x4", "라희", "clock_out", "extra"),
        log("x5", "마루", "clock_in", "vacation"), // a reason without a label
        log("w1", "가영", "clock_out"),
    };
    Json board = counter_board(entries, logs);

    ASSERT_EQ(board["scheduled"].size(), 3u);
    // Compares the whole object, so a key added to or dropped from the board's rows fails here as
    // well.
    EXPECT_EQ(board["scheduled"][0], (Json { { "workerId", "w1" }, { "workerName", "가영" }, { "start", "09:00" },
                                         { "end", "18:00" }, { "breakMinutes", 60 }, { "status", "퇴근완료" }, { "tone", "ok" } }));
    EXPECT_EQ(board["scheduled"][1]["status"], "미출근");
    // The state belongs to the worker and not to the entry, so the 19:00 entry reads as finished
    // from the same two records.
    EXPECT_EQ(board["scheduled"][2]["status"], "퇴근완료"); // a second entry of the day, same state

    Json extras = board["extras"];
    // The scheduled worker's records add no extra, and the three records of x4 make one row.
    ASSERT_EQ(extras.size(), 3u);
    EXPECT_EQ(extras[0], (Json { { "workerId", "x3" }, { "workerName", "다솜" }, { "status", "예정 외 출근" }, { "tone", "info" } }));
    // The empty reason on x4's first record is passed over; the next one, substitute, is used, and
    // the later extra is ignored.
    EXPECT_EQ(extras[1]["status"], "대타근무");
    // A reason without a label falls back to the text used when no reason was given.
    EXPECT_EQ(extras[2]["status"], "예정 외 출근");

    // An empty day still has both lists, as empty arrays rather than null or missing keys.
    EXPECT_EQ(counter_board(Json::array(), Json::array()), (Json { { "scheduled", Json::array() }, { "extras", Json::array() } }));
}

// Null and an empty text both end up empty, a text is kept as it came, and a number is written in
// its short form, without padding zeros or a decimal point on a whole number.
TEST(AttendanceRules, LocationIsStoredAsText)
{
    EXPECT_EQ(location_text(nullptr), "");
    EXPECT_EQ(location_text("37.5665"), "37.5665");
    EXPECT_EQ(location_text(37.5665), "37.5665");
    EXPECT_EQ(location_text(127), "127");
    EXPECT_EQ(location_text(""), "");
}

TEST(TemporaryLogins, BoundToTheirCodeAndStoreAndUsedOnce)
{
    // Time is set by hand so that expiry can be tested to the second. The override reaches beyond
    // this test and is undone at its end.
    clock::set_clock_for_tests(*clock::parse_moment("2026-05-01T09:00:00+09:00"));
    std::string token = issue_temporary_login("w1", "store_a", "attqr_1");
    EXPECT_EQ(token.size(), 43u);
    // Looking a login up does not use it up; the later take still succeeds after this and the
    // refused lookups.
    EXPECT_EQ(temporary_login_worker(token, "store_a", "attqr_1"), "w1");
    // Another code, even of the same store, or another store: not this login; it stays.
    EXPECT_FALSE(temporary_login_worker(token, "store_a", "attqr_2"));
    EXPECT_FALSE(temporary_login_worker(token, "store_b", "attqr_1"));
    EXPECT_FALSE(temporary_login_worker("unknown", "store_a", "attqr_1"));
    // The first take removes the login and says so, which leaves nothing for a second take or a
    // lookup.
    EXPECT_TRUE(take_temporary_login(token));
    EXPECT_FALSE(take_temporary_login(token));
    EXPECT_FALSE(temporary_login_worker(token, "store_a", "attqr_1"));

    // 300 seconds; past them the login is gone.
    std::string late = issue_temporary_login("w2", "store_a", "attqr_1");
    clock::set_clock_for_tests(*clock::parse_moment("2026-05-01T09:05:00+09:00"));
    // Exactly 300 seconds after issue the login still works; at 301, one second later, it does
    // not.
    EXPECT_EQ(temporary_login_worker(late, "store_a", "attqr_1"), "w2");
    clock::set_clock_for_tests(*clock::parse_moment("2026-05-01T09:05:01+09:00"));
    EXPECT_FALSE(temporary_login_worker(late, "store_a", "attqr_1"));
    // Taking checks the lifetime too, so an expired login cannot be used by skipping the lookup.
    EXPECT_FALSE(take_temporary_login(late));

    // Issued at the current test time, so it has not expired and only the clearing can explain why
    // it is not found.
    std::string cleared = issue_temporary_login("w3", "store_a", "attqr_1");
    clear_temporary_logins();
    EXPECT_FALSE(temporary_login_worker(cleared, "store_a", "attqr_1"));
    clock::reset_clock_for_tests();
}

// Which day's shift a record belongs to: a shift is one shift of the day it starts.
TEST(ShiftWorkDate, ARecordPastMidnightClosesOrBeginsTheShiftOfTheDayBefore)
{
    const Json open = Json::array({ { { "action", "clock_in" } } });
    const Json closed = Json::array({ { { "action", "clock_in" } }, { { "action", "clock_out" } } });
    const Json none = Json::array();
    // The end is earlier than the start, which marks a shift that runs into the next morning.
    const Json overnight = Json::array({ { { "start_time", "22:00" }, { "end_time", "06:00" } } });
    const Json daytime = Json::array({ { { "start_time", "09:00" }, { "end_time", "18:00" } } });
    struct Case {
        const char* name;
        const char* action;
        const char* at;
        // Records and schedule entries of the day before the one in the recorded time.
        Json previous_logs, previous_entries;
        bool clocked_in_today;
        const char* date;
    };
    // A clock-out goes to the day before when that day has a clock-in without a clock-out, today
    // has no clock-in and it is before noon; 12:00 itself is already today's. No schedule is
    // needed for that. A clock-in goes back only if the day before has an overnight shift nobody
    // clocked in to and its planned end is still ahead: 00:20 is before 06:00 and counts for the
    // 6th, 06:30 is past it and counts for the 7th.
    const std::vector<Case> cases = {
        { "out at 06:04 after last night's 21:57 in", "clock_out", "2026-04-07T06:04:00+09:00", open, overnight, false, "2026-04-06" },
        { "out after an open in, no schedule", "clock_out", "2026-04-07T02:30:00+09:00", open, none, false, "2026-04-06" },
        { "out after noon is today's", "clock_out", "2026-04-07T12:00:00+09:00", open, overnight, false, "2026-04-07" },
        { "out when yesterday's shift was closed", "clock_out", "2026-04-07T06:04:00+09:00", closed, overnight, false, "2026-04-07" },
        { "out when today already has an in", "clock_out", "2026-04-07T10:00:00+09:00", open, none, true, "2026-04-07" },
        { "a late in at 00:20 for last night's shift", "clock_in", "2026-04-07T00:20:00+09:00", none, overnight, false, "2026-04-06" },
        { "an in after that shift's planned end", "clock_in", "2026-04-07T06:30:00+09:00", none, overnight, false, "2026-04-07" },
        { "an in when that shift was clocked in", "clock_in", "2026-04-07T00:20:00+09:00", open, overnight, false, "2026-04-07" },
        { "an in after a day shift", "clock_in", "2026-04-07T00:20:00+09:00", none, daytime, false, "2026-04-07" },
        { "an evening in is its own day's", "clock_in", "2026-04-06T21:57:00+09:00", none, none, false, "2026-04-06" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(shift_work_date(c.action, c.at, c.previous_logs, c.previous_entries, c.clocked_in_today), c.date) << c.name;
}
