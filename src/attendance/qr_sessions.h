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
Json create_attendance_qr(store::Database& db, const std::string& base_url, const std::string& store_id);

// The code's row with the store's `store_name`, while the code still works. Refuses a token that
// was never issued ("출퇴근 QR을 찾을 수 없습니다.") and one past its end (the expiry message).
Json attendance_session(store::Database& db, const std::string& token);

// A session for an owner's backup record made at `recorded_at` (a KST moment): its token is
// never shown, both times are the record's moment and it counts the one record made with it.
std::string create_manual_attendance_session(store::Database& db, const std::string& store_id,
    const std::string& recorded_at);

// Counts one more record made with the code.
void count_attendance_session_use(store::Database& db, const std::string& session_id);

}
