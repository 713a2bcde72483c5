// JSON helpers shared by every subsystem.
#include "common/json.h"

#include "common/errors.h"
#include "common/text.h"

#include <cmath>
#include <limits>

namespace tolva {

std::string dump_json(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_text(const Json& object, const char* key, const std::string& fallback)
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw ValidationError(std::string("요청 항목 ") + key + "의 값은 문자열이어야 합니다.");
    return it->get<std::string>();
}

std::string json_string_or_empty(const Json& object, const char* key)
{
    if (!object.is_object())
        return "";
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

bool json_has(const Json& object, const char* key)
{
    if (!object.is_object())
        return false;
    auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

std::optional<int64_t> json_whole_number(const Json& value, const std::string& message)
{
    switch (value.type()) {
    case Json::value_t::null:
        return std::nullopt;
    case Json::value_t::number_integer:
        return value.get<int64_t>();
    case Json::value_t::number_unsigned:
        if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            throw ValidationError(message);
        return static_cast<int64_t>(value.get<uint64_t>());
    case Json::value_t::number_float: {
        double whole = std::trunc(value.get<double>());
        if (!std::isfinite(whole) || std::fabs(whole) >= 9.2e18)
            throw ValidationError(message);
        return static_cast<int64_t>(whole);
    }
    case Json::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        if (trim(text).empty())
            return std::nullopt;
        if (auto number = parse_whole_number(text))
            return number;
        throw ValidationError(message);
    }
    default:
        throw ValidationError(message);
    }
}

bool json_truthy(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return false;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<int64_t>() != 0;
    case Json::value_t::number_unsigned:
        return value.get<uint64_t>() != 0;
    case Json::value_t::number_float:
        return value.get<double>() != 0.0;
    case Json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
        return !value.empty();
    default:
        return true;
    }
}

}
