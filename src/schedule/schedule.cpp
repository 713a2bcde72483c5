// Schedule generation: plan the working days from the terms per date, then bring the stored
// entries of the range in line with the plan; see schedule.h.
#include "schedule/schedule.h"

#include "common/crypto.h"
#include "common/errors.h"
#include "records/revisions.h"
#include "schedule/fields.h"

#include <map>
#include <set>

namespace tolva::schedule {

namespace {

// Turns contract terms into dated work entries and brings the stored ones in line with them. The
// planner walks the range day by day and writes nothing; generation and preview both give it the
// same resolver and compare its dates with the stored dates, so a change to how one of them sorts
// days must be made in the other too. Generation, preview and refresh work on the caller's
// connection, while the owner's action opens a write transaction, checks the range, generates,
// runs the follow-up work and commits.
const char* const WEEKDAY_KEYS[7] = { "0", "1", "2", "3", "4", "5", "6" };

// The weekly pattern of terms: an object as the resolver gives it, or JSON text as a row
// stores it; anything unreadable is an empty pattern.
Json pattern_of(const Json& terms)
{
    auto it = terms.find("weekly_pattern");
    if (it == terms.end() || it->is_null())
        return Json::object();
    if (it->is_string()) {
        // With exceptions switched off, broken text comes back as a discarded value. Valid JSON of
        // another type, such as a list, passes through here and is dropped by the planner's own
        // object check.
        Json parsed = Json::parse(it->get_ref<const std::string&>(), nullptr, false);
        return parsed.is_discarded() ? Json::object() : parsed;
    }
    return *it;
}

// The parsed time is thrown away and the entry keeps the text as the pattern has it. An enabled
// day with a bad time therefore stops the whole plan instead of being skipped.
std::string checked_time(const Json& day, const char* key)
{
    std::string text = store::row_text(day, key);
    parse_time_of_day(text); // refuses what pricing could never read
    return text;
}

}

Json counts_json(const ScheduleCounts& counts)
{
    return Json { { "created", counts.created }, { "updated", counts.updated }, { "removed", counts.removed } };
}

std::vector<PlannedEntry> plan_work_entries(const Json& contract, const TermsOnDate& terms_on, const Date& from,
    const Date& to)
{
    std::vector<PlannedEntry> plan;
    const std::string row_start = store::row_text(contract, "start_date");
    const std::string row_store = store::row_text(contract, "store_id");
    const std::string row_worker = store::row_text(contract, "worker_id");
    for (Date date = from; date <= to; date = add_days(date, 1)) {
        const std::string day_text = format_date(date);
        // Terms are asked for again on each date because a revision can change the pattern, times,
        // store or period in the middle of the range.
        Json terms = terms_on(day_text);
        std::string period_start = store::row_text(terms, "start_date");
        if (period_start.empty())
            period_start = row_start;
        // Unlike the start, an empty end does not fall back to the contract row: it means the
        // period has no end.
        std::string period_end = store::row_text(terms, "end_date");
        // Dates are YYYY-MM-DD, so text order is date order.
        if (day_text < period_start || (!period_end.empty() && day_text > period_end))
            continue;
        Json pattern = pattern_of(terms);
        if (!pattern.is_object())
            continue;
        // The pattern's keys must number the days of the week the same way weekday() does, or
        // shifts land on the wrong days.
        auto day = pattern.find(WEEKDAY_KEYS[weekday(date)]);
        if (day == pattern.end() || !day->is_object() || !json_truthy(day->value("enabled", Json())))
            continue;

        PlannedEntry entry;
        entry.work_date = day_text;
        entry.start_time = checked_time(*day, "start");
        entry.end_time = checked_time(*day, "end");
        const std::string break_message = day_text + " 근무일의 휴게시간이 올바르지 않습니다.";
        // A break of 0 on the day counts as given: with 0 on the day and 60 in the terms the entry
        // gets 0, and only an absent or null value takes the 60. A blank text also gives 0, not
        // the terms' break.
        if (day->contains("breakMinutes") && !(*day)["breakMinutes"].is_null())
            entry.break_minutes = whole_number_value((*day)["breakMinutes"], 0, break_message);
        else
            entry.break_minutes = whole_number_field(terms, "break_minutes", 0, break_message);
        entry.store_id = store::row_text(terms, "store_id");
        if (entry.store_id.empty())
            entry.store_id = row_store;
        entry.worker_id = store::row_text(terms, "worker_id");
        if (entry.worker_id.empty())
            entry.worker_id = row_worker;
        plan.push_back(std::move(entry));
    }
    return plan;
}

void check_generation_range(const Date& from, const Date& to)
{
    if (to < from)
        throw ValidationError("근무예정표 종료일은 시작일보다 빠를 수 없습니다.");
    // The added 1 counts both ends: 2024-01-01 to 2026-12-31 lies 1,095 days apart and covers
    // 1,096, which is allowed, while an end of 2027-01-01 is refused.
    if (days_between(from, to) + 1 > MAX_GENERATION_DAYS)
        throw ValidationError("근무예정표는 한 번에 최대 1,096일(3년)까지 만들 수 있습니다. 기간을 나누어 만들어 주세요.");
}

ScheduleCounts generate_work_entries_with_conn(store::Database& db, const Json& contract,
    const std::string& from_date, const std::string& to_date)
{
    TermsResolver resolver = contract_terms_resolver(db, contract);
    Date from = parse_date(from_date);
    Date to = parse_date(to_date);
    // Repeated here because a refresh arrives without passing through check_generation_range.
    if (to < from)
        throw ValidationError("근무예정표 종료일은 시작일보다 빠를 수 없습니다.");

    const std::string contract_id = store::row_text(contract, "id");
    std::set<std::string> existing;
    for (const Json& row : db.query("SELECT work_date FROM work_entries WHERE contract_id = ? AND work_date >= ? "
                                    "AND work_date <= ?",
             { contract_id, from_date, to_date }))
        existing.insert(store::row_text(row, "work_date"));

    // The whole plan is built before the first write, so a bad time or break in the terms throws
    // while the stored entries are still untouched.
    std::vector<PlannedEntry> plan = plan_work_entries(contract, resolver, from, to);
    std::set<std::string> planned;
    for (const auto& entry : plan)
        planned.insert(entry.work_date);

    ScheduleCounts counts;
    // With entries stored on the 1st, 2nd and 3rd and a plan for the 2nd, 3rd and 4th, the 1st is
    // deleted, the 2nd and 3rd are updated and the 4th is inserted: created 1, updated 2, removed
    // 1.
    for (const std::string& date : existing) {
        if (planned.count(date))
            continue;
        db.exec("DELETE FROM work_entries WHERE contract_id = ? AND work_date = ?", { contract_id, date });
        ++counts.removed;
    }
    for (const auto& entry : plan) {
        if (existing.count(entry.work_date)) {
            // The owner's holiday flag and memo stay; only what the terms decide is replaced.
            db.exec("UPDATE work_entries SET store_id = ?, worker_id = ?, start_time = ?, end_time = ?, "
                    "break_minutes = ? WHERE contract_id = ? AND work_date = ?",
                { entry.store_id, entry.worker_id, entry.start_time, entry.end_time, entry.break_minutes, contract_id,
                    entry.work_date });
            // Counts a planned day that already had an entry, even when the new values equal the
            // old ones.
            ++counts.updated;
        } else {
            db.exec("INSERT INTO work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, "
                    "break_minutes, is_holiday, memo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, '')",
                { make_id("work"), contract_id, entry.store_id, entry.worker_id, entry.work_date, entry.start_time,
                    entry.end_time, entry.break_minutes });
            ++counts.created;
        }
    }
    return counts;
}

Json preview_work_entries_with_conn(store::Database& db, const Json& contract, const std::string& from_date,
    const std::string& to_date)
{
    TermsResolver resolver = contract_terms_resolver(db, contract);
    Date from = parse_date(from_date);
    Date to = parse_date(to_date);
    if (to < from)
        throw ValidationError("근무예정표 종료일은 시작일보다 빠를 수 없습니다.");

    // The map is sorted by date, so the removed days collected from it at the end come out in date
    // order.
    std::map<std::string, Json> existing;
    for (const Json& row : db.query("SELECT * FROM work_entries WHERE contract_id = ? AND work_date >= ? "
                                    "AND work_date <= ? ORDER BY work_date",
             { store::row_text(contract, "id"), from_date, to_date }))
        existing.emplace(store::row_text(row, "work_date"), row);

    auto shown = [](const Json& row) {
        return Json { { "work_date", row.value("work_date", Json("")) }, { "start_time", row.value("start_time", Json("")) },
            { "end_time", row.value("end_time", Json("")) }, { "break_minutes", row.value("break_minutes", Json(0)) },
            { "is_holiday", row.value("is_holiday", Json(0)) }, { "memo", row.value("memo", Json("")) } };
    };
    Json created = Json::array(), replaced = Json::array(), removed = Json::array(), overwritten = Json::array();
    std::set<std::string> planned;
    for (const PlannedEntry& entry : plan_work_entries(contract, resolver, from, to)) {
        planned.insert(entry.work_date);
        Json after = { { "work_date", entry.work_date }, { "start_time", entry.start_time },
            { "end_time", entry.end_time }, { "break_minutes", entry.break_minutes } };
        auto found = existing.find(entry.work_date);
        if (found == existing.end()) {
            created.push_back(after);
            continue;
        }
        const Json& row = found->second;
        // A day whose stored times or break are not what the terms give was changed by hand (or
        // made under older terms); generation puts the terms' values over it.
        bool differs = store::row_text(row, "start_time") != entry.start_time
            || store::row_text(row, "end_time") != entry.end_time
            || row.value("break_minutes", Json(0)) != Json(entry.break_minutes)
            || store::row_text(row, "store_id") != entry.store_id || store::row_text(row, "worker_id") != entry.worker_id;
        // Days whose values already agree are listed too, with handEdited false, so that the count
        // matches generation's updated count.
        replaced.push_back(Json { { "work_date", entry.work_date }, { "before", shown(row) }, { "after", after },
            { "handEdited", differs } });
        if (differs)
            overwritten.push_back(entry.work_date);
    }
    for (const auto& [date, row] : existing)
        if (!planned.count(date))
            removed.push_back(shown(row));
    // Filled by position: the order must stay that of the first three fields of ScheduleCounts,
    // with replaced days standing for updated.
    ScheduleCounts counts { static_cast<int64_t>(created.size()), static_cast<int64_t>(replaced.size()),
        static_cast<int64_t>(removed.size()) };
    return Json { { "created", created }, { "replaced", replaced }, { "removed", removed },
        { "handEdited", overwritten }, { "counts", counts_json(counts) } };
}

ScheduleCounts refresh_existing_schedule_from(store::Database& db, const std::string& contract_id,
    const std::string& effective_date)
{
    Json latest = db.scalar("SELECT MAX(work_date) FROM work_entries WHERE contract_id = ?", { contract_id });
    // MAX over no rows is NULL, which the type test catches. When the latest entry falls on the
    // effective date itself, that one day is still regenerated.
    if (!latest.is_string() || latest.get_ref<const std::string&>() < effective_date)
        return {};
    // The row is read here rather than handed in, so the caller must have stored its contract
    // change on this connection before calling.
    Json contract = db.query_one("SELECT * FROM contracts WHERE id = ?", { contract_id });
    if (contract.is_null())
        return {};
    ScheduleCounts counts = generate_work_entries_with_conn(db, contract, effective_date, latest.get<std::string>());
    counts.range_from = effective_date;
    counts.range_to = latest.get<std::string>();
    return counts;
}

ScheduleCounts generate_work_entries(const std::string& contract_id, const std::string& from_date,
    const std::string& to_date, const AfterGeneration& then)
{
    // Write access is taken before the contract is read, so no other writer can change the
    // contract or its entries between this read and the commit.
    store::Database db(store::Access::Write);
    Json contract = db.query_one("SELECT * FROM contracts WHERE id = ?", { contract_id });
    if (contract.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    check_generation_range(parse_date(from_date), parse_date(to_date));
    ScheduleCounts counts = generate_work_entries_with_conn(db, contract, from_date, to_date);
    // The default argument is an empty std::function, which would throw if called.
    if (then)
        then(db);
    db.commit();
    return counts;
}

}
