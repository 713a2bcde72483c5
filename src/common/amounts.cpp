// Range checks of payroll numbers; see amounts.h.
#include "common/amounts.h"

#include "common/errors.h"

#include <cmath>

namespace tolva {

// Range checks that hand the accepted value back, so a caller can validate and assign in one
// expression, and throw ValidationError otherwise. Both limits are inclusive. Deductions take two
// steps: checked_deduction reads one from the request, then check_deduction_within_gross compares
// the total once the gross pay is known.
int64_t checked_hourly_wage(int64_t wage, const std::string& label)
{
    if (wage < 1 || wage > MAX_HOURLY_WAGE)
        throw ValidationError(label + "은 1원 이상 1,000,000원 이하로 입력하세요.");
    return wage;
}

int64_t checked_break_minutes(int64_t minutes, const std::string& label)
{
    if (minutes < 0 || minutes > MAX_BREAK_MINUTES)
        throw ValidationError(label + "은 0분 이상 1,440분 이하로 입력하세요.");
    return minutes;
}

double checked_multiplier(double value, const std::string& label)
{
    // The negated comparison also refuses NaN.
    if (!(value >= MIN_MULTIPLIER && value <= MAX_MULTIPLIER))
        throw ValidationError(label + "은 1.0배 이상 3.0배 이하로 입력하세요.");
    return value;
}

int64_t checked_deduction(const Json& value)
{
    auto amount = json_whole_number(value, "공제액은 숫자로 입력하세요.").value_or(0);
    if (amount < 0 || amount > MAX_DEDUCTION)
        throw ValidationError("공제액은 0원 이상으로 입력하세요.");
    return amount;
}

void check_deduction_within_gross(int64_t deductions, int64_t gross_pay)
{
    // Equal amounts pass, leaving a net pay of zero.
    if (deductions > gross_pay)
        throw ValidationError("공제액은 총 지급액보다 클 수 없습니다.");
}

}
