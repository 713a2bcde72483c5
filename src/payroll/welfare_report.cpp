// The welfare report; see welfare_report.h.
#include "payroll/welfare_report.h"

#include "common/calendar.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/rounding.h"
#include "common/settings.h"
#include "payroll/confirmed_pay_memo.h"
#include "payroll/statements.h"
#include "payroll/weekly_holiday.h"
#include "records/contract_terms.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace tolva::payroll {

namespace {

// Checks bytes, not characters, so full-width digits fail. build_welfare_report runs it before
// anything else because counting_months and welfare_monthly_worker_counts pass the year to
// std::stoi without a check of their own.
bool four_digits(const std::string& text)
{
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Dates are compared as text, which gives calendar order only while they are all written
// YYYY-MM-DD. Both ends are inclusive and an empty end means the contract is still open.
bool in_force_on(const std::string& day, const std::string& start, const std::string& end)
{
    return start <= day && (end.empty() || end >= day);
}

// One worker's running totals over their daily contracts; DailyWork::section turns them into the
// final JSON row.
struct DailyRow {
    Json row;
    // A set, so two work lines on the same date count as one work day, and the dates come out in
    // ascending order.
    std::set<std::string> dates;
    double hours = 0;
    // Sums the pay of the confirmed work lines alone, while remuneration_total sums the whole
    // gross pay of the statements, so the two can differ.
    int64_t wage_total = 0;
    int64_t remuneration_total = 0;
    Json review = Json::array();
};

}

// The same list for every store, naming details such as managementNo, jobCode and
// insuranceAssessmentCategory that the report sends out as empty text.
Json welfare_missing_fields()
{
    return Json::array({ "사업장관리번호", "산재 업종·요율", "보험료 부과구분", "직종코드", "외국인 국적·체류자격(해당 시)" });
}

// A month counts once it has begun by the as-of date and shares at least one day with the
// contract. As of 2025-03-14, March counts (2025-03-01 is not later) and April does not; a
// contract from 2025-01-31 to 2025-03-01 counts for January, February and March.
bool welfare_month_counts(const std::string& month_first, const std::string& month_last, const std::string& as_of_date,
    const std::string& contract_start, const std::string& contract_end)
{
    return month_first <= as_of_date && contract_start <= month_last
        && (contract_end.empty() || contract_end >= month_first);
}

// Takes a headcount on the last day of each month, from contract dates alone and without regard to
// the as-of date, so later months of the year are counted too. A contract from 2025-03-10 to
// 2025-04-29 counts in March but not in April, whose last day is the 30th.
Json welfare_monthly_worker_counts(const Json& contracts, const std::string& year)
{
    Json rows = Json::array();
    for (int m = 1; m <= 12; ++m) {
        std::string last = format_date(parse_month(format_month(std::stoi(year), m)).last);
        // Sets of worker ids, so several contracts of one kind count a worker once; a worker
        // holding both kinds on that day is counted in both.
        std::set<std::string> daily, other;
        for (const Json& contract : contracts) {
            if (!in_force_on(last, store::row_text(contract, "start_date"), store::row_text(contract, "end_date")))
                continue;
            (store::row_text(contract, "employment_type") == EMPLOYMENT_DAILY ? daily : other)
                .insert(store::row_text(contract, "worker_id"));
        }
        rows.push_back(Json { { "month", m }, { "dailyWorkers", daily.size() }, { "otherWorkers", other.size() } });
    }
    return rows;
}

namespace {

// A contract of the report, with the worker columns of its row set apart.
struct ReportContract {
    Json row; // the contract's own columns, as the statements read them
    std::string id, start, end, worker_id, worker_name, resident_no, phone;
    bool daily = false;
};

// Keeps the order of the query, which decides the order of workers in the report and which
// contract fills a worker's descriptive fields.
std::vector<ReportContract> report_contracts(const Json& joined_rows)
{
    std::vector<ReportContract> contracts;
    contracts.reserve(joined_rows.size());
    for (const Json& joined : joined_rows) {
        ReportContract c;
        // The copy loses its worker columns below, so the name, number and phone must be read from
        // `joined`, not from c.row.
        c.row = joined;
        for (const char* key : { "worker_name", "worker_phone", "worker_resident_no", "worker_is_retired",
                 "worker_retired_date" })
            c.row.erase(key);
        c.id = store::row_text(c.row, "id");
        c.start = store::row_text(c.row, "start_date");
        c.end = store::row_text(c.row, "end_date");
        c.worker_id = store::row_text(c.row, "worker_id");
        c.daily = store::row_text(c.row, "employment_type") == EMPLOYMENT_DAILY;
        c.worker_name = store::row_text(joined, "worker_name");
        c.resident_no = store::row_text(joined, "worker_resident_no");
        c.phone = store::row_text(joined, "worker_phone");
        contracts.push_back(std::move(c));
    }
    return contracts;
}

// What every contract of one report is priced against.
struct ReportYear {
    store::Database& db;
    std::string year, month, as_of;
    // Must cover both the report year and the selected month, since `rows` is loaded once for this
    // span and any month asked for is cut from it.
    std::string first_month, last_month; // the span of rows a contract's statements read
    // Statements the caller already holds for the selected month, by contract id; may be null.
    const std::map<std::string, Json>* known_of_month;
    // By contract id. A contract without an entry is priced afresh and its figures are not kept.
    std::unordered_map<std::string, RowsDigest> digests;

