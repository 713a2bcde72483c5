// Reading the fields of the schedule's request bodies and stored values: whole numbers that
// may arrive as JSON numbers or digit texts, and keys that a request must carry.
#pragma once

#include "common/json.h"

#include <cstdint>
#include <string>

namespace tolva::schedule {

// A whole number from a JSON value (json_whole_number); null and blank text give `fallback`.
int64_t whole_number_value(const Json& value, int64_t fallback, const std::string& message);
// The same for body[key]; an absent key gives `fallback`.
int64_t whole_number_field(const Json& body, const char* key, int64_t fallback, const std::string& message);

// The text of a key the request must carry; an absent one, or one of another JSON type than
// text (json_text), is a ValidationError naming the key.
std::string required_text(const Json& body, const char* key);

}
