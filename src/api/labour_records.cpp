// The register of workers and the wage ledger as pages and downloads; see labour_records.h.
#include "api/labour_records.h"

#include "attendance/records.h"
#include "common/calendar.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/settings.h"
#include "common/text.h"
#include "documents/contract_pdf.h"
#include "payroll/wage_ledger.h"
#include "resignation/worker_register.h"
#include "attendance/rules.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tolva {

namespace fs = std::filesystem;

namespace {

const char* const XLSX_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
const char* const CSV_TYPE = "text/csv; charset=utf-8";

// A request without the parameter gets json. The comparison is exact after trimming, so "XLSX" in
// capitals is refused, and callers may treat whatever is neither json nor csv as xlsx.
std::string format_of(const Call& call)
{
    std::string format = trim(call.query("format", "json"));
    if (format != "json" && format != "xlsx" && format != "csv")
        throw ValidationError("내려받을 형식을 확인하세요.");
    return format;
}

std::string store_of(const Call& call)
{
    std::string store_id = trim(call.query("storeId"));
    if (store_id.empty())
        throw ValidationError("매장을 선택하세요.");
    return store_id;
}

// Writes the workbook to a scratch file and reads it back: libxlsxwriter writes files only.
std::string xlsx_bytes(const std::vector<SheetTable>& sheets)
{
    fs::create_directories(settings().tmp_dir);
    // The random part keeps two downloads running at once from writing to, or deleting, each
    // other's file.
    fs::path scratch = settings().tmp_dir / (".sheet-" + random_hex(8) + ".xlsx");
    std::string bytes;
    try {
        write_xlsx(scratch, sheets);
        // The stream lives inside the try block, so it is closed before the file is removed below;
        // Windows would not delete a file that is still open.
        std::ifstream in(scratch, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    } catch (...) {
        // The error_code overload does not throw on a failed removal, so the caller gets the
        // original exception.
        std::error_code ignored;
        fs::remove(scratch, ignored);
        throw;
    }
    std::error_code ignored;
    fs::remove(scratch, ignored);
    return bytes;
}

}

// Lists the months from first to last, both included, and never returns an empty list: a reversed
// range throws, and equal ends give one month. Callers rely on this when they take the first
// sheet.
std::vector<std::string> month_range(const std::string& from, const std::string& to)
{
    MonthRange first = parse_month(from), last = parse_month(to);
    // Months become a running count from zero, so year ends need no special case: 2024-11 is 24298
    // and 2025-02 is 24301, which gives four months. Taking one off the month keeps December in
    // its own year: 24299 turns back into year 2024, month 12.
    int a = first.year * 12 + first.month - 1, b = last.year * 12 + last.month - 1;
    if (b < a)
        throw ValidationError("마지막 월은 첫 월보다 빠를 수 없습니다.");
    // Both ends count, so a difference of 35 is already 36 months and a difference of 36 would be
    // 37.
    if (b - a >= 36)
        throw ValidationError("한 번에 36개월까지 내려받을 수 있습니다.");
    std::vector<std::string> months;
    for (int m = a; m <= b; ++m)
        months.push_back(format_month(m / 12, m % 12 + 1));
    return months;
}

Reply file_download(std::string bytes, const std::string& content_type, const std::string& ascii_name,
    const std::string& name)
{
    Reply reply;
    reply.status = 200;
    reply.content_type = content_type;
    reply.body = std::move(bytes);
    // The plain filename is for clients that do not read filename*, which carries the real UTF-8
    // name percent-encoded. The plain one is put between the quotes unescaped, so it must be ASCII
    // without quotes.
    reply.headers.emplace_back("Content-Disposition",
        "attachment; filename=\"" + ascii_name + "\"; filename*=UTF-8''" + rfc5987_encode(name));
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

// Headers, widths and row cells match by position only: a column added to one of the three lists
// must be added at the same place in the others.
SheetTable worker_register_table(const Json& reg)
{
    SheetTable table;
    table.name = "근로자명부";
    table.headers = { "성명", "생년월일", "주소", "연락처", "종사 업무", "고용(입사)일", "근로계약기간", "퇴직일",
        "퇴직 사유", "이력" };
    table.column_widths = { 10, 12, 30, 15, 16, 12, 36, 12, 24, 24 };
    for (const Json& w : reg["workers"])
        table.rows.push_back({ w["name"], w["birthDate"], w["address"], w["phone"], w["job"], w["hireDate"],
            w["periodsText"], w["retirementDate"], w["retirementReason"], w["careerNote"] });
    return table;
}

// Lays out one month as eleven fixed columns, one column for each pay kind, then gross, deductions
// and net. With four pay kinds that makes 18 columns. The header, the worker rows and the total
// row walk payKinds in the same order, which keeps each amount under its label.
SheetTable wage_ledger_table(const Json& ledger)
{
    SheetTable table;
    table.name = ledger["month"].get<std::string>();
    table.headers = { "성명", "생년월일", "고용(입사)일", "종사 업무", "임금 계산기초", "시급", "근로일수", "근로시간",
        "연장근로시간", "야간근로시간", "휴일근로시간" };
    for (const Json& kind : ledger["payKinds"])
        table.headers.push_back(kind["label"]);
    for (const char* h : { "임금 총액", "공제액", "실지급액" })
        table.headers.push_back(h);
    // Widths are given for the eleven fixed columns only, as the number of pay kinds varies.
    table.column_widths = { 10, 12, 12, 14, 40, 10, 9, 9, 9, 9, 9 };
    for (const Json& r : ledger["rows"]) {
        std::vector<Json> row = { r["name"], r["birthDate"], r["hireDate"], r["job"], r["wageBasis"], r["hourlyWage"],
            r["workDays"], r["workHours"], r["overtimeHours"], r["nightHours"], r["holidayHours"] };
        for (const Json& kind : ledger["payKinds"])
            row.push_back(r["pays"][kind["key"].get<std::string>()]);
        row.push_back(r["grossPay"]);
        row.push_back(r["deductions"]);
        row.push_back(r["netPay"]);
        table.rows.push_back(std::move(row));
    }
    // The label and ten nulls fill the eleven fixed columns, so the sums start under the first pay
    // kind; a new fixed column needs one more null here.
    std::vector<Json> total = { "합계", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr };
    for (const Json& kind : ledger["payKinds"])
        total.push_back(ledger["totals"]["pays"][kind["key"].get<std::string>()]);
    total.push_back(ledger["totals"]["grossPay"]);
    total.push_back(ledger["totals"]["deductions"]);
    total.push_back(ledger["totals"]["netPay"]);
    table.rows.push_back(std::move(total));
    return table;
}

SheetTable attendance_month_table(store::Database& db, const std::string& store_id, const std::string& month)
{
    MonthRange range = parse_month(month);
    SheetTable table;
    table.name = month;
    table.headers = { "근무일", "성명", "구분", "기록 시각", "기록 방식", "사유", "메모" };
    // The month is chosen by work_date, not by the time of recording: a clock-out recorded after
    // midnight on the 1st stays with the previous month if its work_date does. BETWEEN includes
    // the first and last day, and the id settles the order of equal times.
    for (const Json& r : db.query("SELECT l.work_date, w.name, l.action, l.recorded_at, l.source, l.memo, l.reason_type "
                                  "FROM attendance_logs l JOIN workers w ON w.id = l.worker_id "
                                  "WHERE l.store_id = ? AND l.work_date BETWEEN ? AND ? ORDER BY l.recorded_at, l.id",
             { store_id, format_date(range.first), format_date(range.last) })) {
        // Whatever is not a clock-in is shown as a departure, and below, a source that is neither
        // of the two named ones is shown as the registered phone. A new action or source would
        // need its own case here.
        std::string action = store::row_text(r, "action") == attendance::CLOCK_IN ? "출근" : "퇴근";
        std::string source = store::row_text(r, "source");
        std::string how = source == attendance::CLOCK_SOURCE_OWNER_BACKUP ? "사장님 대리 기록"
            : source == attendance::CLOCK_SOURCE_TEMPORARY_LOGIN ? "1회 본인인증"
                                                                 : "등록 휴대폰";
        table.rows.push_back({ r["work_date"], r["name"], action, r["recorded_at"], how, r["reason_type"], r["memo"] });
    }
    return table;
}

Reply api_worker_register(Call& call)
{
    // Store and format are checked first, so a bad request fails before the register is built.
    std::string store_id = store_of(call);
    std::string format = format_of(call);
    Json reg = build_worker_register(call.db, store_id, clock::today_kst());
    if (format == "json")
        return json_reply(200, reg);
    std::string name = "근로자명부-" + reg["store"]["storeName"].get<std::string>();
    SheetTable table = worker_register_table(reg);
    if (format == "csv")
        return file_download(csv_text(table), CSV_TYPE, "worker-register.csv", name + ".csv");
    return file_download(xlsx_bytes({ table }), XLSX_TYPE, "worker-register.xlsx", name + ".xlsx");
}

Reply api_wage_ledger(Call& call)
{
    std::string store_id = store_of(call);
    std::string format = format_of(call);
    std::string month = trim(call.query("month"));
    // Without toMonth the range is the single month asked for.
    std::string to = trim(call.query("toMonth", month));
    std::vector<std::string> months = month_range(month, to);
    if (format == "json") {
        if (months.size() != 1)
            throw ValidationError("화면에서는 한 달씩 볼 수 있습니다.");
        return json_reply(200, payroll::build_wage_ledger(call.db, store_id, month));
    }
    std::vector<SheetTable> sheets;
    std::string store_name;
    // Builds one sheet per month, named after it. The store is the same throughout, so the name
    // kept from the last ledger serves the whole file.
    for (const std::string& m : months) {
        Json ledger = payroll::build_wage_ledger(call.db, store_id, m);
        store_name = ledger["store"]["storeName"].get<std::string>();
        sheets.push_back(wage_ledger_table(ledger));
    }
    std::string span = months.size() == 1 ? month : month + "~" + to;
    std::string name = "임금대장-" + store_name + "-" + span;
    // A CSV holds a single table, so a longer range is refused here, while the workbook below
    // takes a sheet for each month.
    if (format == "csv") {
        if (months.size() != 1)
            throw ValidationError("CSV는 한 달씩 내려받을 수 있습니다.");
        return file_download(csv_text(sheets[0]), CSV_TYPE, "wage-ledger.csv", name + ".csv");
    }
    return file_download(xlsx_bytes(sheets), XLSX_TYPE, "wage-ledger.xlsx", name + ".xlsx");
}

}