    // The months of the year that count for a contract (see welfare_month_counts).
    std::vector<std::string> counting_months(const ReportContract& contract) const
    {
        std::vector<std::string> counting;
        for (int m = 1; m <= 12; ++m) {
            std::string name = format_month(std::stoi(year), m);
            auto [first, last] = payroll_month_bounds(name);
            if (welfare_month_counts(first, last, as_of, contract.start, contract.end))
                counting.push_back(name);
        }
        return counting;
    }
};

// The confirmed statements of one contract as of the report's date, each composed when first
// asked for from the contract's rows of the whole span, read once.
struct ContractStatements {
    // Both references are borrowed, so this object must not outlive the report frame or the
    // contract it was made for.
    const ReportYear& year;
    const ReportContract& contract;
    std::optional<ContractSpanRows> rows;
    std::map<std::string, Json> composed;

    const Json& of(const std::string& name)
    {
        // The returned reference stays valid while other months are added, because std::map does
        // not move its elements on insertion.
        auto found = composed.find(name);
        if (found != composed.end())
            return found->second;
        // A statement handed in by the caller is used only for the selected month and only when
        // its asOfDate equals this report's; one made as of another day could price different
        // days, so it is composed again.
        if (year.known_of_month && name == year.month) {
            auto known = year.known_of_month->find(contract.id);
            if (known != year.known_of_month->end() && known->second.value("asOfDate", "") == year.as_of)
                return known->second;
        }
        // Loading waits until a statement really has to be composed, so a contract answered from
        // kept figures or a known statement never reads its rows here.
        if (!rows)
            rows = load_contract_span_rows(year.db, contract.row, year.first_month, year.last_month);
        return composed[name]
            = compose_payroll_statement(month_inputs_from(*rows, name), STATEMENT_CONFIRMED, 0, year.as_of);
    }
};

// The confirmed gross pay of the contract's counting months added up: the figures kept from an
// earlier report while the contract's rows are unchanged, else priced and kept.
int64_t annual_confirmed_pay(const ReportYear& year, ContractStatements& statements)
{
    const std::vector<std::string> counting = year.counting_months(statements.contract);
    // The as-of date and the span are part of the key because the same contract gives other
    // figures on another day or over other months.
    const std::string key = statements.contract.id + "|" + year.as_of + "|" + year.first_month + "|" + year.last_month;
    auto digest = year.digests.find(statements.contract.id);
    int64_t annual = 0;
    if (digest != year.digests.end()) {
        if (std::optional<MonthPay> kept = kept_month_pay(key, digest->second)) {
            // The key names the span but not the report year: year 2024 with month 2025-12 and
            // year 2025 with month 2024-01 both span 2024-01 to 2025-12, yet count different
            // months. Kept figures are therefore used only if they hold every counting month.
            bool whole = true;
            for (const std::string& name : counting) {
                auto found = kept->find(name);
                whole = whole && found != kept->end();
                // Once a month is missing, `whole` stays false and nothing more is added, which
                // also keeps `found` from being read when it is the end iterator.
                annual += whole ? found->second : 0;
            }
            if (whole)
                return annual;
            // Drops the partial sum before all counting months are priced again below; otherwise
            // the months found would be added twice.
            annual = 0;
        }
    }
    MonthPay pay;
    for (const std::string& name : counting)
        annual += pay[name] = statements.of(name)["grossPay"].get<int64_t>();
    if (digest != year.digests.end())
        keep_month_pay(key, digest->second, std::move(pay));
    return annual;
}

// The daily workers' rows (근로내용 확인신고서): one per worker, from the confirmed work lines of
// the selected month of each of their daily contracts, in the order the workers first appear.
struct DailyWork {
    std::vector<DailyRow> rows;
    std::map<std::string, size_t> index; // worker → position in rows

