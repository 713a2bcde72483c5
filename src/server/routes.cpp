// The route index. Lists stay in the index's order: a more specific route comes before a
// prefix route that would also take its path. Every endpoint runs inside the request's one
// transaction (call.db), committed when it returns, rolled back when it throws.
#include "server/routes.h"

#include "access/gates.h"
#include "api/auth.h"
#include "api/contract_documents.h"
#include "api/contracts.h"
#include "api/delete.h"
#include "api/desktop.h"
#include "api/developer_template.h"
#include "api/schedule.h"
#include "api/server_info.h"
#include "api/shift_templates.h"
#include "api/stores.h"
#include "api/summary.h"
#include "api/workers.h"
#include "common/errors.h"
#include "common/settings.h"
#include "common/text.h"

namespace tolva {

namespace {

// GET after due retirements. Public, token and logged-in routes first, then the owner gate.
const Route GET_ROUTES[] = {
    { "/api/auth/status", Gate::None, api_auth_status },
    { "/api/server-info", Gate::None, api_server_info },
    // -- owner only --
    { "/api/contract-template-default", Gate::Owner, api_get_contract_template_default },
    { "/api/contracts/{id}/document-upgrades", Gate::Owner, api_get_contract_document_upgrades },
    { "/api/contracts/{id}/template", Gate::Owner, api_get_contract_template },
    { "/api/summary", Gate::Owner, api_summary },
    { "/api/stores", Gate::Owner, api_list_stores },
    { "/api/shift-templates", Gate::Owner, api_list_shift_templates },
    { "/api/contracts/{id}/revisions", Gate::Owner, api_list_contract_revisions },
    { "/api/workers", Gate::Owner, api_list_workers },
    { "/api/workers/all", Gate::Owner, api_list_all_workers },
    { "/api/contracts", Gate::Owner, api_list_contracts },
    { "/api/work-entries", Gate::Owner, api_list_work_entries },
    { "/api/schedule-preview", Gate::Owner, api_preview_schedule },
};

// POST after the JSON body is read and due retirements ran.
const Route POST_ROUTES[] = {
    { "/api/auth/login", Gate::None, api_auth_login },
    // -- owner only --
    { "/api/auth/change-password", Gate::Owner, api_auth_change_password },
    { "/api/contract-template-default", Gate::Owner, api_save_contract_template_default },
    { "/api/contract-template-reset", Gate::Owner, api_reset_contract_template },
    { "/api/stores", Gate::Owner, api_create_store },
    { "/api/workers", Gate::Owner, api_create_worker },
    { "/api/worker-store-assignments", Gate::Owner, api_create_assignment },
    { "/api/shift-templates", Gate::Owner, api_create_shift_template },
    { "/api/contracts", Gate::Owner, api_create_contract },
    { "/api/generate-schedule", Gate::Owner, api_generate_schedule },
    { "/api/work-entries", Gate::Owner, api_save_work_entry },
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

bool is_local_request(const Request& request)
{
    const std::string& peer = request.peer;
    bool loopback = peer == "127.0.0.1" || peer == "::1" || peer == "::ffff:127.0.0.1";
    return loopback && request.headers.find("x-tolva-public-base") == request.headers.end();
}

bool is_developer_request(const Request& request) { return settings().developer_mode && is_local_request(request); }

Json read_json(const Request& request)
{
    std::string length_text = request.header("content-length");
    if (!length_text.empty()) {
        auto length = parse_whole_number(length_text);
        if (!length || *length < 0)
            throw ValidationError("요청 길이(Content-Length)가 올바르지 않습니다.");
        if (*length == 0)
            return Json::object();
    } else if (request.body.empty()) {
        return Json::object();
    }
    if (request.body.empty())
        return Json::object();
    if (!is_valid_utf8(request.body))
        throw ValidationError("요청 본문이 UTF-8 텍스트가 아닙니다.");
    try {
        return Json::parse(request.body);
    } catch (const Json::parse_error& error) {
        throw ValidationError(std::string("요청 본문이 올바른 JSON이 아닙니다: ") + error.what());
    }
}

namespace {

// Endpoints read their fields from an object; any other JSON value is an unexpected failure
// of the endpoint that reads it, so the gates and the 404 of an unmatched path answer first.
Reply run_endpoint(Endpoint endpoint, Call& call)
{
    if (!call.body.is_object())
        throw std::runtime_error("request body is not a JSON object");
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
        if (routes[i].gate == Gate::Login) {
            if (auto refusal = require_auth(call))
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

Reply handle_api_get(const Request& request)
{
    // Routes for this PC only, answered before the request's connection is opened.
    if (request.path == "/api/developer/contract-template")
        return is_developer_request(request) ? api_get_developer_contract_template(request) : not_found_reply();
    if (request.path == "/api/desktop-shortcuts/status")
        return is_local_request(request) ? api_desktop_shortcut_status() : error_reply(403, LOCAL_ONLY_MESSAGE);
    // Readers only take the shared lock; a GET that finds writing to do upgrades before it reads.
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
    Json body = read_json(request);
    return in_transaction(store::Access::Write, [&](store::Database& db) {
        Call call { request, db };
        call.body = std::move(body);
        return dispatch(POST_ROUTES, call);
    });
}

Reply handle_api_put(const Request& request)
{
    Json body = read_json(request);
    std::string resource, id;
    if (!split_resource_path(request.path, resource, id))
        return not_found_reply();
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
