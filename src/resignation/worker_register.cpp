// The register of workers; see worker_register.h.
#include "resignation/worker_register.h"

#include "common/errors.h"
#include "records/contract_terms.h"
#include "resignation/letters.h"

namespace tolva {

// Builds a store's register by reading only: the store row, then its workers, then each worker's
// contracts at this store, and for a worker marked retired the newest approved or processed
// letter. The contract rows are folded into the periods text, the job and the latest end date, and
// the retirement columns are then chosen from the retired mark or, failing that, from those end
// dates. A worker who is assigned here without a contract has no hire date and sorts last.
Json build_worker_register(store::Database& db, const std::string& store_id, const std::string& today)
{
    Json store = db.query_one("SELECT * FROM stores WHERE id = ?", { store_id });
    if (store.is_null())
        throw ValidationError("매장을 찾을 수 없습니다.");
    // Assigned workers and workers with a contract here, whichever came first.
    Json workers = db.query(
        "SELECT w.*, (SELECT MIN(c.start_date) FROM contracts c WHERE c.worker_id = w.id AND c.store_id = ?) AS hire_date "
        "FROM workers w WHERE w.id IN (SELECT worker_id FROM worker_store_assignments WHERE store_id = ? "
        "UNION SELECT worker_id FROM contracts WHERE store_id = ?) "
        "ORDER BY hire_date IS NULL, hire_date, w.name, w.id",
        { store_id, store_id, store_id });
    Json out = Json::array();
    for (const Json& w : workers) {
        const std::string worker_id = store::row_text(w, "id");
        Json contracts = Json::array();
        std::string periods, job, last_end;
        bool open = false;
        for (const Json& c : db.query("SELECT title, job, start_date, end_date, employment_type FROM contracts "
                                      "WHERE worker_id = ? AND store_id = ? ORDER BY start_date, created_at, id",
                 { worker_id, store_id })) {
            std::string start = store::row_text(c, "start_date"), end = store::row_text(c, "end_date");
            contracts.push_back({ { "title", store::row_text(c, "title") }, { "job", store::row_text(c, "job") },
                { "startDate", start }, { "endDate", end },
                { "employmentType", employment_type_label(store::row_text(c, "employment_type")) } });
            // A contract from 2023-01-01 to 2023-12-31 followed by one from 2024-01-01 without an
            // end gives "2023-01-01 ~ 2023-12-31, 2024-01-01 ~ 기간의 정함 없음".
            periods += (periods.empty() ? "" : ", ") + start + " ~ " + (end.empty() ? "기간의 정함 없음" : end);
            // Rows come in start order, so the job of the latest contract that names one wins, and
            // a blank job doesn't erase an earlier one.
            if (!store::row_text(c, "job").empty())
                job = store::row_text(c, "job");
            // One contract without an end is enough to keep the worker from being shown as expired
            // below. The latest end is tracked separately from row order, because an earlier
            // contract can end after a later one.
            if (end.empty())
                open = true;
            else if (end > last_end)
                last_end = end;
        }
        bool retired = store::row_int(w, "is_retired") == 1;
        std::string retirement_date, reason;
        if (retired) {
            retirement_date = store::row_text(w, "retired_date");
            Json letter = db.query_one("SELECT reason FROM retirement_requests WHERE worker_id = ? AND "
                                       "status IN (?, ?) ORDER BY created_at DESC, rowid DESC LIMIT 1",
                { worker_id, resignation::LETTER_PROCESSED, resignation::LETTER_APPROVED });
            // A worker marked retired without such a letter gets the plain reason "퇴직".
            reason = letter.is_null() ? "퇴직" : "사직(" + store::row_text(letter, "reason") + ")";
        } else if (!open && !last_end.empty() && last_end < today) {
            // The comparison is strict because the end date is still worked: an end of 2024-06-30
            // shows as retirement from 2024-07-01 on, not on the day itself. A worker with no
            // contract here has an empty last end and keeps both columns blank.
            retirement_date = last_end;
            reason = "계약기간 만료";
        }
        out.push_back({
            { "workerId", worker_id },
            { "name", store::row_text(w, "name") },
            { "birthDate", store::row_text(w, "birth_date") },
            { "address", store::row_text(w, "address") },
            { "phone", store::row_text(w, "phone") },
            { "job", job },
            { "hireDate", store::row_text(w, "hire_date") },
            { "contracts", contracts },
            { "periodsText", periods },
            { "retired", retired },
            { "retirementDate", retirement_date },
            { "retirementReason", reason },
            { "careerNote", store::row_text(w, "career_note") },
        });
    }
    return Json {
        { "store",
            { { "id", store_id }, { "storeName", store["store_name"] }, { "ownerName", store["owner_name"] },
                { "businessNo", store["business_no"] }, { "address", store["address"] } } },
        { "workers", out },
    };
}

}
