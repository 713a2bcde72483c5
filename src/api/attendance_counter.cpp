// The counter's and the owner's attendance endpoints; see attendance.h. A worker account at the
// counter sees only the stores it is assigned to; the owner sees every store.
#include "api/attendance.h"

#include "access/accounts.h"
#include "attendance/devices.h"
#include "attendance/qr_sessions.h"
#include "attendance/records.h"
#include "attendance/rules.h"
#include "common/clock.h"
#include "common/errors.h"
#include "common/signing_links.h"
#include "common/text.h"

namespace tolva {

// Serves the attendance requests of logged-in accounts and shapes what the attendance functions
// return into JSON replies. No state is kept between requests: each handler works from the
// request's own database handle, logged-in user and input. Two handlers make a QR through the same
// create_attendance_qr and differ only in the check before it. Here an account without access to
// the store gets a 403, whereas the backup clock entry below answers the same failed check with a
// ValidationError.
Reply api_counter_qr(Call& call)
{
    std::string store_id = trim(json_text(call.body, "storeId"));
    if (!user_can_access_store(call.db, call.user, store_id))
        return error_reply(403, "이 매장의 카운터 QR을 생성할 권한이 없습니다.");
    return json_reply(201, attendance::create_attendance_qr(call.db, signing_base_url(call.request), store_id,
                               store::row_text(call.user, "id")));
}

// Asks only that a store is named, since the owner sees every store. The id is trimmed first, so
// one of blanks alone is refused like a missing one.
Reply api_attendance_qr(Call& call)
{
    std::string store_id = trim(json_text(call.body, "storeId"));
    if (store_id.empty())
        throw ValidationError("매장을 선택하세요.");
    return json_reply(201, attendance::create_attendance_qr(call.db, signing_base_url(call.request), store_id,
                               store::row_text(call.user, "id")));
}

Reply api_counter_context(Call& call)
{
    Json answer = Json::object();
    answer["user"] = public_user(call.user);
    answer["stores"] = user_accessible_stores(call.db, call.user);
    return json_reply(200, answer);
}

Reply api_counter_status(Call& call)
{
    Json board = attendance::counter_status(call.db, call.user, trim(call.query("storeId")));
    // A worker at the counter sees who did what when; where a colleague's phone was, what it
    // is and what was noted stay the owner's.
    if (store::row_text(call.user, "role") != ROLE_OWNER) {
        // Rebuilt from four named fields instead of deleting the private ones, so a field later
        // added to a log stays hidden from workers until it is listed here. A key the log lacks
        // becomes an empty string.
        Json recent = Json::array();
        for (const Json& log : board["recent"])
            recent.push_back(Json { { "worker_name", log.value("worker_name", Json("")) },
                { "action", log.value("action", Json("")) }, { "work_date", log.value("work_date", Json("")) },
                { "recorded_at", log.value("recorded_at", Json("")) } });
        board["recent"] = recent;
    }
    return json_reply(200, board);
}

// Records a clock-in or clock-out for a worker whose phone cannot be used. All refusals for
// access, action, memo and store membership come before the session is created. After that the
// order is fixed: the log needs the session's id, and the notification needs the log's id.
Reply api_counter_attendance(Call& call)
{
    std::string store_id = trim(json_text(call.body, "storeId"));
    std::string worker_id = trim(json_text(call.body, "workerId"));
    std::string action = json_text(call.body, "action");
    std::string memo = trim(json_text(call.body, "memo"));
    if (!user_can_access_store(call.db, call.user, store_id))
        throw ValidationError("이 매장의 출퇴근을 기록할 권한이 없습니다.");
    if (!attendance::is_attendance_action(action))
        throw ValidationError("출근 또는 퇴근을 선택하세요.");
    // The memo is already trimmed, so blanks alone do not count as a reason. It is kept in the
    // record and also passed to the notification.
    if (memo.empty())
        throw ValidationError("휴대폰을 사용할 수 없는 사유를 입력하세요.");
    Json worker = attendance::store_worker(call.db, store_id, worker_id);
    if (worker.is_null())
        throw ValidationError("이 매장에 등록된 근로자가 아닙니다.");

    attendance::AttendanceRecord record;
    record.store_id = store_id;
    record.worker_id = worker_id;
    // Taken once from the server's clock and reused for the session, the log, the notification and
    // the answer, so all four show the same time.
    record.recorded_at = clock::now_kst_iso();
    record.contract_id = attendance::active_contract_id_for_worker(call.db, store_id, worker_id,
        trim(json_text(call.body, "contractId")));
    record.action = action;
    // No code was scanned for this entry, so a session is made just to give the record its
    // qr_session_id.
    record.qr_session_id = attendance::create_manual_attendance_session(call.db, store_id, record.recorded_at);
    record.source = attendance::CLOCK_SOURCE_OWNER_BACKUP;
    // The user agent and address describe the device that sent this request, not the worker's
    // phone.
    record.user_agent = call.request.header("user-agent");
    record.remote_addr = call.request.peer;
    record.reason_type = "device_unavailable";
    record.memo = memo;
    std::string log_id = attendance::insert_attendance_log(call.db, record);
    std::string worker_name = store::row_text(worker, "name");
    attendance::enqueue_attendance_notification(call.db, attendance::attendance_alerts_on(), log_id, store_id,
        worker_name, action, record.recorded_at, record.source, memo);

    Json answer = Json::object();
    answer["id"] = log_id;
    answer["workerName"] = worker_name;
    answer["action"] = action;
    answer["recordedAt"] = record.recorded_at;
    return json_reply(201, answer);
}

// Answers ok with the number of devices revoked, also when that number is 0.
Reply api_reset_attendance_devices(Call& call)
{
    int64_t revoked = attendance::revoke_attendance_devices(call.db, call.arg(0), now());
    return json_reply(200, Json { { "ok", true }, { "revoked", revoked } });
}

}
