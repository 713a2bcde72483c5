// Attendance QR codes; see qr_sessions.h.
#include "attendance/qr_sessions.h"

#include "attendance/rules.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/qr_image.h"
#include "common/settings.h"
#include "common/signing_links.h"

#include <stdexcept>

namespace tolva::attendance {

Json create_attendance_qr(store::Database& db, const std::string& base_url, const std::string& store_id,
    const std::string& issued_by)
{
    Json store = db.query_one("SELECT id, store_name FROM stores WHERE id = ?", { store_id });
    if (store.is_null())
        throw ValidationError("매장을 찾을 수 없습니다.");
    std::string id = make_id("attqr");
    std::string token = random_token(24);
    // The expiry and created_at come from different clock helpers, which is why
    // refuse_expired_attendance_session reads them with different parsers.
    std::string expires_at = signing_expires_at(ATTENDANCE_QR_VALID_SECONDS);
    db.exec("INSERT INTO attendance_qr_sessions (id, store_id, token, expires_at, used_count, created_at, issued_by) "
            "VALUES (?, ?, ?, ?, 0, ?, ?)",
        { id, store_id, token, expires_at, now(), issued_by });
    // The QR image below encodes this same link, so scanning and opening the link lead to the same
    // token.
    std::string url = base_url + "/attendance.html?token=" + token;
    Json answer = Json::object();
    answer["id"] = id;
    answer["storeName"] = store["store_name"];
    answer["attendanceUrl"] = url;
    answer["qrDataUrl"] = make_qr_data_url(url);
    answer["expiresAt"] = expires_at;
    return answer;
}

Json attendance_session_row(store::Database& db, const std::string& token)
{
    Json session = db.query_one("SELECT q.*, s.store_name FROM attendance_qr_sessions q "
                                "JOIN stores s ON s.id = q.store_id WHERE q.token = ?",
        { token });
    if (session.is_null())
        throw ValidationError("출퇴근 QR을 찾을 수 없습니다.");
    return session;
}

Json attendance_session(store::Database& db, const std::string& token)
{
    // Lookup and expiry test are separate functions, so a caller can fetch the row first and apply
    // the test at a moment of its own choosing.
    Json session = attendance_session_row(db, token);
    refuse_expired_attendance_session(session);
    return session;
}

void refuse_self_issued_code(store::Database& db, const Json& session, const std::string& worker_id)
{
    std::string issued_by = store::row_text(session, "issued_by");
    // A session without an issuer passes, such as one from create_manual_attendance_session, which
    // stores none.
    if (issued_by.empty() || worker_id.empty())
        return;
    // issued_by holds an account id and not a worker id, so it is resolved through users first. An
    // issuer that is missing or has no worker gives no text here and is let through.
    Json issuer = db.scalar("SELECT worker_id FROM users WHERE id = ?", { issued_by });
    if (issuer.is_string() && issuer.get<std::string>() == worker_id)
        throw ValidationError(SELF_ISSUED_CODE_MESSAGE);
}

void refuse_expired_attendance_session(const Json& session)
{
    auto expires_at = clock::parse_moment(store::row_text(session, "expires_at"));
    // created_at was written with `now`, the machine's wall time.
    auto created_at = clock::parse_written_moment(store::row_text(session, "created_at"));
    // Unreadable times are a fault in the stored row and not a mistake of the person scanning, so
    // this is no ValidationError. The code is refused either way instead of counting as valid.
    if (!expires_at || !created_at)
        throw std::runtime_error("attendance code " + store::row_text(session, "id") + " has no valid times");
    // The end itself still counts: a scan at exactly that moment passes, and one after it is
    // refused.
    if (clock::current() > attendance_session_end(*expires_at, *created_at))
        throw ValidationError("출퇴근 QR 유효시간이 지났습니다. 카운터 PC에서 새 QR을 스캔하세요.");
}

std::string create_manual_attendance_session(store::Database& db, const std::string& store_id,
    const std::string& recorded_at)
{
    std::string id = make_id("attmanual");
    // The use count starts at 1 for the record being made, so calling count_attendance_session_use
    // for that record as well would count it twice.
    db.exec("INSERT INTO attendance_qr_sessions (id, store_id, token, expires_at, used_count, created_at) "
            "VALUES (?, ?, ?, ?, 1, ?)",
        { id, store_id, random_token(24), recorded_at, recorded_at });
    return id;
}

void count_attendance_session_use(store::Database& db, const std::string& session_id)
{
    // The addition happens inside the statement, so no count read earlier can be written back over
    // a newer one.
    db.exec("UPDATE attendance_qr_sessions SET used_count = used_count + 1 WHERE id = ?", { session_id });
}

}
