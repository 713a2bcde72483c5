// JSON helpers shared by every subsystem.
#include "common/json.h"

#include "common/errors.h"
#include "common/text.h"

#include <cmath>
#include <limits>

namespace tolva {

// With the replace handler, invalid UTF-8 comes out as the replacement character; the library's
// default handler would throw instead, even while an error message is being built.
std::string dump_json(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// The order is tied to the two word tables in refuse, which are indexed by this value; a new kind
// needs an entry in both at the same position.
enum class Kind { Text, WholeNumber, RealNumber, List };

// What a strict reading found: a value, nothing, or a value of another kind.
template<typename T>
struct Reading {
    // Empty with `wrong` unset means there was nothing to read, which callers may replace by a
    // default; empty with `wrong` set makes taken() throw.
    std::optional<T> value;
    bool wrong = false;
};

template<typename T>
Reading<T> wrong_kind()
{
    return { std::nullopt, true };
}

// `booleans` lets true and false read as 1 and 0. read_whole_number sets it for stored values;
// requests refuse booleans.
Reading<int64_t> whole_number_of(const Json& value, bool booleans)
{
    switch (value.type()) {
    case Json::value_t::null:
        return {};
    case Json::value_t::boolean:
        if (booleans)
            return { value.get<bool>() ? 1 : 0 };
        return wrong_kind<int64_t>();
    case Json::value_t::number_integer:
        return { value.get<int64_t>() };
    case Json::value_t::number_unsigned:
        // A larger unsigned number would turn negative in the cast, so it counts as the wrong
        // kind.
        if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return wrong_kind<int64_t>();
        return { static_cast<int64_t>(value.get<uint64_t>()) };
    case Json::value_t::number_float: {
        // Cuts toward zero: 3.9 gives 3 and -3.9 gives -3. The bound lies just under 2^63 (about
        // 9.22e18), because casting a double outside the int64_t range is undefined.
        double whole = std::trunc(value.get<double>());
        if (!std::isfinite(whole) || std::fabs(whole) >= 9.2e18)
            return wrong_kind<int64_t>();
        return { static_cast<int64_t>(whole) };
    }
    case Json::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        // Blank text counts as nothing rather than as a wrong kind, so an empty form field does
        // not fail.
        if (trim(text).empty())
            return {};
        if (auto number = parse_whole_number(text))
            return { number };
        return wrong_kind<int64_t>();
    }
    default:
        return wrong_kind<int64_t>();
    }
}

// Booleans are not numbers to the JSON library, so they end as the wrong kind here, stored ones
// included.
Reading<double> real_number_of(const Json& value)
{
    if (value.is_null())
        return {};
    if (value.is_number())
        return { value.get<double>() };
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (trim(text).empty())
            return {};
        if (auto number = parse_real_number(text))
            return { number };
    }
    return wrong_kind<double>();
}

Reading<std::string> text_of(const Json& value, ValueOrigin origin)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return { value.get<std::string>() };
    // A stored 12 reads as "12", whereas the same number in a request is refused.
    if (origin == ValueOrigin::Stored)
        return { value.dump() };
    return wrong_kind<std::string>();
}

// Picks the exception by origin. The request message names the key alone; the stored one also
// quotes the value, cut to 80 characters so a large document does not fill the message.
[[noreturn]] void refuse(const char* key, const Json& value, Kind kind, ValueOrigin origin)
{
    static const char* const KOREAN[] = { "문자열이어야", "정수여야", "숫자여야", "목록이어야" };
    static const char* const ENGLISH[] = { "a text", "a whole number", "a number", "a list" };
    auto index = static_cast<size_t>(kind);
    if (origin == ValueOrigin::Request)
        throw ValidationError(std::string("요청 항목 ") + key + "의 값은 " + KOREAN[index] + " 합니다.");
    throw StoredValueError(std::string("the stored value of ") + key + " is not " + ENGLISH[index] + ": "
        + first_characters(dump_json(value), 80));
}

// The member, or null when the object is none or lacks it.
const Json& member(const Json& object, const char* key)
{
    // Static, because a reference to it is returned and must outlive the call. A found member is
    // likewise returned by reference, so `object` must stay alive while the result is used.
    static const Json none = nullptr;
    if (!object.is_object())
        return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

template<typename T>
std::optional<T> taken(Reading<T> reading, const char* key, const Json& value, Kind kind, ValueOrigin origin)
{
    // The readings themselves don't throw; the member readers pass through here, where a wrong
    // kind becomes an exception.
    if (reading.wrong)
        refuse(key, value, kind, origin);
    return reading.value;
}

}

std::optional<int64_t> read_whole_number(const Json& object, const char* key, ValueOrigin origin)
{
    const Json& value = member(object, key);
    return taken(whole_number_of(value, origin == ValueOrigin::Stored), key, value, Kind::WholeNumber, origin);
}

std::optional<double> read_real_number(const Json& object, const char* key, ValueOrigin origin)
{
    const Json& value = member(object, key);
    return taken(real_number_of(value), key, value, Kind::RealNumber, origin);
}

std::optional<std::string> read_text(const Json& object, const char* key, ValueOrigin origin)
{
    const Json& value = member(object, key);
    return taken(text_of(value, origin), key, value, Kind::Text, origin);
}

std::string json_text(const Json& object, const char* key, const std::string& fallback)
{
    // The fallback stands in for an absent or null member; a present "" is returned as it is.
    return read_text(object, key, ValueOrigin::Request).value_or(fallback);
}

std::optional<int64_t> json_whole(const Json& object, const char* key)
{
    return read_whole_number(object, key, ValueOrigin::Request);
}

Json json_list(const Json& object, const char* key)
{
    const Json& value = member(object, key);
    // Null covers an absent key as well, since member() answers null for both.
    if (value.is_null())
        return Json::array();
    if (!value.is_array())
        refuse(key, value, Kind::List, ValueOrigin::Request);
    return value;
}

std::string json_string_or_empty(const Json& object, const char* key)
{
    if (!object.is_object())
        return "";
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// Tests presence, not truth: false, 0 and "" count as had, unlike in json_truthy.
bool json_has(const Json& object, const char* key)
{
    if (!object.is_object())
        return false;
    auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

// Takes the value itself rather than an object and key, so the caller words the error. Booleans
// are refused.
std::optional<int64_t> json_whole_number(const Json& value, const std::string& message)
{
    Reading<int64_t> reading = whole_number_of(value, false);
    if (reading.wrong)
        throw ValidationError(message);
    return reading.value;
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
        // Any text with a character in it is true, "0" and "false" included.
        return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
        return !value.empty();
    default:
        return true;
    }
}

}
