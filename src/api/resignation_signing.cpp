// The token endpoints of the resignation acceptance page; see resignation.h. The acceptance
// keeps the connection's User-Agent (whole) and peer address as evidence.
#include "api/resignation.h"

#include "resignation/letters.h"

namespace tolva {

Reply api_retirement_signing_page(Call& call)
{
    return json_reply(200, resignation::retirement_signing_page(call.db, call.arg(0)));
}

Reply api_retirement_signing_submit(Call& call)
{
    SignerEvidence evidence { call.request.header("user-agent"), call.request.peer };
    SigningAnswer answer = resignation::accept_resignation(call.db, call.arg(0), call.body, evidence);
    return json_reply(answer.status, answer.body);
}

}
