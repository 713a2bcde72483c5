// Shared compositions of the attendance and payroll endpoints; see recalculation.h.
#include "api/recalculation.h"

#include "attendance/results.h"
#include "common/calendar.h"
#include "common/clock.h"
#include "payroll/statements.h"
#include "payroll/weekly_holiday.h"

namespace tolva {

// Joins attendance with payroll: one function hands the attendance builder a callback that marks
// weekly holidays on its rows, the other has payroll recalculate month after month.
Json annotated_attendance_results(store::Database& db, const std::string& store_id, const std::string& month,
    const std::string& contract_id)
{
    return attendance::build_attendance_results(db, store_id, month, contract_id, [&](Json& rows) {
        payroll::annotate_weekly_holiday_attendance(db, rows, clock::today_kst());
    });
}

void recalculate_contract_months(store::Database& db, const std::string& contract_id, const std::string& from_date,
    const std::string& to_date)
{
    // Seven characters are the YYYY-MM part, so the day plays no role.
    MonthRange month = parse_month(from_date.substr(0, 7));
    const MonthRange last = parse_month(to_date.substr(0, 7));
    // From 2024-11-20 to 2025-01-05 this runs 2024-11, 2024-12 and 2025-01; an end month before
    // the start runs nothing.
    while (month.first <= last.first) {
        payroll::auto_calculate_contract_month(db, contract_id, format_month(month.year, month.month));
        month = month_of(add_days(month.last, 1));
    }
}

}
