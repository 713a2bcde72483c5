// The deduction check; see deduction_check.h.
#include "payroll/deduction_check.h"

#include "common/rounding.h"
#include "records/contract_terms.h"
#include "store/db.h"

#include <algorithm>
#include <map>
#include <string>

namespace tolva::payroll {

namespace {

int64_t item_int(const Json& item, const char* key)
{
    auto it = item.find(key);
    if (it == item.end() || !it->is_number())
        return 0;
    return it->is_number_integer() ? it->get<int64_t>() : static_cast<int64_t>(it->get<double>());
}

}

// One pass adds up the gross and picks the tax method; the method then decides whether an expected
// deduction can be computed, and the status follows from comparing it with `deductions`.
Json calculate_deduction_check(const Json& items, const Json& contract, int64_t deductions,
    const TermsResolver* resolver)
{
    int64_t gross = 0;
    std::string method, method_date, latest_date;
    bool found = false;
    for (const Json& item : items) {
        gross += item_int(item, "totalPay");
        latest_date = std::max(latest_date, item.value("date", ""));
        std::string candidate = item.value("taxMethod", "");
        if (candidate.empty())
            continue;
        std::string date = item.value("date", "");
        // Dates compare as text, which is calendar order for YYYY-MM-DD. On equal dates the
        // greater method string wins, so the result does not depend on the order of the items.
        if (!found || date > method_date || (date == method_date && candidate > method)) {
            method = candidate;
            method_date = date;
            found = true;
        }
    }
    if (!found)
        method = resolver && !latest_date.empty() ? store::row_text((*resolver)(latest_date), "tax_method")
                                                  : store::row_text(contract, "tax_method");

    // Stays null for the methods that give no figure here, which turns the status to "manual"
    // below.
    Json expected = nullptr;
    std::string label, formula;
    if (method == TAX_NONE) {
        expected = 0;
        label = "세액공제 없음";
        formula = "공제액 0원";
    } else if (method == TAX_BUSINESS_3_3) {
        // The rate is applied to the whole gross and rounded once: 1,000,000 won gives 33,000.
        expected = round_won(static_cast<double>(gross) * 0.033);
        label = "사업소득 3.3% 원천징수";
        formula = "총 지급액 × 3.3%";
    } else if (method == TAX_DAILY_WORKER) {
        // The daily wage is the day's whole pay: a premium line (a shop of five or more) or a
        // second shift on the same date belongs to that day, not to a day of its own.
        std::map<std::string, int64_t> daily;
        for (const Json& item : items)
            if (item_int(item, "weeklyHolidayPay") == 0)
                daily[item.value("date", "")] += item_int(item, "totalPay");
        int64_t sum = 0;
        for (const auto& [date, pay] : daily) {
            // A day of 200,000 won has 50,000 taxable, an income tax of 1,350 and with the local
            // tenth 1,485. A day of 180,000 comes to 810, which is under 1,000 and so drops to 0.
            // Each day is rounded before it is added.
            double taxable = static_cast<double>(std::max<int64_t>(0, pay - 150000));
            double income_tax = (taxable * 0.06) * 0.45;
            if (income_tax < 1000)
                income_tax = 0;
            sum += round_won(income_tax + income_tax * 0.1);
        }
        expected = sum;
        label = "일용근로소득 원천징수";
        formula = "일별 (일급 - 150,000원) × 6% × 45% + 지방소득세 10%";
    } else if (method == TAX_CUSTOM) {
        label = "별도 합의에 따른 공제";
        formula = "합의서 또는 내부 기준으로 수동 확인";
    } else {
        // Earned income ends here, and so does any empty or unrecognised method. The family, child
        // and rate figures only fill the text; no amount is derived from them.
        label = "근로소득 간이세액표 적용";
        formula = "공제대상 가족 " + std::to_string(store::row_int(contract, "tax_family_count", 1)) + "명 · 8~20세 자녀 "
            + std::to_string(store::row_int(contract, "tax_child_count", 0)) + "명 · 간이세액표 "
            + std::to_string(store::row_int(contract, "tax_withholding_rate", 100)) + "% 기준 최종 확인";
    }
    // Positive when more was deducted than expected: 2,000 entered against 1,485 gives 515 and
    // "diff".
    Json difference = expected.is_null() ? Json() : Json(deductions - expected.get<int64_t>());
    std::string status = expected.is_null() ? "manual" : (deductions == expected.get<int64_t>() ? "ok" : "diff");
    return Json {
        { "taxMethod", method },
        { "label", label },
        { "formula", formula },
        { "expectedDeduction", expected },
        { "actualDeduction", deductions },
        { "difference", difference },
        { "status", status },
    };
}

}
