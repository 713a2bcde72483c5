// JSON helpers shared by every subsystem.
#include "common/json.h"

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
    return it->get<std::string>();
}

bool json_has(const Json& object, const char* key)
{
    if (!object.is_object())
        return false;
    auto it = object.find(key);
    return it != object.end() && !it->is_null();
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
