// The deduction check shown beside stored pay: the deduction the contract's tax method implies
// for the pay items, against the deduction the owner entered.
#pragma once

#include "common/json.h"
#include "records/revisions.h"

#include <cstdint>

namespace tolva::payroll {

// `items` are pay detail items; `contract` carries tax_method, tax_family_count,
// tax_child_count and tax_withholding_rate. Gives taxMethod, label, formula,
// expectedDeduction (null when it must be checked by hand), actualDeduction, difference, status.
// The method is that of the latest dated item that names one; when none does (items stored
// with an empty method), that in force on the latest item's date under `resolver`, and only
// without a resolver the contract row's, which may already hold a later revision's method.
Json calculate_deduction_check(const Json& items, const Json& contract, int64_t deductions,
    const TermsResolver* resolver = nullptr);

}
