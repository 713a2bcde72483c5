// The vocabularies of a labour contract's terms and their Korean wording, and the reading of a
// contract request body into column values. Everything here is pure: no database, no clock.
#pragma once

#include "common/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolva {

// How a contract's pay is taxed (tax_method).
inline constexpr const char* TAX_EARNED_INCOME = "earned_income";
inline constexpr const char* TAX_DAILY_WORKER = "daily_worker";
inline constexpr const char* TAX_BUSINESS_3_3 = "business_3_3";
inline constexpr const char* TAX_NONE = "none";
inline constexpr const char* TAX_CUSTOM = "custom";

// How often a contract is paid (pay_type); an empty one reads as monthly.
inline constexpr const char* PAY_DAILY = "daily";
inline constexpr const char* PAY_WEEKLY = "weekly";
inline constexpr const char* PAY_MONTHLY = "monthly";
// The pay-day type whose day the owner writes in (pay_day_value).
inline constexpr const char* PAY_DAY_CUSTOM = "custom";

// The kinds of employment (employment_type) that the pay rules tell apart.
inline constexpr const char* EMPLOYMENT_PART_TIME = "part_time";
inline constexpr const char* EMPLOYMENT_DAILY = "daily";

// Pay-day type that a pay type takes when none is chosen: "daily" → "same_day",
// "weekly" → "last_workday", anything else (monthly, empty, unknown) → "next_10".
std::string default_pay_day_type(std::string_view pay_type);

// Document wording of when pay is paid. An empty pay type reads as monthly, an empty pay-day
// type as the pay type's default; "custom" is spelt from the pay-day value for weekly and
// monthly pay; a type the pay type's table lacks reads "익월 10일".
std::string pay_day_label(std::string_view pay_type, std::string_view pay_day_type, std::string_view pay_day_value);

// Document wording; empty or unknown values read as the defaults ("단시간 근로자",
// "근로소득 간이세액표 적용").
std::string employment_type_label(std::string_view value);
std::string tax_method_label(std::string_view value);

// "월요일" … "일요일" for "mon" … "sun"; nothing for any other text.
std::optional<std::string> weekday_key_label(std::string_view key);

// Break rule code as stored: "hourly_10", the six "fixed_NN" codes, "custom_hourly_M"
// (M clamped to 0…59) and "custom_fixed_M" (0…1440) written without leading zeros;
// anything else becomes "hourly_10".
std::string normalize_break_type(std::string_view value);
// Label of a break rule code, used by documents and revision texts alike.
std::string break_type_label(std::string_view value);

// Document text of the working days of a weekly pattern ("월요일 09:00~18:00, 휴게 60분, …"),
// or "계약서에 별도 기재" when no day is enabled.
std::string contract_work_days(const Json& weekly_pattern);

// Revision text of a coded value of pay_type, pay_day_type, weekly_holiday_pay_day,
// employment_type, tax_method or schedule_source; nothing when the field has no vocabulary
// or the value is not in it.
std::optional<std::string> term_revision_text(std::string_view field, std::string_view value);

// The column values of a contract create or update body, in the column order of the table
// (store_id … shift_template_id; no id, no created_at). Texts are trimmed where the contract
// rules say so, numbers read and clamped, the pay-day type defaulted and the break type
// normalised; `weekly_pattern` is the JSON text of the pattern as given.
// A number that cannot be read is a ValidationError; a body without startDate, hourlyWage or
// weeklyPattern is a plain failure (an internal error for the frame), and so is a text key
// given as another JSON type.
Json normalize_contract_body(const Json& body);

}
