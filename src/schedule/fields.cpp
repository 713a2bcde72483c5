// Field readers of the schedule's bodies; see fields.h.
#include "schedule/fields.h"

#include "common/errors.h"
#include "common/text.h"

#include <stdexcept>

namespace tolva::schedule {

// Reads whole numbers and required texts from JSON bodies, leaving conversion to the shared JSON
// helpers. The reader by key passes a present value on to the reader by value, so absent, null and
// blank input share one fallback.
int64_t whole_number_value(const Json& value, int64_t fallback, const std::string& message)
{
    return json_whole_number(value, message).value_or(fallback);
}

int64_t whole_number_field(const Json& body, const char* key, int64_t fallback, const std::string& message)
{
    auto it = body.find(key);
    return it == body.end() ? fallback : whole_number_value(*it, fallback, message);
}

std::string required_text(const Json& body, const char* key)
{
    if (!json_has(body, key))
        throw ValidationError(std::string("필수 항목이 없습니다: ") + key);
    return json_text(body, key);
}

}
