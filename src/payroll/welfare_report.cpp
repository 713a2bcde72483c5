// The welfare report; see welfare_report.h.
#include "payroll/welfare_report.h"

#include "common/calendar.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/rounding.h"
#include "common/settings.h"
#include "payroll/statements.h"
#include "payroll/weekly_holiday.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tolva::payroll {

namespace {

bool four_digits(const std::string& text)
{
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool in_force_on(const std::string& day, const std::string& start, const std::string& end)
{
    return start <= day && (end.empty() || end >= day);
}

struct DailyRow {
    Json row;
    std::set<std::string> dates;
    double hours = 0;
    int64_t wage_total = 0;
    int64_t remuneration_total = 0;
    Json review = Json::array();
};

}

Json welfare_missing_fields()
{
    return Json::array({ "사업장관리번호", "산재 업종·요율", "보험료 부과구분", "직종코드", "외국인 국적·체류자격(해당 시)" });
}

bool welfare_month_counts(const std::string& month_first, const std::string& month_last, const std::string& as_of_date,
    const std::string& contract_start, const std::string& contract_end)
{
    return month_first <= as_of_date && contract_start <= month_last
        && (contract_end.empty() || contract_end >= month_first);
}

Json welfare_monthly_worker_counts(const Json& contracts, const std::string& year)
{
    Json rows = Json::array();
    for (int m = 1; m <= 12; ++m) {
        std::string last = format_date(parse_month(format_month(std::stoi(year), m)).last);
        std::set<std::string> daily, other;
        for (const Json& contract : contracts) {
            if (!in_force_on(last, store::row_text(contract, "start_date"), store::row_text(contract, "end_date")))
                continue;
            (store::row_text(contract, "employment_type") == "daily" ? daily : other)
                .insert(store::row_text(contract, "worker_id"));
        }
        rows.push_back(Json { { "month", m }, { "dailyWorkers", daily.size() }, { "otherWorkers", other.size() } });
    }
    return rows;
}

Json build_welfare_report(store::Database& db, const std::string& store_id, const std::string& year,
    const std::string& month, const std::map<std::string, Json>* known_of_month)
{
    if (!four_digits(year))
        throw ValidationError("신고 연도를 확인하세요.");
    auto [selected_first, selected_last] = payroll_month_bounds(month);
    Json store_row = db.query_one("SELECT * FROM stores WHERE id = ?", { store_id });
    if (store_row.is_null())
        throw ValidationError("매장을 찾을 수 없습니다.");

    Json contracts = db.query("SELECT c.*, w.name AS worker_name, w.phone AS worker_phone, "
                              "w.resident_no AS worker_resident_no, w.is_retired AS worker_is_retired, "
                              "w.retired_date AS worker_retired_date FROM contracts c "
                              "LEFT JOIN workers w ON w.id = c.worker_id WHERE c.store_id = ? "
                              "ORDER BY w.name, c.start_date",
        { store_id });
    const std::string as_of = format_date(add_days(parse_date(clock::today_kst()), -1));
    const int year_number = std::stoi(year);
    const std::string year_first = year + "-01-01";
    const std::string year_last = year + "-12-31";
    const std::string first_month = std::min(year + "-01", month);
    const std::string last_month = std::max(year + "-12", month);

    int64_t daily_total = 0, other_total = 0;
    Json remuneration_workers = Json::array();
    std::map<std::string, size_t> remuneration_index; // worker → position in remuneration_workers
    std::vector<DailyRow> daily_rows;
    std::map<std::string, size_t> daily_index;

    for (const Json& joined : contracts) {
        Json contract = joined;
        for (const char* key : { "worker_name", "worker_phone", "worker_resident_no", "worker_is_retired",
                 "worker_retired_date" })
            contract.erase(key);
        const std::string start = store::row_text(contract, "start_date");
        const std::string end = store::row_text(contract, "end_date");
        const std::string worker_id = store::row_text(contract, "worker_id");
        const bool daily = store::row_text(contract, "employment_type") == "daily";

        // Which months need a confirmed statement: the counting months and, for daily
        // contracts, the selected month when it overlaps the contract.
        std::vector<std::string> counting;
        for (int m = 1; m <= 12; ++m) {
            std::string name = format_month(year_number, m);
            auto [first, last] = payroll_month_bounds(name);
            if (welfare_month_counts(first, last, as_of, start, end))
                counting.push_back(name);
        }
        const bool selected_overlaps = start <= selected_last && (end.empty() || end >= selected_first);
        std::optional<ContractSpanRows> rows;
        std::map<std::string, Json> statements;
        auto statement_of = [&](const std::string& name) -> const Json& {
            auto found = statements.find(name);
            if (found != statements.end())
                return found->second;
            if (known_of_month && name == month) {
                auto known = known_of_month->find(store::row_text(contract, "id"));
                if (known != known_of_month->end() && known->second.value("asOfDate", "") == as_of)
                    return known->second;
            }
            if (!rows)
                rows = load_contract_span_rows(db, contract, first_month, last_month);
            return statements[name] = compose_payroll_statement(month_inputs_from(*rows, name), "confirmed", 0, as_of);
        };
        int64_t annual = 0;
        for (const std::string& name : counting)
            annual += statement_of(name)["grossPay"].get<int64_t>();

        if (daily) {
            daily_total += annual;
            if (!selected_overlaps)
                continue;
            const Json& statement = statement_of(month);
            std::vector<const Json*> work;
            for (const Json& item : statement["detail"])
                if (item.value("sourceType", "") == "actual_confirmed")
                    work.push_back(&item);
            if (work.empty())
                continue;
            auto [position, created] = daily_index.try_emplace(worker_id, daily_rows.size());
            if (created) {
                DailyRow fresh;
                fresh.row = Json {
                    { "workerId", worker_id },
                    { "name", store::row_text(joined, "worker_name") },
                    { "residentNo", store::row_text(joined, "worker_resident_no") },
                    { "phone", store::row_text(joined, "worker_phone") },
                    { "job", store::row_text(contract, "job") },
                    { "jobCode", "" },
                    { "nationality", "" },
                    { "stayStatus", "" },
                };
                daily_rows.push_back(std::move(fresh));
            }
            DailyRow& row = daily_rows[position->second];
            for (const Json* item : work) {
                row.dates.insert(item->value("date", ""));
                row.hours += item->value("workHours", 0.0);
                row.wage_total += item->value("totalPay", int64_t { 0 });
            }
            row.remuneration_total += statement["grossPay"].get<int64_t>();
            for (const Json& warning : statement["summary"]["warnings"])
                row.review.push_back(warning);
            continue;
        }

        const bool starts_or_ends_in_year = (start >= year_first && start <= year_last)
            || (!end.empty() && end >= year_first && end <= year_last);
        if (annual == 0 && !starts_or_ends_in_year)
            continue;
        auto [position, created] = remuneration_index.try_emplace(worker_id, remuneration_workers.size());
        if (created) {
            remuneration_workers.push_back(Json {
                { "workerId", worker_id },
                { "name", store::row_text(joined, "worker_name") },
                { "residentNo", store::row_text(joined, "worker_resident_no") },
                { "insuranceAssessmentCategory", "" },
                { "industrialAccidentAcquiredDate", start },
                { "employmentAcquiredDate", start },
                { "industrialAccidentTransferredDate", end },
                { "employmentTransferredDate", end },
                { "workerTypeCode", "" },
                { "industrialAccidentRemuneration", 0 },
                { "employmentRemuneration", 0 },
            });
        }
        Json& row = remuneration_workers[position->second];
        row["industrialAccidentRemuneration"] = row["industrialAccidentRemuneration"].get<int64_t>() + annual;
        row["employmentRemuneration"] = row["employmentRemuneration"].get<int64_t>() + annual;
        other_total += annual;
    }

    Json daily_workers = Json::array();
    int64_t daily_work_total = 0;
    for (DailyRow& row : daily_rows) {
        Json out = std::move(row.row);
        Json dates = Json::array();
        for (const std::string& date : row.dates)
            dates.push_back(date);
        out["workDates"] = dates;
        out["workDays"] = row.dates.size();
        out["remunerationDays"] = row.dates.size();
        out["workHours"] = round_2(row.hours);
        out["wageTotal"] = row.wage_total;
        out["remunerationTotal"] = row.remuneration_total;
        out["paymentDate"] = "";
        out["incomeTax"] = 0;
        out["localIncomeTax"] = 0;
        out["reviewRequired"] = row.review;
        daily_work_total += row.remuneration_total;
        daily_workers.push_back(std::move(out));
    }

    return Json {
        { "generatedAt", clock::now_kst_iso() },
        { "asOfDate", as_of },
        { "year", year },
        { "month", month },
        { "store",
            {
                { "managementNo", "" },
                { "storeName", store::row_text(store_row, "store_name") },
                { "ownerName", store::row_text(store_row, "owner_name") },
                { "businessNo", store::row_text(store_row, "business_no") },
                { "address", store::row_text(store_row, "address") },
                { "phone", store::row_text(store_row, "phone") },
                { "fax", "" },
                { "industrialAccidentIndustry", store::row_text(store_row, "business_type") },
                { "industrialAccidentRate", "" },
            } },
        { "remuneration",
            {
                { "formName", "고용·산재보험 보수총액신고서(근로자·예술인용)" },
                { "formNumber", "별지 제22호의4서식" },
                { "officialFormUrl", settings().remuneration_form_url },
                { "workers", remuneration_workers },
                { "dailyWorkerRemunerationTotal", daily_total },
                { "otherWorkerRemunerationTotal", other_total },
                { "total", daily_total + other_total },
                { "monthlyWorkerCounts", welfare_monthly_worker_counts(contracts, year) },
            } },
        { "dailyWork",
            {
                { "formName", "고용·산재보험 근로내용 확인신고서(일용근로자)" },
                { "formNumber", "별지 제22호의7서식" },
                { "officialFormUrl", settings().daily_work_form_url },
                { "workers", daily_workers },
                { "total", daily_work_total },
            } },
        { "missingFields", welfare_missing_fields() },
    };
}

std::string save_welfare_report_snapshot(store::Database& db, const Json& report)
{
    std::string store_id = report.value("storeId", "");
    std::string year = report.value("year", "");
    std::string month = report.value("month", "");
    std::string stamp = now();
    db.exec("INSERT INTO welfare_report_snapshots (id, store_id, report_year, report_month, as_of_date, report_json, "
            "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (store_id, report_year, report_month) "
            "DO UPDATE SET as_of_date = excluded.as_of_date, report_json = excluded.report_json, "
            "updated_at = excluded.updated_at",
        { make_id("welfare"), store_id, year, month, report.value("asOfDate", ""), dump_json(report), stamp, stamp });
    return db.scalar("SELECT id FROM welfare_report_snapshots WHERE store_id = ? AND report_year = ? AND report_month = ?",
        { store_id, year, month })
        .get<std::string>();
}

}
