// The phone's attendance endpoints; see attendance.h. Every one starts with the counter code
// of its path, so a forwarded or photographed code stops working within seconds.
#include "api/attendance.h"

#include "access/accounts.h"
#include "access/gates.h"
#include "access/sessions.h"
#include "api/auth.h"
#include "access/passwords.h"
#include "attendance/devices.h"
#include "attendance/qr_sessions.h"
#include "attendance/records.h"
#include "attendance/rules.h"
#include "attendance/temporary_logins.h"
#include "common/clock.h"
#include "common/errors.h"
#include "common/text.h"

#include <optional>

namespace tolva {

namespace {

const char* const WRONG_LOGIN = "전화번호(또는 이름)와 비밀번호가 맞지 않습니다.";
const char* const NO_WORKER = "등록된 휴대폰 또는 유효한 1회 본인인증을 확인할 수 없습니다.";

Json worker_summary(const Json& worker) { return Json { { "id", worker["id"] }, { "name", worker["name"] } }; }

}

Reply api_attendance_context(Call& call)
{
    std::string device_token = attendance::attendance_device_token(call.request);
    // Recognising a phone stamps its last use: take the write lock before anything is read.
    if (!device_token.empty())
        call.db.upgrade_to_write();
    Json session = attendance::attendance_session(call.db, call.arg(0));
    std::string store_id = store::row_text(session, "store_id");
    Json worker = attendance::attendance_device_worker(call.db, device_token, store_id);
    Json answer = Json::object();
    answer["storeId"] = store_id;
    answer["storeName"] = session["store_name"];
    answer["expiresAt"] = session["expires_at"];
    answer["recognizedWorker"] = worker.is_null() ? Json(nullptr) : worker_summary(worker);
    answer["requiresRegistration"] = worker.is_null();
    answer["contracts"] = worker.is_null()
        ? Json::array()
        : attendance::contracts_in_force_today(call.db, store_id, store::row_text(worker, "id"));
    return json_reply(200, answer);
}

Reply api_attendance_register_device(Call& call)
{
    Json session = attendance::attendance_session_row(call.db, call.arg(0));
    // The second step of a first-password registration may come after the code's 15 seconds
    // (checked below, once the account is known); every other registration needs a valid code.
    bool finishing = !json_text(call.body, "newPassword").empty();
    std::optional<ValidationError> expired;
    try {
        attendance::refuse_expired_attendance_session(session);
    } catch (const ValidationError& refusal) {
        if (!finishing)
            throw;
        expired = refusal;
    }
    std::string username = trim(json_text(call.body, "username"));
    std::string password = json_text(call.body, "password");
    bool replace_existing = !json_has(call.body, "replaceExisting") || json_truthy(call.body["replaceExisting"]);
    LoginCheck login = check_login(call, username, password, WRONG_LOGIN);
    if (login.refusal)
        return *login.refusal;
    const Json& account = login.account;
    // A first password is good only for choosing a new one, which the registration then does in
    // the same step: the phone asks for it and sends it with the first password.
    std::string user_id = store::row_text(account, "id");
    std::string session_id = store::row_text(session, "id");
    if (expired && !(on_first_password(account) && attendance::registration_finish_allowed(user_id, session_id)))
        throw *expired;
    std::optional<PasswordHash> new_password;
    if (on_first_password(account)) {
        std::string fresh = json_text(call.body, "newPassword");
        if (fresh.empty()) {
            attendance::allow_registration_finish(user_id, session_id);
            Json refusal { { "error", FIRST_PASSWORD_MESSAGE }, { "passwordChangeRequired", true } };
            return json_reply(403, refusal);
        }
        std::string confirm = json_has(call.body, "confirmPassword") ? json_text(call.body, "confirmPassword") : fresh;
        check_new_password(fresh, confirm, true, password);
        new_password = hash_password(fresh);
    }
    store::Database writer(store::Access::Write);
    attendance::refuse_self_issued_code(writer, session, store::row_text(account, "worker_id"));
    Json answer = attendance::register_attendance_device(writer, session, account, call.request.header("user-agent"),
        replace_existing);
    if (new_password) {
        if (!replace_password(writer, user_id, store::row_text(account, "password_hash"), *new_password))
            throw ValidationError(WRONG_LOGIN);
        end_sessions_of_user(writer, user_id);
        answer["passwordChanged"] = true;
    }
    writer.commit();
    return json_reply(201, answer);
}

Reply api_attendance_temporary_login(Call& call)
{
    Json session = attendance::attendance_session(call.db, call.arg(0));
    std::string username = trim(json_text(call.body, "username"));
    std::string password = json_text(call.body, "password");
    LoginCheck login = check_login(call, username, password, WRONG_LOGIN);
    if (login.refusal)
        return *login.refusal;
    const Json& account = login.account;
    std::string worker_id = store::row_text(account, "worker_id");
    if (store::row_text(account, "role") != ROLE_WORKER || worker_id.empty())
        throw ValidationError("근로자 계정으로 본인 확인하세요.");
    if (on_first_password(account))
        return error_reply(403, FIRST_PASSWORD_MESSAGE);
    std::string store_id = store::row_text(session, "store_id");
    store::Database reader(store::Access::Read);
    attendance::refuse_self_issued_code(reader, session, worker_id);
    Json worker = attendance::store_worker(reader, store_id, worker_id);
    if (worker.is_null())
        throw ValidationError("이 매장에 등록된 근로자가 아닙니다.");
    Json contracts = attendance::contracts_in_force_today(reader, store_id, worker_id);
    reader.commit();
    Json answer = Json::object();
    answer["temporaryToken"] = attendance::issue_temporary_login(worker_id, store_id, store::row_text(session, "id"));
    answer["expiresIn"] = attendance::TEMPORARY_LOGIN_SECONDS;
    answer["worker"] = worker_summary(worker);
    answer["contracts"] = contracts;
    return json_reply(201, answer);
}

Reply api_attendance_record(Call& call)
{
    // The request comes in as a reader (see handle_api_post) and reads the alert switch, a
    // file, before it takes the write turn. Everything the record depends on in the file is
    // read in the turn.
    bool alerts_on = attendance::attendance_alerts_on();
    call.db.upgrade_to_write();
    Json session = attendance::attendance_session_row(call.db, call.arg(0));
    std::string store_id = store::row_text(session, "store_id");
    std::string session_id = store::row_text(session, "id");
    std::string temporary_token = trim(json_text(call.body, "temporaryToken"));

    Json worker;
    std::string source;
    if (!temporary_token.empty()) {
        source = attendance::CLOCK_SOURCE_TEMPORARY_LOGIN;
        // The one-use login was taken with this code while it was valid, which is the proof of
        // presence; it then keeps its own 300 seconds to type and tap, past the code's 15.
        auto worker_id = attendance::temporary_login_worker(temporary_token, store_id, session_id);
        if (!worker_id)
            attendance::refuse_expired_attendance_session(session);
        else
            worker = call.db.query_one("SELECT id, name FROM workers WHERE id = ? AND is_retired = 0", { *worker_id });
    } else {
        attendance::refuse_expired_attendance_session(session);
        source = attendance::CLOCK_SOURCE_MOBILE;
        worker = attendance::attendance_device_worker(call.db, attendance::attendance_device_token(call.request), store_id);
    }
    if (worker.is_null())
        throw ValidationError(NO_WORKER);
    attendance::refuse_self_issued_code(call.db, session, store::row_text(worker, "id"));

    std::string action = json_text(call.body, "action");
    if (!attendance::is_attendance_action(action))
        throw ValidationError("출근 또는 퇴근을 선택하세요.");
    std::string worker_id = store::row_text(worker, "id");
    std::string contract_id = attendance::active_contract_id_for_worker(call.db, store_id, worker_id,
        trim(json_text(call.body, "contractId")));

    attendance::AttendanceRecord record;
    record.store_id = store_id;
    record.worker_id = worker_id;
    record.contract_id = contract_id;
    record.action = action;
    record.recorded_at = clock::now_kst_iso();
    record.qr_session_id = session_id;
    record.source = source;
    record.user_agent = call.request.header("user-agent");
    record.remote_addr = call.request.peer;
    record.latitude = attendance::location_text(call.body.value("latitude", Json(nullptr)));
    record.longitude = attendance::location_text(call.body.value("longitude", Json(nullptr)));
    record.reason_type = json_text(call.body, "reasonType");
    record.memo = trim(json_text(call.body, "memo"));
    if (source == attendance::CLOCK_SOURCE_TEMPORARY_LOGIN) {
        if (record.reason_type.empty())
            record.reason_type = attendance::TEMPORARY_LOGIN_REASON;
        if (record.memo.empty())
            record.memo = attendance::TEMPORARY_LOGIN_MEMO;
    }
    std::string log_id = attendance::insert_attendance_log(call.db, record);
    // One record per temporary login: a login that another request used meanwhile is refused,
    // and this request's record is rolled back with it.
    if (source == attendance::CLOCK_SOURCE_TEMPORARY_LOGIN && !attendance::take_temporary_login(temporary_token))
        throw ValidationError(NO_WORKER);
    attendance::count_attendance_session_use(call.db, session_id);
    std::string worker_name = store::row_text(worker, "name");
    attendance::enqueue_attendance_notification(call.db, alerts_on, log_id, store_id, worker_name, action,
        record.recorded_at, source, record.memo);

    Json answer = Json::object();
    answer["id"] = log_id;
    answer["workerName"] = worker_name;
    answer["action"] = action;
    answer["recordedAt"] = record.recorded_at;
    return json_reply(201, answer);
}

}
