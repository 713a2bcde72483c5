// Where a contract document asks for the worker's signature. The document page marks the spots
// while it draws the template (public/js/contract_document.js); the server counts them the
// same way, so that a submission is checked against the document that was sent and not against
// the list the page happened to send.
//
// A spot is every "(인)" and "서명, 인)" in a line of a visible section, and a line that begins
// with "근무자:", "근로자:" or "참석자:" without such a mark. A mark whose line names the employer
// ("사용자" or "(갑)") after any worker word before it is the employer's, not the worker's.
// Placeholders ({...}) are skipped whole. Visible sections are those that are not attachable
// documents, and attachable ones only while the template includes them.
#pragma once

#include "common/json.h"

#include <cstddef>
#include <string>

namespace tolva {

size_t worker_signature_spot_count(const Json& contract_template);

// Whether the name typed at signing is the worker's, blanks around and between ignored
// ("박 민수" is 박민수; "박민" is not).
bool signer_name_matches(const std::string& typed, const std::string& worker_name);

}
