// The one JSON type of the program. Rows, request bodies and answers keep their key order,
// so answers list columns in the order the table defines them.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

using Json = nlohmann::ordered_json;

namespace tolva {

// Text of a JSON value as stored in text columns: compact, non-ASCII written as it is.
std::string dump_json(const Json& value);

// The text of a string member, or the fallback when the key is absent or null.
// A member of another JSON type is a ValidationError naming the key.
std::string json_text(const Json& object, const char* key, const std::string& fallback = "");

// The member when it is a text; '' for anything else (absent, null, a number, not an object).
// For reading documents that users and older releases wrote, where a wrong type is no failure.
std::string json_string_or_empty(const Json& object, const char* key);

// True when the object has the key with a non-null value.
bool json_has(const Json& object, const char* key);

// A whole number from a JSON value: a number (a fraction is cut off) or a text spelling a
// whole number. Null and blank text give nothing; anything else (booleans, numbers past the
// 64-bit range, other texts) is a ValidationError carrying `message`.
std::optional<int64_t> json_whole_number(const Json& value, const std::string& message);

// Python-like truthiness of a JSON value: null, false, 0, "" and empty containers are false.
bool json_truthy(const Json& value);

}
