// The premiums a shop of five or more regular workers owes beyond the pay of each shift
// (근로기준법 제11조·제56조, 기간제 및 단시간근로자 보호 등에 관한 법률 제6조): minutes over 40
// hours in a week (Monday to Sunday) that no daily overtime or holiday premium already covers,
// and a part-time worker's minutes beyond the day's contracted hours up to eight hours. Each is
// paid as its own line carrying only the premium, (multiplier − 1) × the wage, since the
// shift's own line already pays those minutes once. A shop under five owes neither; nothing is
// added for it. Pure rules over priced pay detail items.
#pragma once

#include "common/json.h"
#include "records/revisions.h"

#include <string>

namespace tolva::payroll {

inline constexpr int64_t WEEKLY_OVERTIME_THRESHOLD_MINUTES = 2400;

inline constexpr const char* LOW_MULTIPLIER_WARNING = "5인 이상 사업장은 연장·야간·휴일근로에 50% 이상 가산해야 합니다.";

// The premium lines of the work items `items` (pay detail items of work, in any order, over
// whole weeks: a week's days outside the month count toward its 40 hours), priced under the
// terms `resolver` gives on each date. Lines are made only for dates from `first_day` to
// `last_day`: the minutes worked on a day past the 40th hour are paid in that day's month.
// Line keys as a work line's, with start "초과근로" (part-time) or "주40시간 초과" (weekly),
// workHours 0, overtimeHours the premium minutes / 60, overtimePay and totalPay the premium.
Json five_or_more_premium_lines(const Json& items, const TermsResolver& resolver, const std::string& first_day,
    const std::string& last_day);

// The warning of terms with a multiplier below 1.5 in a shop of five or more.
bool low_premium_multiplier(const Json& terms);

}