    void add(const ReportContract& contract, const Json& statement)
    {
        // The pointers refer into `statement`, which outlives this call.
        std::vector<const Json*> work;
        for (const Json& item : statement["detail"])
            if (item.value("sourceType", "") == LINE_ACTUAL_CONFIRMED)
                work.push_back(&item);
        // A contract without confirmed work in the month creates no row, and its gross pay and
        // warnings stay out of this section.
        if (work.empty())
            return;
        // rows.size() is the position the new row will get, so a row must be appended exactly when
        // `created` is true or the index would point at the wrong worker.
        auto [position, created] = index.try_emplace(contract.worker_id, rows.size());
        if (created) {
            DailyRow fresh;
            // Filled from the worker's first contract with confirmed work; a later contract adds
            // to the totals but does not change the job shown.
            fresh.row = Json {
                { "workerId", contract.worker_id },
                { "name", contract.worker_name },
                { "residentNo", contract.resident_no },
                { "phone", contract.phone },
                { "job", store::row_text(contract.row, "job") },
                { "jobCode", "" },
                { "nationality", "" },
                { "stayStatus", "" },
            };
            rows.push_back(std::move(fresh));
        }
        // Taken after the push_back, which may move the vector's elements and would leave an
        // earlier reference dangling.
        DailyRow& row = rows[position->second];
        for (const Json* item : work) {
            // Two items on one date with 4.0 and 3.5 hours give one work day and 7.5 hours.
            row.dates.insert(item->value("date", ""));
            row.hours += item->value("workHours", 0.0);
            row.wage_total += item->value("totalPay", int64_t { 0 });
        }
        // Added once per contract, outside the item loop, because grossPay already covers the
        // whole statement.
        row.remuneration_total += statement["grossPay"].get<int64_t>();
        for (const Json& warning : statement["summary"]["warnings"])
            row.review.push_back(warning);
    }

