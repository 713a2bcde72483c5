// The pay of one work entry under the contract terms in force on its day: paid, overtime and
// night minutes, and the regular pay and premiums they earn. Statements and payslips price
// every scheduled or actual entry with it; weekly holiday lines reuse the same item.
#pragma once

#include "common/json.h"

#include <cstdint>
#include <string>

namespace tolva::payroll {

// One priced line. Hours carry two decimals; amounts are whole won. `total_pay` is the sum
// of the four unrounded amounts rounded once, so it may differ by a won or two from the sum
// of the rounded ones; totals are built from `total_pay`.
struct PayDetailItem {
    std::string date;
    std::string store_id;
    std::string store_name;
    std::string worker_id;
    std::string worker_name;
    std::string start;
    std::string end;
    int64_t break_minutes = 0;
    int64_t hourly_wage = 0;
    std::string weekly_holiday_pay_day;
    std::string tax_method;
    double work_hours = 0;
    double overtime_hours = 0;
    double night_hours = 0;
    double holiday_hours = 0;
    int64_t regular_pay = 0;
    int64_t overtime_pay = 0;
    int64_t night_extra = 0;
    int64_t holiday_extra = 0;
    int64_t weekly_holiday_pay = 0;
    int64_t total_pay = 0;
    std::string memo;

    // The exact minutes behind the hours, for callers that add them up (not serialised).
    int64_t paid_minutes = 0;
    int64_t overtime_minutes = 0;
    int64_t night_minutes = 0;
};

// Prices a work entry (a `work_entries` or `actual_work_entries` row joined with
// `store_name` and `worker_name`) under `terms` (a contract snapshot as the terms resolver
// gives it). A time that is not HH:MM is a ValidationError. The store's size and the
// contract's break rule play no part: only the entry's own break and the multipliers count.
PayDetailItem calculate_entry_pay(const Json& entry, const Json& terms);

// The item as stored in statements and payslips, keyed date, storeId, … totalPay, memo.
Json pay_detail_json(const PayDetailItem& item);

}
