// Pricing of one work entry. The double operations run in a fixed order and are rounded only
// at the end, because stored statements must come out to the same won on every run.
#include "payroll/entry_pay.h"

#include "common/amounts.h"
#include "common/calendar.h"
#include "common/rounding.h"
#include "records/contract_terms.h"
#include "store/db.h"

#include <algorithm>

namespace tolva::payroll {

namespace {

constexpr int64_t kRegularMinuteLimit = 480; // eight hours per shift; no weekly rule

// A multiplier from the terms; an absent one takes the contract column's default.
double multiplier(const Json& terms, const char* key)
{
    return store::row_real(terms, key, 1.5);
}

}

PayDetailItem calculate_entry_pay(const Json& entry, const Json& terms)
{
    PayDetailItem item;
    item.date = store::row_text(entry, "work_date");
    item.store_id = store::row_text(entry, "store_id");
    item.store_name = store::row_text(entry, "store_name");
    item.worker_id = store::row_text(entry, "worker_id");
    item.worker_name = store::row_text(entry, "worker_name");
    item.start = store::row_text(entry, "start_time");
    item.end = store::row_text(entry, "end_time");
    item.memo = store::row_text(entry, "memo");
    // Rows written before breaks were range-checked may hold anything; a break outside a day
    // would turn into pay (a negative one) or overflow the subtraction below.
    item.break_minutes = std::clamp<int64_t>(store::row_int(entry, "break_minutes", 0), 0, MAX_BREAK_MINUTES);
    bool holiday = store::row_int(entry, "is_holiday", 0) == 1;

    item.hourly_wage = std::clamp<int64_t>(store::row_int(terms, "hourly_wage", 0), 0, MAX_HOURLY_WAGE);
    item.weekly_holiday_pay_day = store::row_text(terms, "weekly_holiday_pay_day");
    // Only an absent method reads as earned income; a stored empty one stays empty, so that
    // the deduction check can pass over it and fall back to the contract's own method.
    item.tax_method = store::row_text(terms, "tax_method", TAX_EARNED_INCOME);

    const int64_t span = minutes_between(item.start, item.end);
    const int64_t paid = std::max<int64_t>(0, span - item.break_minutes);
    const int64_t regular = std::min(paid, kRegularMinuteLimit);
    const int64_t overtime = paid - regular;
    // Night minutes are measured on the whole span; the break only caps them at the paid time.
    const int64_t night = std::min<int64_t>(paid, night_minutes_between(item.start, item.end));

    const double wage = static_cast<double>(item.hourly_wage);
    const double regular_pay = (static_cast<double>(regular) / 60.0) * wage;
    const double overtime_pay = ((static_cast<double>(overtime) / 60.0) * wage) * multiplier(terms, "overtime_multiplier");
    const double night_extra = ((static_cast<double>(night) / 60.0) * wage) * (multiplier(terms, "night_multiplier") - 1.0);
    const double holiday_extra = holiday
        ? ((static_cast<double>(paid) / 60.0) * wage) * (multiplier(terms, "holiday_multiplier") - 1.0)
        : 0.0;

    item.paid_minutes = paid;
    item.overtime_minutes = overtime;
    item.night_minutes = night;
    item.work_hours = round_2(static_cast<double>(paid) / 60.0);
    item.overtime_hours = round_2(static_cast<double>(overtime) / 60.0);
    item.night_hours = round_2(static_cast<double>(night) / 60.0);
    item.holiday_hours = holiday ? round_2(static_cast<double>(paid) / 60.0) : 0.0;
    item.regular_pay = round_won(regular_pay);
    item.overtime_pay = round_won(overtime_pay);
    item.night_extra = round_won(night_extra);
    item.holiday_extra = round_won(holiday_extra);
    item.weekly_holiday_pay = 0;
    item.total_pay = round_won(((regular_pay + overtime_pay) + night_extra) + holiday_extra);
    return item;
}

Json pay_detail_json(const PayDetailItem& item)
{
    Json json = Json::object();
    json["date"] = item.date;
    json["storeId"] = item.store_id;
    json["storeName"] = item.store_name;
    json["workerId"] = item.worker_id;
    json["workerName"] = item.worker_name;
    json["start"] = item.start;
    json["end"] = item.end;
    json["breakMinutes"] = item.break_minutes;
    json["hourlyWage"] = item.hourly_wage;
    json["weeklyHolidayPayDay"] = item.weekly_holiday_pay_day;
    json["taxMethod"] = item.tax_method;
    json["workHours"] = item.work_hours;
    json["overtimeHours"] = item.overtime_hours;
    json["nightHours"] = item.night_hours;
    json["holidayHours"] = item.holiday_hours;
    json["regularPay"] = item.regular_pay;
    json["overtimePay"] = item.overtime_pay;
    json["nightExtra"] = item.night_extra;
    json["holidayExtra"] = item.holiday_extra;
    json["weeklyHolidayPay"] = item.weekly_holiday_pay;
    json["totalPay"] = item.total_pay;
    json["memo"] = item.memo;
    return json;
}

}