    // The report's dailyWork section.
    Json section()
    {
        Json workers = Json::array();
        int64_t total = 0;
        for (DailyRow& row : rows) {
            // Moves the row's fields out, so section() can be called only once, after the last
            // add().
            Json out = std::move(row.row);
            Json dates = Json::array();
            for (const std::string& date : row.dates)
                dates.push_back(date);
            out["workDates"] = dates;
            out["workDays"] = row.dates.size();
            out["remunerationDays"] = row.dates.size();
            // Rounded after summing, so rounding differences of single items do not pile up.
            out["workHours"] = round_2(row.hours);
            out["wageTotal"] = row.wage_total;
            out["remunerationTotal"] = row.remuneration_total;
            out["paymentDate"] = "";
            // Both taxes are fixed zeros; no tax is worked out here.
            out["incomeTax"] = 0;
            out["localIncomeTax"] = 0;
            out["reviewRequired"] = row.review;
            total += row.remuneration_total;
            workers.push_back(std::move(out));
        }
        return Json {
            { "formName", "고용·산재보험 근로내용 확인신고서(일용근로자)" },
            { "formNumber", "별지 제22호의7서식" },
            { "officialFormUrl", settings().daily_work_form_url },
            { "workers", workers },
            { "total", total },
        };
    }
};

// The other workers' rows (보수총액신고서): one per worker with a year's confirmed pay or a
// contract that starts or ends in the year, their pay added up over their contracts.
struct Remuneration {
    Json workers = Json::array();
    std::map<std::string, size_t> index; // worker → position in workers
    int64_t total = 0;

