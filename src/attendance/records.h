// Clock-in and clock-out records (attendance_logs), the alert row each record queues for the
// owner, and the reads of records: the counter's board of today and the owner's latest list.
// A record is final when written; the program never updates or deletes one.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <string>

namespace tolva::attendance {

// The identifier of the contract a record counts under: the requested one when it is this
// worker's at this store (whatever its dates); else the worker's contract at the store in force
// today (latest start); else ''. Only the identifier is read: a clock-in asks for it in the
// write turn.
std::string active_contract_id_for_worker(store::Database& db, const std::string& store_id,
    const std::string& worker_id, const std::string& requested_contract_id);

// The worker's contracts at the store in force today, newest start first:
// id, worker_id, title, start_date, end_date.
Json contracts_in_force_today(store::Database& db, const std::string& store_id, const std::string& worker_id);

// How a clock record was made (attendance_logs.source): from the worker's registered phone,
// through a one-use temporary login, or by the owner on the worker's behalf.
inline constexpr const char* CLOCK_SOURCE_MOBILE = "mobile";
inline constexpr const char* CLOCK_SOURCE_TEMPORARY_LOGIN = "temporary_login";
inline constexpr const char* CLOCK_SOURCE_OWNER_BACKUP = "owner_backup";

struct AttendanceRecord {
    std::string store_id;
    std::string worker_id;
    std::string contract_id;
    std::string action;
    std::string recorded_at; // the server's KST moment; work_date is its date
    std::string qr_session_id;
    std::string source; // a CLOCK_SOURCE_
    std::string user_agent;
    std::string remote_addr;
    std::string latitude;
    std::string longitude;
    std::string reason_type;
    std::string memo;
};

// Inserts the record; gives its identifier.
std::string insert_attendance_log(store::Database& db, const AttendanceRecord& record);

// Whether the credentials file leaves the owner's alerts of records on. It is a file, not a
// row: a clock-in reads it before its write turn, not in it.
bool attendance_alerts_on();

// Queues the owner's alert of a record in the caller's transaction, so the row exists exactly
// when the record does. Nothing is queued when `alerts_on` (attendance_alerts_on) is false, or
// when the record's event is queued already. Gives true when a row was written.
bool enqueue_attendance_notification(store::Database& db, bool alerts_on, const std::string& log_id,
    const std::string& store_id, const std::string& worker_name, const std::string& action,
    const std::string& recorded_at, const std::string& source, const std::string& memo);

// Today's board of a store for a user who may use it: storeId, storeName, date, scheduled,
// extras, recent (12 latest records of any day), workers (the backup record's choice list) and
// serverTime. A user without access gets "이 매장의 카운터를 사용할 권한이 없습니다.".
Json counter_status(store::Database& db, const Json& user, const std::string& store_id);

}
