// Severance rules; see severance.h.
#include "payroll/severance.h"

#include "common/errors.h"
#include "common/rounding.h"
#include "payroll/wage_statement.h"

#include <algorithm>
#include <cstdio>

namespace tolva::payroll {

namespace {

Date months_before(const Date& date, int months)
{
    int index = date.year * 12 + (date.month - 1) - months;
    Date result { index / 12, index % 12 + 1, 1 };
    result.day = std::min(date.day, days_in_month(result.year, result.month));
    return result;
}

std::string decimal_text(double value)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.2f", round_2(value));
    std::string text = buffer;
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

// "70,333.26원": won with thousands separated and up to two decimals.
std::string won_decimal_text(double value)
{
    int64_t whole = static_cast<int64_t>(value);
    std::string text = won_text(whole);
    std::string fraction = decimal_text(value - static_cast<double>(whole));
    if (fraction != "0" && fraction.size() > 1)
        text.insert(text.size() - std::string("원").size(), fraction.substr(1));
    return text;
}

}

Date one_year_completed_on(const Date& hire_date)
{
    Date anniversary { hire_date.year + 1, hire_date.month, hire_date.day };
    if (hire_date.month == 2 && hire_date.day == 29)
        anniversary = Date { hire_date.year + 1, 3, 1 };
    return add_days(anniversary, -1);
}

Date severance_due_date(const Date& retirement_date) { return add_days(retirement_date, 14); }

SeveranceEstimate estimate_severance(const SeveranceInputs& in)
{
    if (in.last_day < in.hire_date)
        throw ValidationError("퇴직일이 입사일보다 빠릅니다.");
    const int64_t days = days_between(in.hire_date, in.last_day) + 1;
    if (static_cast<int64_t>(in.scheduled_minutes.size()) != days)
        throw ValidationError("근무일수를 계산할 수 없습니다.");

    SeveranceEstimate out;

    // Four-week stretches counted back from the last day. The days left over at the start of
    // the employment join the stretch after them, so a leftover weekend or two is weighed with
    // the weeks around it, not alone (a hire on a Saturday would otherwise lose its first days);
    // an employment shorter than four weeks is one stretch of its own length.
    auto weekly_minutes_of = [&](int64_t begin, int64_t end) {
        int64_t minutes = 0;
        for (int64_t i = begin; i < end; ++i)
            minutes += in.scheduled_minutes[static_cast<size_t>(i)];
        return static_cast<double>(minutes) * 7.0 / static_cast<double>(end - begin);
    };
    out.last_four_weeks_weekly_hours = round_2(weekly_minutes_of(std::max<int64_t>(0, days - 28), days) / 60.0);
    int64_t counted = 0;
    for (int64_t end = days; end > 0;) {
        int64_t begin = end - 28 < 28 ? 0 : end - 28;
        if (weekly_minutes_of(begin, end) + 1e-9 >= SEVERANCE_WEEKLY_MINUTES)
            counted += end - begin;
        end = begin;
    }
    out.service_days = counted;
    out.excluded_days = days - counted;
    const bool full_year = out.excluded_days == 0 ? !(in.last_day < one_year_completed_on(in.hire_date))
                                                  : counted >= 365;

    out.service_formula = format_date(in.hire_date) + " ~ " + format_date(in.last_day) + " = " + std::to_string(days) + "일";
    if (out.excluded_days > 0)
        out.service_formula += " − 주 15시간 미만 기간 " + std::to_string(out.excluded_days) + "일 = "
            + std::to_string(counted) + "일";
    out.hours_formula = "최근 4주 소정근로시간 합계 × 7 ÷ " + std::to_string(std::min<int64_t>(28, days))
        + "일 = 주 평균 " + decimal_text(out.last_four_weeks_weekly_hours) + "시간";

    // The average wage over the three months before the day after the last day of work.
    Date day_after = add_days(in.last_day, 1);
    out.period_first = std::max(months_before(day_after, 3), in.hire_date);
    out.period_last = in.last_day;
    out.period_days = days_between(out.period_first, out.period_last) + 1;
    for (const WageLine& line : in.wage_lines)
        if (!(line.date < out.period_first) && !(out.period_last < line.date))
            out.period_wages += line.amount;
    out.average_daily_wage = static_cast<double>(out.period_wages) / static_cast<double>(out.period_days);
    out.average_formula = won_text(out.period_wages) + "(" + format_date(out.period_first) + " ~ "
        + format_date(out.period_last) + " 임금) ÷ " + std::to_string(out.period_days) + "일 = "
        + won_decimal_text(out.average_daily_wage);

    // The ordinary wage of a day: the hourly wage × the scheduled hours of one day, a part-time
    // worker's being the weekly hours spread over the five days of a full-time week.
    double weekly_minutes = out.last_four_weeks_weekly_hours * 60.0;
    out.ordinary_daily_minutes = std::min(weekly_minutes / 5.0, 480.0);
    out.ordinary_daily_wage = static_cast<double>(in.hourly_wage) * out.ordinary_daily_minutes / 60.0;
    out.ordinary_wage_floor = out.ordinary_daily_wage > out.average_daily_wage;
    out.applied_daily_wage = out.ordinary_wage_floor ? out.ordinary_daily_wage : out.average_daily_wage;
    out.ordinary_formula = "통상임금 " + won_text(in.hourly_wage) + " × 1일 소정근로 "
        + decimal_text(out.ordinary_daily_minutes / 60.0) + "시간 = " + won_decimal_text(out.ordinary_daily_wage)
        + (out.ordinary_wage_floor ? " (평균임금보다 많아 통상임금 적용)" : " (평균임금 적용)");

    if (!full_year) {
        out.eligible = false;
        out.reason = out.excluded_days > 0 ? "주 15시간 이상 근무한 기간이 1년 미만입니다."
                                           : "계속근로기간이 1년 미만입니다.";
    } else {
        out.eligible = true;
        out.reason = "계속근로기간 1년 이상, 주 15시간 이상 근무";
        out.estimate = round_won(out.applied_daily_wage * 30.0 * static_cast<double>(counted) / 365.0);
    }
    out.estimate_formula = "1일 평균임금 " + won_decimal_text(out.applied_daily_wage) + " × 30일 × "
        + std::to_string(counted) + "일 ÷ 365 = " + (out.eligible ? won_text(out.estimate) : "지급 대상 아님");
    return out;
}

}