    void add(const ReportContract& contract, int64_t annual)
    {
        // Uses the same index scheme as DailyWork::add: the stored position is that of the row
        // appended just below.
        auto [position, created] = index.try_emplace(contract.worker_id, workers.size());
        if (created) {
            // The acquired and transferred dates come from the first contract added for the
            // worker; later contracts only raise the amounts. An open-ended contract leaves the
            // transferred dates empty.
            workers.push_back(Json {
                { "workerId", contract.worker_id },
                { "name", contract.worker_name },
                { "residentNo", contract.resident_no },
                { "insuranceAssessmentCategory", "" },
                { "industrialAccidentAcquiredDate", contract.start },
                { "employmentAcquiredDate", contract.start },
                { "industrialAccidentTransferredDate", contract.end },
                { "employmentTransferredDate", contract.end },
                { "workerTypeCode", "" },
                { "industrialAccidentRemuneration", 0 },
                { "employmentRemuneration", 0 },
            });
        }
        Json& row = workers[position->second];
        // Both insurance figures receive the same annual pay, so they stay equal for each worker.
        row["industrialAccidentRemuneration"] = row["industrialAccidentRemuneration"].get<int64_t>() + annual;
        row["employmentRemuneration"] = row["employmentRemuneration"].get<int64_t>() + annual;
        total += annual;
    }
};

Json store_section(const Json& store_row)
{
    return Json {
        { "managementNo", "" },
        { "storeName", store::row_text(store_row, "store_name") },
        { "ownerName", store::row_text(store_row, "owner_name") },
        { "businessNo", store::row_text(store_row, "business_no") },
        { "address", store::row_text(store_row, "address") },
        { "phone", store::row_text(store_row, "phone") },
        { "fax", "" },
        { "industrialAccidentIndustry", store::row_text(store_row, "business_type") },
        { "industrialAccidentRate", "" },
    };
}

}

Json build_welfare_report(store::Database& db, const std::string& store_id, const std::string& year,
    const std::string& month, const std::map<std::string, Json>* known_of_month)
{
    if (!four_digits(year))
        throw ValidationError("신고 연도를 확인하세요.");
    // Throws on a malformed month, and must come before the month is compared as text to build the
    // span.
    auto [selected_first, selected_last] = payroll_month_bounds(month);
    Json store_row = db.query_one("SELECT * FROM stores WHERE id = ?", { store_id });
    if (store_row.is_null())
        throw ValidationError("매장을 찾을 수 없습니다.");

    // The LEFT JOIN keeps contracts whose worker row is absent. Sorting by start date within a
    // name makes a worker's earlier contracts come first.
    Json joined_rows = db.query("SELECT c.*, w.name AS worker_name, w.phone AS worker_phone, "
                                "w.resident_no AS worker_resident_no, w.is_retired AS worker_is_retired, "
                                "w.retired_date AS worker_retired_date FROM contracts c "
                                "LEFT JOIN workers w ON w.id = c.worker_id WHERE c.store_id = ? "
                                "ORDER BY w.name, c.start_date",
        { store_id });
    // The as-of date is yesterday in Korean time: on 2025-04-01 it is 2025-03-31, so April does
    // not count yet. The span widens to a selected month outside the year: year 2025 with month
    // 2024-12 gives 2024-12 to 2025-12.
    ReportYear frame { db, year, month, format_date(add_days(parse_date(clock::today_kst()), -1)),
        std::min(year + "-01", month), std::max(year + "-12", month), known_of_month, {} };
    // Filled in after the frame is built, because the days to digest follow from its first and
    // last month.
    frame.digests = store_span_digests(db, store_id, span_days(frame.first_month, frame.last_month));
    const std::string year_first = year + "-01-01";
    const std::string year_last = year + "-12-31";

    int64_t daily_total = 0;
    DailyWork daily_work;
    Remuneration remuneration;
    for (const ReportContract& contract : report_contracts(joined_rows)) {
        // Made anew for each contract, so the loaded rows of one contract are released before the
        // next is handled.
        ContractStatements statements { frame, contract, std::nullopt, {} };
        const int64_t annual = annual_confirmed_pay(frame, statements);
        if (contract.daily) {
            // Adds the pay of the year's counting months, whereas daily_work below takes the
            // selected month alone; the two totals therefore cover different periods.
            daily_total += annual;
            if (contract.start <= selected_last && (contract.end.empty() || contract.end >= selected_first))
                daily_work.add(contract, statements.of(month));
            // Keeps daily contracts out of the remuneration rows; their pay reaches that section
            // only through dailyWorkerRemunerationTotal.
            continue;
        }
        const bool starts_or_ends_in_year = (contract.start >= year_first && contract.start <= year_last)
            || (!contract.end.empty() && contract.end >= year_first && contract.end <= year_last);
        // A contract without pay is still listed if it starts or ends in the year. One running
        // open-ended since 2024-06-01 with no pay in 2025 is left out of the 2025 report.
        if (annual != 0 || starts_or_ends_in_year)
            remuneration.add(contract, annual);
    }

    return Json {
        { "generatedAt", clock::now_kst_iso() },
        { "asOfDate", frame.as_of },
        { "year", year },
        { "month", month },
        { "store", store_section(store_row) },
        { "remuneration",
            {
                { "formName", "고용·산재보험 보수총액신고서(근로자·예술인용)" },
                { "formNumber", "별지 제22호의4서식" },
                { "officialFormUrl", settings().remuneration_form_url },
                { "workers", remuneration.workers },
                { "dailyWorkerRemunerationTotal", daily_total },
                { "otherWorkerRemunerationTotal", remuneration.total },
                { "total", daily_total + remuneration.total },
                { "monthlyWorkerCounts", welfare_monthly_worker_counts(joined_rows, year) },
            } },
        { "dailyWork", daily_work.section() },
        { "missingFields", welfare_missing_fields() },
    };
}

// Keeps one snapshot per store, year and month, all three read from the report's top level, where
// an absent key is taken as empty text.
std::string save_welfare_report_snapshot(store::Database& db, const Json& report)
{
    std::string store_id = report.value("storeId", "");
    std::string year = report.value("year", "");
    std::string month = report.value("month", "");
    std::string stamp = now();
    // On a conflict the existing row keeps its id and created_at, and only the as-of date, the
    // report and updated_at are replaced.
    db.exec("INSERT INTO welfare_report_snapshots (id, store_id, report_year, report_month, as_of_date, report_json, "
            "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (store_id, report_year, report_month) "
            "DO UPDATE SET as_of_date = excluded.as_of_date, report_json = excluded.report_json, "
            "updated_at = excluded.updated_at",
        { make_id("welfare"), store_id, year, month, report.value("asOfDate", ""), dump_json(report), stamp, stamp });
    // The id has to be read back, because the one made for the insert is not used when a row
    // already existed.
    return db.scalar("SELECT id FROM welfare_report_snapshots WHERE store_id = ? AND report_year = ? AND report_month = ?",
        { store_id, year, month })
        .get<std::string>();
}

}
