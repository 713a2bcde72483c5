// Workers and assignments; see workers.h.
#include "records/workers.h"

#include "common/calendar.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/text.h"

namespace tolva {

namespace {

// Lists, checks and stores workers and links them to stores. A body first passes through
// worker_payload, which trims the texts and checks the birth date, and the resulting column values
// go to insert_worker or update_worker. Those two check the name themselves, since worker_payload
// lets an empty one through. A worker belongs to a store only through worker_store_assignments,
// which the listing also uses as its filter.
const char* const WORKER_TEXT_KEYS[][2] = {
    { "name", "name" },
    { "phone", "phone" },
    { "residentNo", "resident_no" },
    { "address", "address" },
    { "bankName", "bank_name" },
    { "bankAccount", "bank_account" },
    { "memo", "memo" },
    { "birthDate", "birth_date" },
    { "careerNote", "career_note" },
};

// Every worker column, the login account, the phones in use and the newest retirement request.
const char* WORKER_LISTING_SELECT =
    "SELECT w.*, "
    "(SELECT u.username FROM users u WHERE u.worker_id = w.id LIMIT 1) AS account_username, "
    "(SELECT u.role FROM users u WHERE u.worker_id = w.id LIMIT 1) AS account_role, "
    "(SELECT COUNT(*) FROM attendance_devices d WHERE d.worker_id = w.id AND d.revoked_at = '') "
    "AS attendance_device_count, "
    "r.status AS retirement_request_status, r.retirement_date AS retirement_request_date, "
    "r.reason AS retirement_request_reason, r.signed_at AS retirement_request_signed_at, "
    "r.expires_at AS retirement_request_expires_at "
    "FROM workers w "
    "LEFT JOIN retirement_requests r ON r.id = (SELECT r2.id FROM retirement_requests r2 WHERE r2.worker_id = w.id "
    "ORDER BY r2.created_at DESC, r2.rowid DESC LIMIT 1) ";

}

// Both branches append to the shared SELECT, which ends in a space for that reason. The store
// filter is an IN subquery, not a join, so it cannot repeat a worker's row.
Json list_workers(store::Database& db, const std::string& store_id)
{
    if (store_id.empty())
        return db.query(std::string(WORKER_LISTING_SELECT) + "ORDER BY w.created_at DESC");
    return db.query(std::string(WORKER_LISTING_SELECT)
            + "WHERE w.id IN (SELECT worker_id FROM worker_store_assignments WHERE store_id = ?) "
              "ORDER BY w.created_at DESC",
        { store_id });
}

Json worker_payload(const Json& body)
{
    Json worker = Json::object();
    for (auto& [key, column] : WORKER_TEXT_KEYS)
        worker[column] = trim(json_text(body, key));
    // Optional, but a date when given: the register prints it as one.
    const std::string& birth = worker["birth_date"].get_ref<const std::string&>();
    // The parse is only a test: the trimmed text itself is stored, and an empty one passes.
    if (!birth.empty() && !try_parse_date(birth))
        throw ValidationError("생년월일을 YYYY-MM-DD 형식으로 입력하세요.");
    return worker;
}

void ensure_worker_store_assignment(store::Database& db, const std::string& worker_id, const std::string& store_id)
{
    // OR IGNORE skips a row that would break a uniqueness constraint, so linking twice raises no
    // error and keeps the first created_at.
    db.exec("INSERT OR IGNORE INTO worker_store_assignments (worker_id, store_id, created_at) VALUES (?, ?, ?)",
        { worker_id, store_id, now() });
}

std::string insert_worker(store::Database& db, const std::string& store_id, const Json& worker)
{
    // Both refusals come before the first insert, so a refused worker leaves no row behind.
    if (store_id.empty())
        throw ValidationError("근로자를 등록할 매장이 필요합니다.");
    if (worker["name"].get_ref<const std::string&>().empty())
        throw ValidationError("근로자 이름은 필수입니다.");
    std::string id = make_id("worker");
    db.exec("INSERT INTO workers (id, name, phone, resident_no, address, bank_name, bank_account, is_retired, "
            "retired_date, memo, created_at, birth_date, career_note) VALUES (?, ?, ?, ?, ?, ?, ?, 0, '', ?, ?, ?, ?)",
        { id, worker["name"], worker["phone"], worker["resident_no"], worker["address"], worker["bank_name"],
            worker["bank_account"], worker["memo"], now(), worker["birth_date"], worker["career_note"] });
    // Without this row the worker would show up only in the unfiltered listing. A plain INSERT
    // will do, because the identifier was made just above.
    db.exec("INSERT INTO worker_store_assignments (worker_id, store_id, created_at) VALUES (?, ?, ?)",
        { id, store_id, now() });
    return id;
}

void update_worker(store::Database& db, const std::string& id, const Json& worker)
{
    if (worker["name"].get_ref<const std::string&>().empty())
        throw ValidationError("근로자 이름은 필수입니다.");
    int64_t changed = db.exec("UPDATE workers SET name = ?, phone = ?, resident_no = ?, address = ?, "
                              "bank_name = ?, bank_account = ?, memo = ?, birth_date = ?, career_note = ? WHERE id = ?",
        { worker["name"], worker["phone"], worker["resident_no"], worker["address"], worker["bank_name"],
            worker["bank_account"], worker["memo"], worker["birth_date"], worker["career_note"], id });
    // SQLite counts a matched row as changed even when its values stay the same, so 0 means that
    // no worker has this id.
    if (changed == 0)
        throw ValidationError("근로자를 찾을 수 없습니다.");
}

}
