// The one JSON type of the program. Rows, request bodies and answers keep their key order,
// so answers list columns in the order the table defines them.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

using Json = nlohmann::ordered_json;

namespace tolva {

// Text of a JSON value as stored in text columns: compact, non-ASCII written as it is.
std::string dump_json(const Json& value);

// Strict readings of one member of an object, behind the request readers below and the store's
// row readers (store/row_values.h). Nothing when the object is none, or the member is absent
// or null, or (for numbers) blank text. A member of another kind is an error, named by where
// it came from: a request field is the ValidationError "요청 항목 KEY의 값은 정수여야
// 합니다." (400); a stored value is a StoredValueError naming the key and the value (500).
//   whole number: a JSON number (a fraction cut off) or a text that spells one whole, in the
//                 64-bit range; a stored true or false reads 1 or 0.
//   real number:  a JSON number or a text that spells one whole.
//   text:         a JSON string; a stored value of another kind reads as its JSON text.
enum class ValueOrigin { Request, Stored };
std::optional<int64_t> read_whole_number(const Json& object, const char* key, ValueOrigin origin);
std::optional<double> read_real_number(const Json& object, const char* key, ValueOrigin origin);
std::optional<std::string> read_text(const Json& object, const char* key, ValueOrigin origin);

// The text of a string member, or the fallback when the key is absent or null.
// A member of another JSON type is a ValidationError naming the key.
std::string json_text(const Json& object, const char* key, const std::string& fallback = "");

// A whole-number member of a request (see read_whole_number), or nothing.
std::optional<int64_t> json_whole(const Json& object, const char* key);

// A list member of a request: the list, or an empty one when the key is absent or null. A
// member of another JSON type is a ValidationError naming the key.
Json json_list(const Json& object, const char* key);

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
