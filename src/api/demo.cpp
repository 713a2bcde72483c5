// The demo endpoints; see demo.h.
#include "api/demo.h"

#include "access/accounts.h"
#include "access/gates.h"
#include "access/sessions.h"
#include "common/errors.h"
#include "common/settings.h"
#include "store/demo.h"

namespace tolva {

Reply api_demo_status() { return json_reply(200, store::demo_status()); }

Reply api_demo_login(Call& call)
{
    if (!settings().demo_mode)
        return error_reply(404, "데모 전용 로그인입니다.");
    Json owner = call.db.query_one("SELECT * FROM users WHERE role = 'owner' ORDER BY created_at, rowid LIMIT 1");
    if (owner.is_null())
        throw ValidationError("데모 사장님 계정을 찾을 수 없습니다.");
    Json answer = Json::object();
    answer["token"] = create_session(call.db, owner);
    answer["user"] = public_user(owner);
    answer["defaultPasswordActive"] = false;
    return json_reply(200, answer);
}

Reply api_demo_extend(Call& call)
{
    if (!settings().demo_mode)
        return error_reply(404, "데모 모드에서만 사용할 수 있습니다.");
    if (auto refusal = require_owner(call))
        return *refusal;
    // A reset in progress holds the demo state while it waits for open transactions to end;
    // this one ends before it asks for that state.
    call.db.commit();
    return json_reply(200, store::extend_demo_reset_deadline());
}

}
