// The worker's and the owner's resignation endpoints; see resignation.h.
#include "api/resignation.h"

#include "common/errors.h"
#include "common/qr_image.h"
#include "common/signing_links.h"
#include "resignation/letters.h"

namespace tolva {

namespace {

std::string worker_of(const Call& call) { return store::row_text(call.user, "worker_id"); }

}

Reply api_submit_worker_resignation(Call& call)
{
    SignerEvidence evidence { call.request.header("user-agent"), call.request.peer };
    return json_reply(201, resignation::submit_resignation(call.db, worker_of(call), call.body, evidence));
}

Reply api_list_worker_resignations(Call& call)
{
    return json_reply(200, resignation::worker_resignations(call.db, worker_of(call)));
}

Reply api_withdraw_worker_resignation(Call& call)
{
    resignation::withdraw_resignation(call.db, worker_of(call), call.arg(0));
    return json_reply(200, Json { { "ok", true } });
}

Reply api_worker_resignation(Call& call)
{
    Json letter = resignation::newest_worker_letter_row(call.db, call.arg(0));
    Json view = resignation::retirement_request_public(call.db, letter);
    // The link stays on the owner's screen while the letter waits, expired or not: the page
    // itself then tells the owner the link is too old.
    if (view["status"] == resignation::LETTER_OWNER_PENDING) {
        std::string url
            = signing_base_url(call.request) + "/retirement-sign.html?token=" + store::row_text(letter, "token");
        view["signingUrl"] = url;
        view["qrDataUrl"] = make_qr_data_url(url);
    }
    return json_reply(200, view);
}

Reply api_return_retirement_request(Call& call)
{
    resignation::return_resignation(call.db, call.arg(0), json_text(call.body, "note"));
    return json_reply(200, Json { { "ok", true }, { "status", resignation::LETTER_RETURNED } });
}

Reply api_owner_retirement_request(Call& call)
{
    throw ValidationError("자진퇴사는 근로자가 온라인 사직서를 먼저 제출해야 합니다.");
}

}
