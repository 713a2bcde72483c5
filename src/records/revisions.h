// Contract revisions: the numbered record of each change of a contract's terms (before and
// after, reason, effective date, readable change details), and the terms resolver that replays
// them to tell which terms were in force on a date.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva {

// A revision's confirmation by the worker (confirmation_status): pending until signed.
inline constexpr const char* REVISION_PENDING = "pending";
inline constexpr const char* REVISION_SIGNED = "signed";

// A contract field whose change makes a revision, with its Korean label and change flag.
struct RevisionField {
    std::string_view key;
    std::string_view label;
    std::string_view flag;
};

// The tracked fields in their fixed order; change details and flags follow this order.
inline constexpr RevisionField REVISION_FIELDS[] = {
    { "title", "계약명", "basic" },
    { "worker_id", "근로자", "worker" },
    { "store_id", "매장", "store" },
    { "start_date", "계약 시작일", "period" },
    { "end_date", "계약 종료일", "period" },
    { "workplace", "근무지", "workplace" },
    { "job", "업무내용", "job" },
    { "hourly_wage", "시급", "wage" },
    { "pay_type", "급여 지급방식", "pay" },
    { "pay_day_type", "급여 지급일", "pay" },
    { "pay_day_value", "사용자 지정 지급일", "pay" },
    { "weekly_holiday_pay_day", "주휴수당 지급요일", "pay" },
    { "employment_type", "근로형태", "employment" },
    { "tax_method", "세금 처리방식", "tax" },
    { "tax_family_count", "공제대상 가족 수", "tax" },
    { "tax_child_count", "8~20세 자녀 수", "tax" },
    { "tax_withholding_rate", "원천징수 비율", "tax" },
    { "break_type", "휴게방식", "break" },
    { "break_minutes", "휴게시간", "break" },
    { "overtime_multiplier", "연장근로 가산배율", "allowance" },
    { "night_multiplier", "야간근로 가산배율", "allowance" },
    { "holiday_multiplier", "휴일근로 가산배율", "allowance" },
    { "weekly_pattern", "요일별 근무시간", "work_time" },
    { "schedule_source", "근무시간 설정방식", "work_time" },
    { "shift_template_id", "기본 근무시간표", "work_time" },
};

inline constexpr size_t REVISION_FIELD_COUNT = std::size(REVISION_FIELDS);

// The keys of REVISION_FIELDS in the same order.
inline constexpr std::array<std::string_view, REVISION_FIELD_COUNT> REVISION_TERM_FIELDS = [] {
    std::array<std::string_view, REVISION_FIELD_COUNT> keys {};
    for (size_t i = 0; i < REVISION_FIELD_COUNT; ++i)
        keys[i] = REVISION_FIELDS[i].key;
    return keys;
}();

// Tracked field → its value in `current`, for each tracked field whose values differ
// (compared as JSON values; a missing field is null).
Json revision_raw_changes(const Json& previous, const Json& current);

// One {key, label, flag, before, after} object per differing tracked field, in table order;
// before and after are revision texts.
Json revision_change_details(const Json& before, const Json& after);

// The distinct flags of change details, in order of first occurrence.
Json revision_change_flags(const Json& change_details);

// The readable text of a field's value in a change record ("10,320원", "1.5배", "미지정", …).
std::string revision_value_text(std::string_view field, const Json& value);
// "월 09:00~18:00 (휴게 60분), 화 …", or "근무시간 없음".
std::string revision_weekly_pattern_text(const Json& value);

// Shows a worker or store change by the names of the two parties. `name` is the party's name,
// or nothing when no such worker or store exists (the identifier's own text is shown then).
std::string revision_party_text(const Json& identifier, const std::optional<std::string>& name);

// One highest-number-first item of GET /api/contracts/{id}/revisions from a stored row:
// JSON values in place of the JSON texts, change details recomputed when none are stored,
// `has_signature`, the signature image as `signatureDataUrl` only when signed, and never the
// signing token.
Json revision_list_item(const Json& revision_row);

// The changes of one revision, placed on its key date.
struct TermsChange {
    std::string key_date; // effective date, or the date of created_at when it has none
    int64_t revision_no = 0;
    Json values;          // only the fields this revision changed, with their new values
};

// The terms of one contract per date: the baseline (the contract before its first revision, or
// its current snapshot when it has no revision) with every change whose key date is on or
// before the date applied in key-date order, then revision-number order.
struct TermsResolver {
    Json baseline = Json::object();
    std::vector<TermsChange> changes; // in application order

    // `date` is YYYY-MM-DD, or text that begins with it. Gives a fresh copy.
    Json operator()(std::string_view date) const;
    // The same terms without copying them: a statement asks for every line's date, and the
    // terms only differ between days that lie under different changes. The reference stays
    // valid as long as this resolver or a copy of it lives; the resolver is not to be shared
    // between threads.
    const Json& on(std::string_view date) const;

private:
    struct Kept {
        std::vector<bool> applied; // which of `changes` apply
        std::unique_ptr<Json> terms;
    };
    mutable std::shared_ptr<std::vector<Kept>> m_kept;
};

// The resolver from a contract snapshot and that contract's revision rows (in any order).
// Revisions whose snapshots do not read as objects are skipped; an unreadable baseline falls
// back to the snapshot.
TermsResolver build_terms_resolver(const Json& contract_snapshot, const Json& revision_rows);

// What build_terms_resolver(snapshot, revision_rows)(date) reads for each of `keys`, null where
// the terms lack it. A list asks this of every contract it shows; building the whole terms
// copied each contract twice over for the two fields it reads.
std::vector<Json> terms_fields_on(const Json& contract_snapshot, const Json& revision_rows, std::string_view date,
    std::initializer_list<std::string_view> keys);

// Reads the contract's revisions once and builds its resolver.
TermsResolver contract_terms_resolver(store::Database& db, const Json& contract_row);

// Highest revision number of the contract plus 1.
int64_t next_contract_revision_no(store::Database& db, const std::string& contract_id);

// Records the change from `before` to `after` as a pending revision and gives its identifier;
// nothing when no tracked field changed (reason and date are then not needed). Refuses an
// empty reason and an effective date that is not a valid YYYY-MM-DD.
std::optional<std::string> save_contract_revision(store::Database& db, const std::string& contract_id,
    const Json& before, const Json& after, const std::string& change_reason = "",
    const std::string& effective_date = "");

// The contract's revisions as listed (revision_list_item), newest first.
Json list_contract_revisions(store::Database& db, const std::string& contract_id);

}
