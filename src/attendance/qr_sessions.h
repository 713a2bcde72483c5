// Attendance QR codes: the short-lived code a shop counter shows (id prefix "attqr") and the
// session an owner's backup record points to ("attmanual"). A code's token is the only thing
// its link carries.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <string>

namespace tolva::attendance {

// Stores a new 15-second code for the store and gives {id, storeName, attendanceUrl, qrDataUrl,
// expiresAt}; the link is `base_url` + "/attendance.html?token=" + the token. Refuses a store
// that does not exist ("매장을 찾을 수 없습니다.").
// `issued_by` is the account logged in at the counter that asked for it.
Json create_attendance_qr(store::Database& db, const std::string& base_url, const std::string& store_id,
    const std::string& issued_by);

// The code's row with the store's `store_name`, while the code still works. Refuses a token that
// was never issued ("출퇴근 QR을 찾을 수 없습니다.") and one past its end (the expiry message).
Json attendance_session(store::Database& db, const std::string& token);
// The same row whether or not the code still works (refusing only a token never issued), and
// the test attendance_session applies to it.
Json attendance_session_row(store::Database& db, const std::string& token);
void refuse_expired_attendance_session(const Json& session);

// A code shows that its scanner stood at the counter only when someone else put it there: a
// worker logged in on their own phone could otherwise show a code and scan it anywhere.
// Refuses (SELF_ISSUED_CODE_MESSAGE) a code issued under an account of this very worker.
inline constexpr const char* SELF_ISSUED_CODE_MESSAGE =
    "본인 계정으로 띄운 출퇴근 QR로는 본인 출퇴근을 기록하거나 본인 확인을 할 수 없습니다. 매장 카운터의 QR을 스캔하세요.";
void refuse_self_issued_code(store::Database& db, const Json& session, const std::string& worker_id);

// A session for an owner's backup record made at `recorded_at` (a KST moment): its token is
// never shown, both times are the record's moment and it counts the one record made with it.
std::string create_manual_attendance_session(store::Database& db, const std::string& store_id,
    const std::string& recorded_at);

// Counts one more record made with the code.
void count_attendance_session_use(store::Database& db, const std::string& session_id);

}
