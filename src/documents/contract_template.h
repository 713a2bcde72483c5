// The contract document template: an ordered list of titled sections whose bodies carry
// placeholders such as "{근로자명}" that the document pages fill from the contract map. This
// header holds the pure model: the built-in default, the normalisation every stored template
// passes through when it is read, and the contract map the pages are given. Nothing here reads
// the database or the clock; the date written into a generated default is passed in.
#pragma once

#include "common/json.h"

#include <array>
#include <string>

namespace tolva {

inline constexpr const char* DEFAULT_TEMPLATE_TITLE = "근로계약서";
inline constexpr const char* DEFAULT_TEMPLATE_SOURCE = "기본 근로계약서 표준 틀";

// Sections that are attachable documents: always given an includeOptions key, flagged or not.
inline constexpr std::array<const char*, 5> OPTIONAL_SECTION_IDS = {
    "minor-education", "confirmation", "goods-agreement", "business-breach-special", "cctv-consent"};

// Add-on documents of the built-in default that every template is offered once (with upgrades).
inline constexpr std::array<const char*, 2> BUILTIN_ADDON_IDS = {"business-breach-special", "cctv-consent"};

// The 36 keys of the contract map, in the order the pages receive them.
inline constexpr std::array<const char*, 36> CONTRACT_MAP_KEYS = {"title", "store_name", "business_no",
    "owner_name", "store_phone", "store_address", "business_type", "business_item", "worker_name",
    "worker_phone", "resident_no", "worker_address", "workplace", "job", "start_date", "end_date", "hourly_wage",
    "pay_type", "pay_day_type", "pay_day_value", "weekly_holiday_pay_day", "employment_type", "tax_method",
    "tax_family_count", "tax_child_count", "tax_withholding_rate", "break_type", "break_minutes",
    "weekly_pattern", "signatureSignedAt", "signatureSignerName", "signatureDataUrl", "signatureTargetData",
    "ownerSignatureSignedAt", "ownerSignatureSignerName", "ownerSignatureDataUrl"};

// The built-in default template, freshly built for a contract-like record (a contract detail or
// the preview contract). The closing sections carry values written in at generation: the
// record's `worker_name` and `owner_name`, and `generated_on` (YYYY-MM-DD, a KST date) as the
// signing date of "contract-final".
Json default_contract_template(const Json& contract, const std::string& generated_on);

// The form of the signing date in "contract-final": "2026 년 3 월 5 일".
std::string contract_final_date_text(const std::string& date);

struct NormalizeOptions {
    // Restore a missing "contract-final" and offer the built-in add-ons not yet offered.
    bool upgrade_defaults = false;
};

// Brings a template document into its invariant form (see the .cpp for the steps): a broken
// document becomes the built-in default; with upgrades, the closing section and the built-in
// add-ons are put back where they belong; `builtinAddonsMigrated` is sorted and unique;
// `includeOptions` holds exactly one true/false per optional section. Other keys pass through.
// `generated_on` dates any built-in section generated on the way.
Json normalize_contract_template(
    Json tmpl, const Json& contract, const std::string& generated_on, NormalizeOptions options = {});

// A shallow copy without the `contract` key; every path that stores a template uses it.
Json template_without_contract(const Json& tmpl);

// The contract map of a record: exactly CONTRACT_MAP_KEYS, each the record's value as it is,
// or empty text when the record lacks it.
Json contract_map(const Json& contract);

// A shallow copy with `contract` set to the contract map of `contract`.
Json attach_contract_to_template(const Json& tmpl, const Json& contract);

// True when the document is an object with an array `sections` whose elements are all objects;
// the owner's endpoints store nothing else.
bool is_template_document(const Json& tmpl);

// The section object with that id (the first one), or nullptr.
const Json* find_section(const Json& tmpl, const std::string& id);

// The preview contract from a store row and a worker row (either may be null: the fallback
// values are used), dated from `today` (YYYY-MM-DD) to today plus 364 days.
Json preview_contract_record(const Json& store, const Json& worker, const std::string& today);

}
