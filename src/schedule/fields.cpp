// Field readers of the schedule's bodies; see fields.h.
#include "schedule/fields.h"

#include "common/errors.h"
#include "common/text.h"

#include <cmath>
#include <stdexcept>

namespace tolva::schedule {

int64_t whole_number_value(const Json& value, int64_t fallback, const std::string& message)
{
    if (value.is_null())
        return fallback;
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (!std::isfinite(number) || std::fabs(number) > 9e15)
            throw ValidationError(message);
        return static_cast<int64_t>(number);
    }
    if (value.is_number())
        return value.get<int64_t>();
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (trim(text).empty())
            return fallback;
        if (auto number = parse_whole_number(text))
            return *number;
    }
    throw ValidationError(message);
}

int64_t whole_number_field(const Json& body, const char* key, int64_t fallback, const std::string& message)
{
    auto it = body.find(key);
    return it == body.end() ? fallback : whole_number_value(*it, fallback, message);
}

std::string required_text(const Json& body, const char* key)
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        throw std::runtime_error(std::string("missing required field '") + key + "'");
    return it->get<std::string>();
}

}
