// The route index. Lists stay in the index's order: a more specific route comes before a
// prefix route that would also take its path. Every endpoint runs inside the request's one
// transaction (call.db), committed when it returns, rolled back when it throws.
#include "server/routes.h"

#include "access/gates.h"
#include "api/actual_work.h"
#include "api/attendance.h"
#include "api/attendance_results.h"
#include "api/auth.h"
#include "api/backups.h"
#include "api/contract_documents.h"
#include "api/contracts.h"
#include "api/database.h"
#include "api/delete.h"
#include "api/my_documents.h"
#include "api/demo.h"
#include "api/payroll.h"
#include "api/payslips.h"
#include "api/resignation.h"
#include "api/desktop.h"
#include "api/developer_template.h"
#include "api/gateway.h"
#include "api/papers_bundle.h"
#include "api/labour_records.h"
#include "api/schedule.h"
#include "api/server_info.h"
#include "api/severance.h"
#include "api/shift_templates.h"
#include "api/signing.h"
#include "api/stores.h"
#include "api/summary.h"
#include "api/todo.h"
#include "api/workers.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "resignation/retirement.h"
#include "server/upgrade.h"

namespace tolva {

namespace {

// GET after due retirements. Public, token and logged-in routes first, then the owner gate.
const Route GET_ROUTES[] = {
    { "/api/auth/status", Gate::None, api_auth_status },
    { "/api/server-info", Gate::None, api_server_info },
    { "/api/store-owner-signing/{token}", Gate::None, api_store_owner_signing_page },
    { "/api/retirement-signing/{token}", Gate::None, api_retirement_signing_page },
    { "/api/revision-signing/{token}", Gate::None, api_revision_signing_page },
    { "/api/owner-signing/{token}", Gate::None, api_owner_signing_page },
    { "/api/signing/{token}/pdf", Gate::None, api_signing_pdf },
    { "/api/signing/*", Gate::None, api_signing_page },
    { "/api/worker-hours", Gate::Worker, api_worker_hours },
    { "/api/my-wage-statements", Gate::Worker, api_my_wage_statements },
    { "/api/my-contracts/{id}/pdf", Gate::Worker, api_my_contract_pdf },
    { "/api/my-contracts", Gate::Worker, api_my_contracts },
    { "/api/attendance/*", Gate::None, api_attendance_context },
    { "/api/counter-status", Gate::Login, api_counter_status },
    { "/api/counter-context", Gate::Login, api_counter_context },
    { "/api/worker-resignations", Gate::Worker, api_list_worker_resignations },
    // -- owner only --
    // The download sits before the public routes in the index, behind the owner gate; no route
    // before the gate takes its path, so the owner section gives it the same answers.
    { "/api/database/backup", Gate::Owner, api_database_backup },
    { "/api/database/backups", Gate::Owner, api_list_database_backups },
    { "/api/backup-settings", Gate::Owner, api_get_backup_settings },
    { "/api/remote-connector/status", Gate::Owner, api_remote_connector_status },
    { "/api/update/progress", Gate::Owner, api_update_progress },
    { "/api/contract-template-default", Gate::Owner, api_get_contract_template_default },
    { "/api/workers/{id}/resignation", Gate::Owner, api_worker_resignation },
    { "/api/workers/{id}/severance", Gate::Owner, api_worker_severance },
    { "/api/start-reminders", Gate::Owner, api_start_reminders },
    { "/api/workers/{id}/first-login", Gate::Owner, api_worker_first_login },
    { "/api/contracts/{id}/document-upgrades", Gate::Owner, api_get_contract_document_upgrades },
    { "/api/contracts/{id}/signature-requests", Gate::Owner, api_list_signature_requests },
    { "/api/contracts/{id}/template", Gate::Owner, api_get_contract_template },
    { "/api/summary", Gate::Owner, api_summary },
    { "/api/owner-todo", Gate::Owner, api_owner_todo },
    { "/api/stores", Gate::Owner, api_list_stores },
    { "/api/shift-templates", Gate::Owner, api_list_shift_templates },
    { "/api/contracts/{id}/revisions", Gate::Owner, api_list_contract_revisions },
    { "/api/workers", Gate::Owner, api_list_workers },
    { "/api/workers/all", Gate::Owner, api_list_all_workers },
    { "/api/contracts", Gate::Owner, api_list_contracts },
    { "/api/work-entries", Gate::Owner, api_list_work_entries },
    { "/api/schedule-preview", Gate::Owner, api_preview_schedule },
    { "/api/attendance-results", Gate::Owner, api_attendance_results },
    { "/api/attendance-logs", Gate::Owner, api_attendance_logs },
    { "/api/actual-work-entries", Gate::Owner, api_list_actual_work_entries },
    { "/api/payroll-statements", Gate::Owner, api_list_payroll_statements },
    { "/api/payslips/{id}/wage-statement", Gate::Owner, api_wage_statement },
    { "/api/payslips", Gate::Owner, api_list_payslips },
    { "/api/welfare-report", Gate::Owner, api_welfare_report },
    { "/api/worker-register", Gate::Owner, api_worker_register },
    { "/api/wage-ledger", Gate::Owner, api_wage_ledger },
    { "/api/inspection-bundles/{id}/download", Gate::Owner, api_inspection_bundle_download },
    { "/api/inspection-bundles/{id}", Gate::Owner, api_inspection_bundle_status },
};

// POST after the JSON body is read and due retirements ran.
const Route POST_ROUTES[] = {
    { "/api/auth/demo", Gate::None, api_demo_login },
    { "/api/auth/login", Gate::None, api_auth_login },
    { "/api/auth/logout", Gate::None, api_auth_logout },
    { "/api/demo/extend", Gate::None, api_demo_extend }, // demo mode first, then its own owner gate
    { "/api/store-owner-signing/{token}", Gate::None, api_store_owner_signing_submit },
    { "/api/retirement-signing/{token}", Gate::None, api_retirement_signing_submit },
    { "/api/revision-signing/{token}", Gate::None, api_revision_signing_submit },
    { "/api/owner-signing/{token}", Gate::None, api_owner_signing_submit },
    { "/api/signing/{token}/complete", Gate::None, api_signing_complete },
    { "/api/signing/{token}", Gate::None, api_signing_submit },
    { "/api/attendance/{token}/temporary", Gate::None, api_attendance_temporary_login },
    { "/api/attendance/{token}/device", Gate::None, api_attendance_register_device },
    { "/api/attendance/*", Gate::None, api_attendance_record },
    // -- after the login gate --
    { "/api/worker-resignations/{id}/withdraw", Gate::Worker, api_withdraw_worker_resignation },
    { "/api/worker-resignations", Gate::Worker, api_submit_worker_resignation },
    { "/api/counter-qr", Gate::Login, api_counter_qr },
    // Every account changes its own password; a worker's first one is guessable.
    { "/api/auth/change-password", Gate::Account, api_auth_change_password },
    // -- owner only --
    { "/api/workers/{id}/retirement-request", Gate::Owner, api_owner_retirement_request },
    { "/api/workers/{id}/severance-paid", Gate::Owner, api_mark_severance_paid },
    { "/api/inspection-bundles", Gate::Owner, api_start_inspection_bundle },
    { "/api/retirement-requests/{id}/return", Gate::Owner, api_return_retirement_request },
    { "/api/counter-attendance", Gate::Owner, api_counter_attendance },
    { "/api/workers/{id}/attendance-devices/reset", Gate::Owner, api_reset_attendance_devices },
    { "/api/attendance-qr", Gate::Owner, api_attendance_qr },
    { "/api/stores/{id}/owner-signature-request", Gate::Owner, api_create_store_owner_signature_request },
    { "/api/contract-revisions/{id}/signature-request", Gate::Owner, api_create_revision_signature_request },
    { "/api/contracts/{id}/document-upgrades", Gate::Owner, api_upgrade_contract_documents },
    { "/api/contracts/{id}/document-upgrades/signature-request", Gate::Owner, api_resend_document_upgrade_signature },
    { "/api/contracts/{id}/owner-signature-request", Gate::Owner, api_create_owner_signature_request },
    { "/api/contracts/{id}/signature-request", Gate::Owner, api_create_signature_request },
    { "/api/backup-settings", Gate::Owner, api_save_backup_settings },
    { "/api/backup-now", Gate::Owner, api_backup_now },
    { "/api/contract-template-default", Gate::Owner, api_save_contract_template_default },
    { "/api/contract-template-reset", Gate::Owner, api_reset_contract_template },
    { "/api/stores", Gate::Owner, api_create_store },
    { "/api/workers", Gate::Owner, api_create_worker },
    { "/api/worker-store-assignments", Gate::Owner, api_create_assignment },
    { "/api/shift-templates", Gate::Owner, api_create_shift_template },
    { "/api/contracts", Gate::Owner, api_create_contract },
    { "/api/generate-schedule", Gate::Owner, api_generate_schedule },
    { "/api/work-entries", Gate::Owner, api_save_work_entry },
    { "/api/actual-work-entries/sync", Gate::Owner, api_sync_actual_work_entries },
    { "/api/actual-work-entries", Gate::Owner, api_review_actual_work_entry },
    { "/api/weekly-holiday-decisions", Gate::Owner, api_weekly_holiday_decision },
    { "/api/payroll-statements/bulk", Gate::Owner, api_bulk_payroll_statements },
    { "/api/payroll-statements/auto", Gate::Owner, api_auto_payroll_month },
    { "/api/payroll-statements", Gate::Owner, api_save_payroll_statement },
    { "/api/payslips/{id}/issue", Gate::Owner, api_issue_payslip },
    { "/api/payslips", Gate::Owner, api_save_payslip },
};

// PUT /api/{resource}/{id}, owner only.
struct Resource {
    const char* name;
    Endpoint endpoint;
};
const Resource PUT_RESOURCES[] = {
    { "stores", api_update_store },
    { "workers", api_update_worker },
    { "shift-templates", api_update_shift_template },
    { "contracts", api_update_contract },
    { "contract-templates", api_put_contract_template },
};

bool segment_char_ok(char c) { return c != '/'; }

}

bool match_route(std::string_view pattern, std::string_view path, std::vector<std::string>& args)
{
    args.clear();
    size_t p = 0, s = 0;
    while (p < pattern.size()) {
        if (pattern[p] == '*' && p + 1 == pattern.size()) {
            std::string rest(path.substr(s));
            size_t begin = rest.find_first_not_of('/');
            size_t end = rest.find_last_not_of('/');
            args.push_back(begin == std::string::npos ? "" : rest.substr(begin, end - begin + 1));
            return true;
        }
        if (pattern[p] == '{') {
            size_t close = pattern.find('}', p);
            size_t start = s;
            while (s < path.size() && segment_char_ok(path[s]))
                ++s;
            if (s == start)
                return false;
            args.emplace_back(path.substr(start, s - start));
            p = close + 1;
            continue;
        }
        if (s >= path.size() || pattern[p] != path[s])
            return false;
        ++p;
        ++s;
    }
    return s == path.size();
}

bool is_developer_request(const Request& request) { return settings().developer_mode && is_local_request(request); }

namespace {

// The deepest nesting of arrays and objects in a JSON text, counted outside strings. The
// parser keeps one value per open bracket: a body of nothing but "[[[[" would cost far more
// memory than its length.
bool nests_deeper_than(const std::string& text, int limit)
{
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}

Json read_json(const Request& request)
{
    std::string length_text = request.header("content-length");
    if (!length_text.empty()) {
        auto length = parse_whole_number(length_text);
        if (!length || *length < 0)
            throw ValidationError(BAD_CONTENT_LENGTH_MESSAGE);
        if (*length == 0)
            return Json::object();
    } else if (request.body.empty()) {
        return Json::object();
    }
    if (request.body.empty())
        return Json::object();
    if (!is_valid_utf8(request.body))
        throw ValidationError("요청 본문이 UTF-8 텍스트가 아닙니다.");
    if (nests_deeper_than(request.body, MAX_JSON_DEPTH))
        throw ValidationError("요청 본문의 JSON이 너무 깊게 중첩되어 있습니다.");
    try {
        return Json::parse(request.body);
    } catch (const Json::parse_error& error) {
        // The parser's own text quotes what it read; the answer and the log say where only.
        throw ValidationError("요청 본문이 올바른 JSON이 아닙니다. (" + std::to_string(error.byte) + "번째 바이트 부근)");
    }
}

namespace {

// Endpoints read their fields from an object; another JSON value is refused here, after the
// gates and the 404 of an unmatched path have answered.
Reply run_endpoint(Endpoint endpoint, Call& call)
{
    if (!call.body.is_object())
        throw ValidationError(BODY_NOT_AN_OBJECT_MESSAGE);
    return endpoint(call);
}

// Runs a route list: routes before the first Owner route each apply their own gate when they
// match; then the owner gate closes off every remaining path, matched or not.
template<size_t N>
Reply dispatch(const Route (&routes)[N], Call& call)
{
    const std::string& path = call.request.path;
    size_t i = 0;
    for (; i < N && routes[i].gate != Gate::Owner; ++i) {
        if (!match_route(routes[i].pattern, path, call.args))
            continue;
        if (routes[i].gate == Gate::Login || routes[i].gate == Gate::Account) {
            if (auto refusal = require_auth(call, routes[i].gate == Gate::Account))
                return *refusal;
        } else if (routes[i].gate == Gate::Worker) {
            if (auto refusal = require_worker(call))
                return *refusal;
        }
        return run_endpoint(routes[i].endpoint, call);
    }
    if (auto refusal = require_owner(call))
        return *refusal;
    for (; i < N; ++i) {
        if (match_route(routes[i].pattern, path, call.args))
            return run_endpoint(routes[i].endpoint, call);
    }
    return not_found_reply();
}

// The path split at "/" after trimming slashes, when it is exactly api/{resource}/{id}.
bool split_resource_path(const std::string& path, std::string& resource, std::string& id)
{
    size_t begin = path.find_first_not_of('/');
    size_t end = path.find_last_not_of('/');
    if (begin == std::string::npos)
        return false;
    auto parts = split(std::string_view(path).substr(begin, end - begin + 1), '/');
    if (parts.size() != 3 || parts[0] != "api")
        return false;
    resource = parts[1];
    id = parts[2];
    return true;
}

// Commits after a normal return, gate refusals included; a throw leaves the transaction to be
// rolled back when `db` goes out of scope.
template<typename Body>
Reply in_transaction(store::Access access, Body body)
{
    store::Database db(access);
    Reply reply = body(db);
    db.commit();
    return reply;
}

}

size_t max_body_bytes(const Request& request)
{
    static const char* const SIGNING_SUBMISSIONS[] = { "/api/signing/{token}", "/api/owner-signing/{token}",
        "/api/store-owner-signing/{token}", "/api/revision-signing/{token}", "/api/retirement-signing/{token}" };
    if (request.method == "POST") {
        std::vector<std::string> args;
        for (const char* pattern : SIGNING_SUBMISSIONS) {
            if (match_route(pattern, request.path, args))
                return SIGNING_BODY_BYTES;
        }
    }
    return MAX_JSON_BODY_BYTES;
}

static std::optional<Reply> gate_refusal_before_body(const Request& request)
{
    const std::string& path = request.path;
    if (request.method == "POST") {
        // Routes for this PC only keep their own gate (and their own answer to everyone else).
        if (path == "/api/desktop-shortcuts/install")
            return is_local_request(request) ? std::nullopt : std::optional<Reply>(error_reply(403, LOCAL_ONLY_MESSAGE));
        if (path == "/api/developer/contract-template")
            return is_developer_request(request) ? std::nullopt : std::optional<Reply>(not_found_reply());
        std::vector<std::string> args;
        for (const Route& route : POST_ROUTES) {
            if (route.gate == Gate::Owner)
                break;
            if (!match_route(route.pattern, path, args))
                continue;
            if (route.gate == Gate::Login || route.gate == Gate::Account)
                return refuse_auth_by_session(request, route.gate == Gate::Account);
            if (route.gate == Gate::Worker)
                return refuse_worker_by_session(request);
            return std::nullopt;
        }
        return refuse_owner_by_session(request);
    }
    std::string resource, id;
    if (request.method == "PUT" && split_resource_path(path, resource, id))
        return refuse_owner_by_session(request);
    if (request.method == "DELETE" && split_resource_path(path, resource, id) && is_deletable_resource(resource))
        return refuse_owner_by_session(request);
    // Any other shape is answered 404 without a gate.
    return std::nullopt;
}

// Due retirements take effect in a transaction of their own, committed before the request's:
// a request that then fails or is refused must not roll a retirement back, or every later
// request would run (and log) it again while the worker stays active in the file. A failure
// here is logged and leaves the request to go on; the next request or the scheduler retries.
static void settle_due_retirements()
{
    try {
        in_transaction(store::Access::Read, [&](store::Database& db) {
            resignation::run_due_retirements(db);
            return Reply {};
        });
    } catch (const std::exception& error) {
        log_error_with_trace("Due retirements could not be processed before a request", error);
    }
}

// The POST endpoints that come in as readers and take the write turn themselves once they have
// done what needs no turn: a schedule save prices its month from a reader's view, a clock-in
// reads its alert switch (a file). Every other POST is a writer from the start. The route a
// path runs is the first one it matches, as in dispatch.
static bool takes_its_own_turn(const std::string& path)
{
    std::vector<std::string> args;
    for (const Route& route : POST_ROUTES) {
        if (match_route(route.pattern, path, args))
            return route.endpoint == api_save_work_entry || route.endpoint == api_attendance_record;
    }
    return false;
}

std::optional<Reply> refuse_before_body(const Request& request)
{
    auto refusal = gate_refusal_before_body(request);
    // A refused POST or PUT still lets due retirements take effect first, as when its body is read.
    if (refusal && request.method != "DELETE")
        settle_due_retirements();
    return refusal;
}

Reply handle_api_get(const Request& request)
{
    if (request.path == "/api/demo/status")
        return api_demo_status();
    // Routes for this PC only, answered before the request's connection is opened.
    if (request.path == "/api/developer/contract-template")
        return is_developer_request(request) ? api_get_developer_contract_template(request) : not_found_reply();
    if (request.path == "/api/desktop-shortcuts/status")
        return is_local_request(request) ? api_desktop_shortcut_status() : error_reply(403, LOCAL_ONLY_MESSAGE);
    // The manifest is fetched from the update host: the owner gate's transaction ends before.
    if (request.path == "/api/update/status")
        return api_update_status(request);
    // Readers only take the shared lock; a GET that finds writing to do upgrades before it reads.
    settle_due_retirements();
    return in_transaction(store::Access::Read, [&](store::Database& db) {
        Call call { request, db };
        return dispatch(GET_ROUTES, call);
    });
}

Reply handle_api_post(const Request& request)
{
    // Routes for this PC only: each checks its gate before the body is read and before any
    // connection is opened.
    if (request.path == "/api/desktop-shortcuts/install")
        return is_local_request(request) ? api_install_desktop_shortcuts() : error_reply(403, LOCAL_ONLY_MESSAGE);
    if (request.path == "/api/developer/contract-template")
        return is_developer_request(request) ? api_save_developer_contract_template(read_json(request))
                                             : not_found_reply();
    if (request.path == "/api/update/install")
        return is_local_request(request) ? api_update_install(request) : error_reply(403, UPDATE_LOCAL_ONLY_MESSAGE);
    Json body = read_json(request);
    // Before the login check: a refused request still lets due retirements take effect.
    settle_due_retirements();
    store::Access access = takes_its_own_turn(request.path) ? store::Access::Read : store::Access::Write;
    return in_transaction(access, [&](store::Database& db) {
        Call call { request, db };
        call.body = std::move(body);
        return dispatch(POST_ROUTES, call);
    });
}

Reply handle_database_restore(const Request& request, const BodyReader& body)
{
    if (request.path == RESTORE_PATH)
        return api_database_restore(request, body, upgrade_database);
    // The server library matched a decoded path that is not this one as received
    // ("/api/database%2Frestore"): an ordinary POST, with its body read as every other one.
    Request ordinary = request;
    bool complete = body([&](const char* data, size_t size) {
        ordinary.body.append(data, size);
        return true;
    });
    if (!complete)
        throw ValidationError("요청 본문을 끝까지 받지 못했습니다.");
    return handle_api_post(ordinary);
}

Reply handle_api_put(const Request& request)
{
    Json body = read_json(request);
    std::string resource, id;
    if (!split_resource_path(request.path, resource, id))
        return not_found_reply();
    settle_due_retirements();
    return in_transaction(store::Access::Write, [&](store::Database& db) {
        Call call { request, db };
        call.body = std::move(body);
        call.args = { id };
        if (auto refusal = require_owner(call))
            return *refusal;
        for (auto& entry : PUT_RESOURCES) {
            if (resource == entry.name)
                return run_endpoint(entry.endpoint, call);
        }
        return not_found_reply();
    });
}

Reply handle_api_delete(const Request& request)
{
    std::string resource, id;
    if (!split_resource_path(request.path, resource, id) || !is_deletable_resource(resource))
        return not_found_reply();
    return in_transaction(store::Access::Write, [&](store::Database& db) {
        Call call { request, db };
        call.args = { resource, id };
        if (auto refusal = require_owner(call))
            return *refusal;
        return api_delete_resource(call);
    });
}

}
