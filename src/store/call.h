// One API call as an endpoint sees it: the request, the request's own database transaction,
// the path's {id} segments in order, the parsed JSON body and the account that passed the gate.
#pragma once

#include "common/http.h"
#include "store/db.h"

#include <string>
#include <vector>

namespace tolva {

struct Call {
    const Request& request;
    store::Database& db;
    std::vector<std::string> args; // captured {id} and {token} segments, or the prefix rest
    Json body = Json::object();
    Json user = nullptr; // public row of the logged-in account, when a gate checked it

    const std::string& arg(size_t i) const { return args.at(i); }
    std::string query(const std::string& key, const std::string& fallback = "") const
    {
        return request.query_value(key, fallback);
    }
};

using Endpoint = Reply (*)(Call&);

}
