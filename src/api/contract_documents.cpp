// The owner's endpoints of contract documents; see contract_documents.h.
#include "api/contract_documents.h"

#include "common/clock.h"
#include "common/errors.h"
#include "documents/contract_detail.h"
#include "documents/contract_template.h"
#include "documents/template_store.h"

namespace tolva {

// Reads, saves and resets contract document templates, both the shared default and each contract's
// own. What a client receives is a template joined with contract data by
// attach_contract_to_template; for the default, preview data takes the contract's place. Handlers
// that load a contract's detail treat a null one as an unknown contract and refuse before going
// on.
Reply api_get_contract_template_default(Call& call)
{
    Json preview = contract_template_preview_data(call.db, call.query("storeId"));
    return json_reply(200, attach_contract_to_template(load_default_saved_template(call.db, preview), preview));
}

Reply api_save_contract_template_default(Call& call)
{
    Json tmpl = template_from_body(call.body, "계약서 기본틀 내용이 올바르지 않습니다.");
    store_global_default(call.db, tmpl);
    return json_reply(200, Json {{"ok", true}});
}

// Puts the current default in place of the contract's own template. An empty id skips the lookup
// and ends in the same refusal as an unknown one.
Reply api_reset_contract_template(Call& call)
{
    std::string contract_id = json_text(call.body, "contractId");
    Json detail = contract_id.empty() ? Json() : contract_detail(call.db, contract_id);
    if (detail.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    // Replaced whole: freeze stamps and upgrade history of the old template go with it.
    Json tmpl = template_without_contract(load_default_saved_template(call.db, detail));
    store_contract_template(call.db, contract_id, tmpl, now());
    // `detail` was read before the store and still carries the old template, so the answer is
    // built from `tmpl`.
    return json_reply(200, Json {{"template", attach_contract_to_template(tmpl, detail)}});
}

// A GET that may write: write access is taken before contract_detail runs, because that call does
// the freezing.
Reply api_get_contract_template(Call& call)
{
    call.db.upgrade_to_write(); // the first read of a contract's document freezes it
    Json detail = contract_detail(call.db, call.arg(0));
    if (detail.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    return json_reply(200, attach_contract_to_template(detail["template"], detail));
}

// Answers with the id alone; a client that wants the document joined with its contract data has to
// read it again.
Reply api_put_contract_template(Call& call)
{
    Json tmpl = template_from_body(call.body, "계약서 템플릿 내용이 올바르지 않습니다.");
    const std::string& contract_id = call.arg(0);
    store_contract_template(call.db, contract_id, tmpl, now());
    return json_reply(200, Json {{"id", contract_id}});
}

Reply api_get_contract_document_upgrades(Call& call)
{
    call.db.upgrade_to_write(); // reading the status freezes a contract that has no template yet
    Json detail = contract_detail(call.db, call.arg(0));
    if (detail.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    Json status = contract_document_upgrade_status(call.db, detail);
    // Added so that the status can be shown without a second request for the contract; a key
    // missing from the detail becomes an empty string.
    status["contractTitle"] = detail.value("title", Json(""));
    status["workerName"] = detail.value("worker_name", Json(""));
    status["storeName"] = detail.value("store_name", Json(""));
    return json_reply(200, status);
}

}
