// The owner's list of things to do; see todo.h.
//
// Each source below looks at one kind of unfinished paperwork and adds one entry per case:
//   kind    a stable name of the source (tests and the page's styling key on it)
//   title   what is to be done, in Korean, naming the worker or contract
//   detail  a short second line (dates, why it matters)
//   href    the main page's address where the owner does it
// A new kind of item is one more function in TODO_SOURCES.
#include "api/todo.h"

#include "common/calendar.h"
#include "common/clock.h"
#include "common/signing_links.h"
#include "attendance/actual_work.h"
#include "payroll/pay_warnings.h"
#include "resignation/letters.h"
#include "store/auto_backup.h"

#include <algorithm>
#include <chrono>

namespace tolva {

namespace {

struct TodoContext {
    store::Database& db;
    std::string store_id; // '' for every store
    std::string today;    // YYYY-MM-DD in Korea
    clock::TimePoint now;
};

using TodoSource = void (*)(const TodoContext&, Json& items);

std::string screen_href(const std::string& path, const std::string& store_id, const std::string& extra = "")
{
    std::string href = "#/" + path + "?store=" + store_id;
    if (!extra.empty())
        href += "&" + extra;
    return href;
}

void add_item(Json& items, const char* kind, std::string title, std::string detail, std::string href)
{
    items.push_back(Json { { "kind", kind }, { "title", std::move(title) }, { "detail", std::move(detail) },
        { "href", std::move(href) } });
}

// The start screen's way of writing a date on a card: 2026.03.05.
std::string card_date(const std::string& iso_date)
{
    auto date = try_parse_date(iso_date.substr(0, std::min<size_t>(10, iso_date.size())));
    if (!date)
        return iso_date;
    std::string text = format_date(*date);
    std::replace(text.begin(), text.end(), '-', '.');
    return text;
}

std::string contract_label(const Json& row)
{
    std::string title = store::row_text(row, "title");
    return store::row_text(row, "worker_name") + " · " + (title.empty() ? "근로계약" : title);
}

// Letters the owner has neither accepted nor returned.
void resignations_waiting(const TodoContext& context, Json& items)
{
    Json letters = context.db.query(
        "SELECT r.worker_id, r.retirement_date, r.expires_at, w.name AS worker_name FROM retirement_requests r "
        "JOIN workers w ON w.id = r.worker_id WHERE r.document_type = 'resignation' AND r.status = ? "
        "AND (? = '' OR r.store_id = ?) ORDER BY r.created_at ASC",
        { resignation::LETTER_OWNER_PENDING, context.store_id, context.store_id });
    for (const auto& letter : letters) {
        std::string detail = "퇴직 희망일 " + card_date(store::row_text(letter, "retirement_date"));
        if (signing_link_expired(store::row_text(letter, "expires_at"), context.now))
            detail += " · 수리 기한이 지나 반려만 할 수 있습니다";
        add_item(items, "resignation", store::row_text(letter, "worker_name") + " 사직서 수리 대기", detail,
            screen_href("workers", context.store_id, "resignation=" + store::row_text(letter, "worker_id")));
    }
}

// Last month's pay that reached no worker as a wage statement: a contract with work in the month
// (scheduled, recorded or priced) whose payslip is missing or was never issued.
void wage_statements_not_issued(const TodoContext& context, Json& items)
{
    Date first = month_of(parse_date(context.today)).first;
    MonthRange last_month = month_of(add_days(first, -1));
    std::string month = format_month(last_month.year, last_month.month);
    Json contracts = context.db.query(
        "SELECT c.id, c.title, w.name AS worker_name FROM contracts c JOIN workers w ON w.id = c.worker_id "
        "WHERE (? = '' OR c.store_id = ?) "
        "AND (EXISTS (SELECT 1 FROM work_entries e WHERE e.contract_id = c.id AND substr(e.work_date, 1, 7) = ?) "
        "  OR EXISTS (SELECT 1 FROM actual_work_entries a WHERE a.contract_id = c.id AND substr(a.work_date, 1, 7) = ? "
        "             AND a.approval_status <> ?) "
        "  OR EXISTS (SELECT 1 FROM payroll_statements p WHERE p.contract_id = c.id AND p.month = ? AND p.gross_pay > 0)) "
        "AND NOT EXISTS (SELECT 1 FROM payslips s WHERE s.contract_id = c.id AND s.month = ? AND s.issued_at <> '') "
        "ORDER BY w.name, c.start_date, c.created_at",
        { context.store_id, context.store_id, month, month, attendance::APPROVAL_EXCLUDED, month, month });
    for (const auto& contract : contracts) {
        add_item(items, "wage_statement",
            contract_label(contract) + " " + std::to_string(last_month.month) + "월 임금명세서 미교부",
            "임금을 줄 때 임금명세서를 함께 교부해야 합니다", screen_href("payslips", context.store_id, "month=" + month));
    }
}

// Contracts still running of 15 hours a week or more without a weekly holiday: their weekly
// holiday pay comes to nothing. The pay rule itself says which contracts warn.
void contracts_without_holiday_day(const TodoContext& context, Json& items)
{
    Json contracts = context.db.query(
        "SELECT c.id, c.title, c.weekly_holiday_pay_day, c.weekly_pattern, w.name AS worker_name "
        "FROM contracts c JOIN workers w ON w.id = c.worker_id "
        "WHERE (? = '' OR c.store_id = ?) AND COALESCE(c.weekly_holiday_pay_day, '') = '' "
        "AND (COALESCE(c.end_date, '') = '' OR c.end_date >= ?) ORDER BY w.name, c.start_date, c.created_at",
        { context.store_id, context.store_id, context.today });
    for (const auto& contract : contracts) {
        std::optional<std::string> warning = payroll::weekly_holiday_day_warning(contract);
        if (!warning)
            continue;
        add_item(items, "weekly_holiday_day", contract_label(contract) + " 주휴일 미지정", *warning,
            screen_href("contracts/" + store::row_text(contract, "id"), context.store_id));
    }
}

// No checked backup from the last seven days, or the last copy into the second folder failed.
void backup_missing(const TodoContext& context, Json& items)
{
    Json status = store::automatic_backup_status();
    const Json attempt = status["lastAttempt"];
    std::string failure = attempt.is_object() && !attempt.value("ok", true) ? attempt.value("message", "") : "";
    if (status.value("stale", true)) {
        std::string detail = status["lastGood"].is_object()
            ? "마지막 백업 " + card_date(status["lastGood"].value("madeAt", "")) + " · 설정에서 자동 백업을 확인하세요."
            : "아직 검사를 마친 백업이 없습니다. 설정에서 자동 백업을 확인하세요.";
        if (!failure.empty())
            detail = failure;
        add_item(items, "backup", "최근 7일 안에 만든 백업이 없습니다", detail, screen_href("settings", context.store_id));
    }
    if (status.value("secondFolderFailed", false)) {
        const Json copy = status["lastCopy"];
        add_item(items, "backup_copy", "두 번째 백업 폴더에 백업을 복사하지 못했습니다",
            copy.value("message", "") + " (" + card_date(copy.value("at", "")) + ")", screen_href("settings", context.store_id));
    }
}

const TodoSource TODO_SOURCES[] = {
    resignations_waiting,
    wage_statements_not_issued,
    contracts_without_holiday_day,
    backup_missing,
};

}

Reply api_owner_todo(Call& call)
{
    TodoContext context { call.db, call.query("storeId"), clock::today_kst(), clock::current() };
    Json items = Json::array();
    for (TodoSource source : TODO_SOURCES)
        source(context, items);
    return json_reply(200, Json { { "items", items } });
}

}
