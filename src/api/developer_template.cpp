// The developer template editor's endpoints; see developer_template.h.
#include "api/developer_template.h"

#include "documents/developer_template.h"
#include "store/db.h"

namespace tolva {

Reply api_get_developer_contract_template(const Request& request)
{
    // Read access is enough here; the save below opens its connection for writing.
    store::Database db(store::Access::Read);
    Json answer = developer_contract_template(db, request.query_value("source"));
    db.commit();
    return json_reply(200, answer);
}

Reply api_save_developer_contract_template(const Json& body)
{
    store::Database db(store::Access::Write);
    Json answer = save_developer_contract_template(db, body);
    // Reached only when the save returned: an exception from it skips both the commit and the 200
    // reply.
    db.commit();
    return json_reply(200, answer);
}

}
