// Severance from the stored records; see severance_records.h.
#include "payroll/severance_records.h"

#include "common/calendar.h"
#include "common/clock.h"
#include "common/errors.h"
#include "payroll/severance.h"
#include "payroll/statements.h"
#include "records/revisions.h"
#include "schedule/schedule.h"

#include <algorithm>

namespace tolva::payroll {

namespace {

// The hire date is the start of the first contract kept, and the end is the latest end reached by
// the run. Check that `contracts` is not empty before reading either one: an empty run means that
// no contract with a readable start date was found.
struct Employment {
    Json contracts = Json::array(); // the continuous run, by start date
    Date hire;
    std::string end; // '' while open
};

// The worker's contracts at the store, and the last run of them that follows on without a gap.
Employment continuous_employment(store::Database& db, const std::string& worker_id, const std::string& store_id)
{
    // The single pass below relies on this order: each contract is compared with the run gathered
    // so far. `created_at` and `id` settle the order of contracts starting on the same day.
    Json rows = db.query("SELECT * FROM contracts WHERE worker_id = ? AND store_id = ? ORDER BY start_date, created_at, id",
        { worker_id, store_id });
    Employment run;
    for (const Json& row : rows) {
        // A contract whose start date cannot be read is passed over. It neither joins the run nor
        // breaks it.
        auto start = try_parse_date(store::row_text(row, "start_date"));
        if (!start)
            continue;
        std::string end = store::row_text(row, "end_date");
        // A contract follows when it starts no later than the day after the run's end. With an end
        // of 2024-03-31, a start on 2024-04-01 continues the run and 2024-04-02 begins a new one.
        // Overlapping contracts follow too, and an open run takes in whatever starts later.
        bool follows = !run.contracts.empty()
            && (run.end.empty() || !(add_days(parse_date(run.end), 1) < *start));
        if (!follows) {
            // A gap throws away the run gathered so far, so what is returned is the last one, with
            // its own hire date.
            run = Employment {};
            run.hire = *start;
        }
        run.contracts.push_back(row);
        // The first contract sets the end; later ones can only push it back or open it. After an
        // end of 2024-12-31, a contract ending 2024-06-30 changes nothing, and an open run stays
        // open. Text comparison works because YYYY-MM-DD sorts by date.
        if (run.contracts.size() == 1 || (!run.end.empty() && (end.empty() || end > run.end)))
            run.end = end;
    }
    return run;
}

// Contracts with the same start date are decided by the latest `created_at`. The subquery in
// `severance_reminders` uses the same order, and the two must stay in step to choose the same
// store.
std::string latest_store_of(store::Database& db, const std::string& worker_id)
{
    return store::row_text(db.query_one("SELECT store_id FROM contracts WHERE worker_id = ? ORDER BY start_date DESC, "
                                        "created_at DESC LIMIT 1",
                               { worker_id }),
        "store_id");
}

// `severance_reminders` reads `eligible`, `estimate` and `lastFourWeeksWeeklyHours` back by these
// names, so renaming a key here means changing it there. `worker_severance` adds the worker, the
// dates and the payment afterwards.
Json estimate_json(const SeveranceEstimate& e)
{
    return Json {
        { "eligible", e.eligible },
        { "reason", e.reason },
        { "serviceDays", e.service_days },
        { "excludedDays", e.excluded_days },
        { "lastFourWeeksWeeklyHours", e.last_four_weeks_weekly_hours },
        { "periodFirst", format_date(e.period_first) },
        { "periodLast", format_date(e.period_last) },
        { "periodDays", e.period_days },
        { "periodWages", e.period_wages },
        { "averageDailyWage", e.average_daily_wage },
        { "ordinaryDailyWage", e.ordinary_daily_wage },
        { "ordinaryWageFloor", e.ordinary_wage_floor },
        { "appliedDailyWage", e.applied_daily_wage },
        { "estimate", e.estimate },
        { "formulas",
            { { "service", e.service_formula }, { "hours", e.hours_formula }, { "average", e.average_formula },
                { "ordinary", e.ordinary_formula }, { "estimate", e.estimate_formula } } },
    };
}

}

// Settles the last day first, then walks the contracts of the run to fill the scheduled minutes,
// the wage lines and the hourly wage, and hands them to `estimate_severance`. It writes nothing to
// the database.
Json worker_severance(store::Database& db, const std::string& worker_id, const std::string& store_id_in,
    const std::string& last_day_in, const std::string& today)
{
    Json worker = db.query_one("SELECT * FROM workers WHERE id = ?", { worker_id });
    if (worker.is_null())
        throw ValidationError("근로자를 찾을 수 없습니다.");
    std::string store_id = store_id_in.empty() ? latest_store_of(db, worker_id) : store_id_in;
    Employment run = continuous_employment(db, worker_id, store_id);
    if (run.contracts.empty())
        throw ValidationError("이 매장에서 이 근로자의 근로계약서를 찾을 수 없습니다.");

    bool assumed = false;
    Date last;
    // A day given by the caller wins even over the stored retirement date.
    if (!last_day_in.empty()) {
        auto given = try_parse_date(last_day_in);
        if (!given)
            throw ValidationError("퇴직일을 YYYY-MM-DD 형식으로 입력하세요.");
        last = *given;
    } else if (store::row_int(worker, "is_retired") == 1 && try_parse_date(store::row_text(worker, "retired_date"))) {
        last = parse_date(store::row_text(worker, "retired_date"));
    } else {
        // A retired worker whose retirement date cannot be read ends up here too. With today at
        // 2024-05-10, a run that ended on 2024-04-30 gives 2024-04-30, while one ending 2024-12-31
        // gives today.
        last = parse_date(today);
        if (!run.end.empty() && parse_date(run.end) < last)
            last = parse_date(run.end);
        assumed = true;
    }
    // This must come before the day count below: a last day before the hire date would make the
    // count zero or negative, and a negative one cast to `size_t` would ask for an enormous
    // vector.
    if (last < run.hire)
        throw ValidationError("퇴직일이 입사일보다 빠릅니다.");

    SeveranceInputs in;
    in.hire_date = run.hire;
    in.last_day = last;
    // Both ends count: hired on 2024-01-01 with a last day of 2024-01-31 is 31 days. Entry i of
    // `scheduled_minutes` is the day i days after the hire date, and days without work stay at 0.
    const int64_t days = days_between(run.hire, last) + 1;
    in.scheduled_minutes.assign(static_cast<size_t>(days), 0);
    Date first_of_period = add_days(last, -100); // the three months lie within this
    // Statements are kept by month, so whole months are read. A last day of 2024-06-15 less 100
    // days is 2024-03-07, which reads March to June; lines outside the period are passed on as
    // well.
    std::string first_month = format_month(first_of_period.year, first_of_period.month);
    std::string last_month = format_month(last.year, last.month);
    for (const Json& contract : run.contracts) {
        TermsResolver resolver = contract_terms_resolver(db, contract);
        // Starting no earlier than the hire date keeps the index below from going negative. The
        // start date is known to parse, since `continuous_employment` left out the contracts where
        // it did not.
        Date from = std::max(run.hire, parse_date(store::row_text(contract, "start_date")));
        if (last < from)
            continue;
        auto planned = schedule::plan_work_entries(contract, [&](std::string_view d) { return resolver(d); }, from, last);
        for (const auto& day : planned) {
            int minutes = minutes_between(day.start_time, day.end_time) - static_cast<int>(day.break_minutes);
            size_t index = static_cast<size_t>(days_between(run.hire, parse_date(day.work_date)));
            // Where contracts overlap, a day takes the longer schedule and not the sum: 240 and
            // 300 minutes give 300. A break longer than the shift counts as 0.
            if (index < in.scheduled_minutes.size())
                in.scheduled_minutes[index] = std::max(in.scheduled_minutes[index], std::max(minutes, 0));
        }
        std::string start = store::row_text(contract, "start_date");
        std::string end = store::row_text(contract, "end_date");
        // The wage comes from the contract in force on the last day, under the terms of that day.
        // If several cover it, the one latest in the run's order wins.
        if (start <= format_date(last) && (end.empty() || end >= format_date(last)))
            in.hourly_wage = store::row_int(resolver(format_date(last)), "hourly_wage");
        // Every line of the confirmed statements, whatever its kind: what was actually paid.
        for (const Json& statement : db.query("SELECT detail_json FROM payroll_statements WHERE contract_id = ? AND "
                                              "statement_type = ? AND month BETWEEN ? AND ?",
                 { store::row_text(contract, "id"), STATEMENT_CONFIRMED, first_month, last_month })) {
            // With exceptions turned off, text that is not JSON gives a discarded value, which is
            // not an array, so that statement is skipped.
            Json items = Json::parse(store::row_text(statement, "detail_json", "[]"), nullptr, false);
            if (!items.is_array())
                continue;
            for (const Json& item : items) {
                auto date = try_parse_date(store::row_text(item, "date"));
                auto pay = item.find("totalPay");
                // Lines without a readable date or a numeric total are left out. A fractional
                // amount loses its fraction: 1234.9 counts as 1234.
                if (date && pay != item.end() && pay->is_number())
                    in.wage_lines.push_back({ *date, pay->is_number_integer() ? pay->get<int64_t>()
                                                                               : static_cast<int64_t>(pay->get<double>()) });
            }
        }
    }
    // Reached when no contract covers the last day, as when the given day lies after the run's
    // end. The last contract's terms on that day then supply the wage.
    if (in.hourly_wage == 0)
        in.hourly_wage = store::row_int(contract_terms_resolver(db, run.contracts.back())(format_date(last)), "hourly_wage");

    SeveranceEstimate estimate = estimate_severance(in);
    Json answer = estimate_json(estimate);
    answer["workerId"] = worker_id;
    answer["workerName"] = worker["name"];
    answer["storeId"] = store_id;
    answer["hireDate"] = format_date(run.hire);
    answer["lastDay"] = format_date(last);
    answer["assumedLastDay"] = assumed;
    answer["hourlyWage"] = in.hourly_wage;
    answer["oneYearOn"] = format_date(one_year_completed_on(run.hire));
    // An assumed last day is no retirement, so there is no due date to show.
    answer["dueDate"] = assumed ? "" : format_date(severance_due_date(last));
    // The payment is looked up by the last day used here, while `mark_severance_paid` files it
    // under the worker's stored retirement date, so it is found when the two are the same.
    Json paid = db.query_one("SELECT paid_at FROM severance_payments WHERE worker_id = ? AND retirement_date = ?",
        { worker_id, format_date(last) });
    answer["paidAt"] = paid.is_null() ? "" : store::row_text(paid, "paid_at");
    answer["isEstimate"] = true;
    return answer;
}

void mark_severance_paid(store::Database& db, const std::string& worker_id)
{
    Json worker = db.query_one("SELECT is_retired, retired_date FROM workers WHERE id = ?", { worker_id });
    // The retired flag alone is not enough: the retirement date is part of the key of the payment
    // row.
    if (worker.is_null() || store::row_int(worker, "is_retired") != 1 || store::row_text(worker, "retired_date").empty())
        throw ValidationError("퇴직 처리된 근로자만 퇴직금 지급을 기록할 수 있습니다.");
    // A row already there for this retirement is left alone, so repeating the call keeps the first
    // `paid_at`.
    db.exec("INSERT OR IGNORE INTO severance_payments (worker_id, retirement_date, paid_at) VALUES (?, ?, ?)",
        { worker_id, store::row_text(worker, "retired_date"), now() });
}

Json severance_reminders(store::Database& db, const std::string& today)
{
    Json due = Json::array();
    Json anniversaries = Json::array();
    const Date day = parse_date(today);
    Json rows = db.query("SELECT w.id, w.name, w.is_retired, w.retired_date, "
                         "(SELECT c.store_id FROM contracts c WHERE c.worker_id = w.id ORDER BY c.start_date DESC, "
                         "c.created_at DESC LIMIT 1) AS store_id FROM workers w ORDER BY w.name, w.id");
    for (const Json& w : rows) {
        std::string store_id = store::row_text(w, "store_id");
        if (store_id.empty())
            continue;
        std::string worker_id = store::row_text(w, "id");
        std::string store_name = store::row_text(
            db.query_one("SELECT store_name FROM stores WHERE id = ?", { store_id }), "store_name");
        bool retired = store::row_int(w, "is_retired") == 1;
        if (retired) {
            // Without this check `worker_severance` would assume a last day and give an empty due
            // date, which compares as earlier than today and would show as overdue.
            if (!try_parse_date(store::row_text(w, "retired_date")))
                continue;
            Json s;
            try {
                s = worker_severance(db, worker_id, store_id, "", today);
            } catch (const ValidationError&) {
                continue; // nothing to estimate from: no reminder to show
            }
            if (!s["eligible"].get<bool>() || !s["paidAt"].get_ref<const std::string&>().empty())
                continue;
            // A due date equal to today is not yet overdue: due on 2024-03-15, it becomes so on
            // 2024-03-16.
            due.push_back({ { "workerId", worker_id }, { "workerName", w["name"] }, { "storeId", store_id },
                { "storeName", store_name }, { "retirementDate", s["lastDay"] }, { "dueDate", s["dueDate"] },
                { "overdue", s["dueDate"].get<std::string>() < today }, { "estimate", s["estimate"] } });
            continue;
        }
        Employment run = continuous_employment(db, worker_id, store_id);
        if (run.contracts.empty() || (!run.end.empty() && run.end < today))
            continue;
        Date completes = one_year_completed_on(run.hire);
        int64_t left = days_between(day, completes);
        // Both limits are included: on 2024-05-01 a year completed on 2024-05-31 is 30 days off
        // and shown, one on 2024-06-01 is not. Employment ending before the year is complete is
        // left out.
        if (left < 0 || left > 30 || (!run.end.empty() && run.end < format_date(completes)))
            continue;
        // Whether the year will bring severance depends on the hours: shown beside the date.
        Json weekly_hours = nullptr;
        try {
            // The run is known to reach today at this point, so the last day assumed for the hours
            // is today. A refusal leaves the hours null and the anniversary is still shown.
            weekly_hours = worker_severance(db, worker_id, store_id, "", today)["lastFourWeeksWeeklyHours"];
        } catch (const ValidationError&) {
        }
        anniversaries.push_back({ { "workerId", worker_id }, { "workerName", w["name"] }, { "storeId", store_id },
            { "storeName", store_name }, { "hireDate", format_date(run.hire) }, { "oneYearOn", format_date(completes) },
            { "daysLeft", left }, { "weeklyHours", weekly_hours } });
    }
    // The dates are YYYY-MM-DD text, so comparing them as strings puts the earliest first.
    std::sort(due.begin(), due.end(), [](const Json& a, const Json& b) { return a["dueDate"] < b["dueDate"]; });
    std::sort(anniversaries.begin(), anniversaries.end(),
        [](const Json& a, const Json& b) { return a["oneYearOn"] < b["oneYearOn"]; });
    return Json { { "severanceDue", due }, { "anniversaries", anniversaries } };
}

}
