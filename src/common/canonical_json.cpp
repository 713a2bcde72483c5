// Canonical JSON text; see canonical_json.h.
#include "common/canonical_json.h"

#include "common/crypto.h"

#include <algorithm>
#include <vector>

namespace tolva {

namespace {

// Writes a JSON value as one fixed text by recursion, appending to a single output string, so
// equal content gives equal text whatever order its keys were inserted in. canonical_json returns
// that text and content_hash takes its SHA-256. Any change to spacing, order or escaping here
// changes the hashes of existing content.
void write(const Json& value, std::string& out)
{
    switch (value.type()) {
    case Json::value_t::object: {
        // Sorts pointers rather than copies of keys and subtrees; they stay valid because value
        // isn't modified meanwhile.
        std::vector<std::pair<const std::string*, const Json*>> items;
        items.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            items.emplace_back(&it.key(), &it.value());
        // Byte order of UTF-8 text is code-point order.
        std::sort(items.begin(), items.end(), [](auto& a, auto& b) { return *a.first < *b.first; });
        out += '{';
        bool first = true;
        for (auto& [key, item] : items) {
            if (!first)
                out += ", ";
            first = false;
            // Wrapping the key in Json gives it the same escaping as string values; invalid UTF-8
            // is replaced instead of throwing.
            out += Json(*key).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ": ";
            write(*item, out);
        }
        out += '}';
        return;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (auto& item : value) {
            if (!first)
                out += ", ";
            first = false;
            write(item, out);
        }
        out += ']';
        return;
    }
    default:
        // nlohmann writes scalars as wanted: shortest round-trip floats with ".0", only
        // quote, backslash and control characters escaped (lowercase \u00xx).
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

}

// For example, {"b":1.0,"a":[true,null]} becomes {"a": [true, null], "b": 1.0}.
std::string canonical_json(const Json& value)
{
    std::string out;
    write(value, out);
    return out;
}

std::string content_hash(const Json& value) { return sha256_hex(canonical_json(value)); }

}
