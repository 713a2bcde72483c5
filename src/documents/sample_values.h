// Values that a template document once had written into its text for the record it was made
// for (the preview contract's worker and owner, the day the default was generated, the minimum
// wage of one year), turned back into the placeholders of the contract they stand for. Pure.
#pragma once

#include "common/json.h"

namespace tolva {

// The template with those written-in values of the built-in sections ("contract-final",
// "work-rules", "minor-education", "confirmation", "goods-agreement") replaced by placeholders:
// the signer lines ("근무자: …", "참석자: … (인)", "(성명 : … 서명, 인)") by {근로자명}, the
// instructor's name by {사용자명}, the closing date line by {계약일}, and the minimum-wage
// sentence by {최저임금연도} and {최저임금}. Lines of any other shape, sections with other ids
// and every other key stay as they are; applying it twice changes nothing more.
Json with_contract_placeholders(Json tmpl);

}
