// The strict readers of one member of an object: what each kind of value reads as, and what a
// value of another kind is, as a request field (a ValidationError naming the field) and as a
// stored value (a StoredValueError naming the key and the value).
#include "common/errors.h"
#include "common/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

using namespace tolva;

namespace {

// What a reading gave: a value, nothing, or the message of the error it threw.
struct Outcome {
    // Empty both when the reading gave nothing and when it threw, so a case that expects nothing
    // must also check that the error texts are empty.
    std::optional<Json> value;
    std::string request_error; // a ValidationError's message
    std::string stored_error;  // a StoredValueError's message
};

// Runs one reading and folds its possible endings into an Outcome, so that the tables below can
// compare them with plain equality. Read may return an optional of any type a Json can be built
// from, here int64_t, double or std::string. An exception of any other type is not caught and
// fails the test that called it.
template<typename Read>
Outcome outcome(Read read)
{
    Outcome result;
    try {
        // The condition asks whether there is a value, not whether it is zero or empty, so a
        // reading of 0 or "" is still recorded. Parentheses matter in Json(*value), since braces
        // could make a one-element array.
        if (auto value = read())
            result.value = Json(*value);
    } catch (const ValidationError& error) {
        result.request_error = error.what();
    } catch (const StoredValueError& error) {
        result.stored_error = error.what();
    }
    return result;
}

// The refusals are compared as whole texts, and these three name the member "field", so the rows
// they are checked against must use that key.
const char* const WHOLE = "요청 항목 field의 값은 정수여야 합니다.";
const char* const REAL = "요청 항목 field의 값은 숫자여야 합니다.";
const char* const TEXT = "요청 항목 field의 값은 문자열이어야 합니다.";
// Compared with an error text of an Outcome, this means that the error was not thrown.
const std::string NOTHING = "";

}

TEST(StrictReaders, WholeNumbers)
{
    struct Case {
        Json member;           // the value of "field"; a discarded value leaves the key out
        // The two expectations agree in every row here. Booleans, where the origins differ, are
        // checked after the loop.
        std::optional<int64_t> request;
        std::optional<int64_t> stored;
        bool refused;          // both origins refuse it
    } cases[] = {
        { Json(Json::value_t::discarded), std::nullopt, std::nullopt, false },
        { nullptr, std::nullopt, std::nullopt, false },
        { 12, 12, 12, false },
        { -7, -7, -7, false },
        { 12.9, 12, 12, false },
        { -12.9, -12, -12, false },
        { "12", 12, 12, false },
        { " +12 ", 12, 12, false },
        { "-3", -3, -3, false },
        { "", std::nullopt, std::nullopt, false },
        { "   ", std::nullopt, std::nullopt, false },
        { "12abc", std::nullopt, std::nullopt, true },
        { "12.5", std::nullopt, std::nullopt, true },
        { "1e3", std::nullopt, std::nullopt, true },
        { "abc", std::nullopt, std::nullopt, true },
        { "99999999999999999999", std::nullopt, std::nullopt, true },
        { 18446744073709551615u, std::nullopt, std::nullopt, true },
        { 1e300, std::nullopt, std::nullopt, true },
        { Json::array({ 1 }), std::nullopt, std::nullopt, true },
        { Json::object({ { "a", 1 } }), std::nullopt, std::nullopt, true },
    };
    for (const Case& c : cases) {
        // Starts as an empty object, not as null, so that the absent case tests a missing key
        // rather than a missing object.
        Json row = Json::object();
        if (!c.member.is_discarded())
            row["field"] = c.member;
        std::string shown = c.member.is_discarded() ? "(absent)" : c.member.dump();
        Outcome request = outcome([&] { return read_whole_number(row, "field", ValueOrigin::Request); });
        Outcome stored = outcome([&] { return read_whole_number(row, "field", ValueOrigin::Stored); });
        // A refused row checks only the messages and goes on to the next row, so its expected
        // values are not looked at.
        if (c.refused) {
            EXPECT_EQ(request.request_error, WHOLE) << shown;
            // The value is shown as JSON text, so a refused text keeps its quotes in the message:
            // "abc" is shown with them, the array as [1].
            EXPECT_EQ(stored.stored_error, "the stored value of field is not a whole number: " + c.member.dump()) << shown;
            continue;
        }
        // Checked along with the values because an empty value alone could also mean that the
        // reading threw.
        EXPECT_EQ(request.request_error, NOTHING) << shown;
        EXPECT_EQ(stored.stored_error, NOTHING) << shown;
        EXPECT_EQ(request.value, c.request ? std::optional<Json>(*c.request) : std::nullopt) << shown;
        EXPECT_EQ(stored.value, c.stored ? std::optional<Json>(*c.stored) : std::nullopt) << shown;
    }

    // A stored true or false is 1 or 0; a request must send a number.
    for (bool flag : { true, false }) {
        Json row = { { "field", flag } };
        // Called without outcome(), so a refusal of a stored boolean would escape as an exception
        // and fail the test.
        EXPECT_EQ(read_whole_number(row, "field", ValueOrigin::Stored), flag ? 1 : 0);
        EXPECT_EQ(outcome([&] { return read_whole_number(row, "field", ValueOrigin::Request); }).request_error, WHOLE);
    }
    // No object at all reads as nothing, from either origin.
    for (const Json& none : { Json(nullptr), Json::array({ 1 }), Json("text") }) {
        // Here the container itself is of the wrong kind. That counts as an absent field and not
        // as a wrong one, so neither call may throw.
        EXPECT_EQ(read_whole_number(none, "field", ValueOrigin::Request), std::nullopt) << none.dump();
        EXPECT_EQ(read_whole_number(none, "field", ValueOrigin::Stored), std::nullopt) << none.dump();
    }
}

// Real numbers follow one rule for both origins: a text may have spaces around it but must be a
// number to its end, so " 2 " gives 2.0 and "1.5x" is refused. Unlike a stored whole number, a
// boolean is refused from either origin. Texts differ by origin, as the second table shows.
TEST(StrictReaders, RealNumbersAndTexts)
{
    struct RealCase {
        Json member;
        std::optional<double> value; // when neither origin refuses it
        bool refused;
    } reals[] = {
        { nullptr, std::nullopt, false },
        { 1.5, 1.5, false },
        { 2, 2.0, false },
        { "1.5", 1.5, false },
        { " 2 ", 2.0, false },
        { "", std::nullopt, false },
        { "1.5x", std::nullopt, true },
        { "x1.5", std::nullopt, true },
        { true, std::nullopt, true },
        { Json::array(), std::nullopt, true },
    };
    for (const RealCase& c : reals) {
        // A braced pair that starts with a string becomes an object entry, so the empty array
        // stays a value under "field".
        Json row = { { "field", c.member } };
        for (ValueOrigin origin : { ValueOrigin::Request, ValueOrigin::Stored }) {
            Outcome read = outcome([&] { return read_real_number(row, "field", origin); });
            // One expected value serves both origins, and only the refusal differs in its
            // exception type and message.
            if (!c.refused) {
                EXPECT_EQ(read.value, c.value ? std::optional<Json>(*c.value) : std::nullopt) << c.member.dump();
                continue;
            }
            if (origin == ValueOrigin::Request) {
                EXPECT_EQ(read.request_error, REAL) << c.member.dump();
            } else {
                EXPECT_EQ(read.stored_error, "the stored value of field is not a number: " + c.member.dump()) << c.member.dump();
            }
        }
    }

    // A text member is itself; a stored value of another kind reads as its JSON text, while a
    // request must send a text.
    struct TextCase {
        Json member;
        // An empty text stays an empty text here, whereas the number readers take it as nothing.
        std::optional<std::string> stored;
        bool request_refused;
    } texts[] = {
        { nullptr, std::nullopt, false },
        { "", "", false },
        { "본점", "본점", false },
        { 12, "12", true },
        { 1.5, "1.5", true },
        { true, "true", true },
        { Json::array({ 1, 2 }), "[1,2]", true },
    };
    for (const TextCase& c : texts) {
        Json row = { { "field", c.member } };
        // No stored value in the table is refused, so this reading is called directly and a throw
        // would fail the test.
        EXPECT_EQ(read_text(row, "field", ValueOrigin::Stored), c.stored) << c.member.dump();
        Outcome request = outcome([&] { return read_text(row, "field", ValueOrigin::Request); });
        EXPECT_EQ(request.request_error, c.request_refused ? TEXT : NOTHING) << c.member.dump();
        if (!c.request_refused) {
            // Where a request is accepted it must read the same as the stored value, so the stored
            // column serves for both.
            EXPECT_EQ(request.value, c.stored ? std::optional<Json>(*c.stored) : std::nullopt) << c.member.dump();
        }
    }
}

// Covers the readers built for request bodies. A missing key and a null member both take the
// fallback, but a member of the wrong kind throws, so a client's mistake is not hidden behind a
// default.
TEST(StrictReaders, RequestFieldsTakeTheirFallbackOnlyWhenAbsent)
{
    Json body = { { "name", "김" }, { "count", "3" }, { "ids", Json::array({ "a" }) }, { "blank", nullptr }, { "wrong", 5 } };
    EXPECT_EQ(json_text(body, "name", "x"), "김");
    EXPECT_EQ(json_text(body, "missing", "x"), "x");
    EXPECT_EQ(json_text(body, "blank", "x"), "x");
    // The member is the text "3", and a number spelled as text is accepted in a request too.
    EXPECT_EQ(json_whole(body, "count"), 3);
    EXPECT_EQ(json_whole(body, "missing"), std::nullopt);
    EXPECT_EQ(json_list(body, "ids"), Json::array({ "a" }));
    EXPECT_EQ(json_list(body, "missing"), Json::array());
    EXPECT_EQ(json_list(body, "blank"), Json::array());

    struct Refusal {
        const char* key;
        // A plain function pointer is enough because the lambdas capture nothing. Each turns its
        // result into a string so that readers with different return types fit one table; the
        // string itself is dropped, since only the throw matters.
        std::string (*read)(const Json&, const char*);
        const char* message;
    } refusals[] = {
        { "wrong", [](const Json& b, const char* k) { return json_text(b, k); }, "요청 항목 wrong의 값은 문자열이어야 합니다." },
        { "name", [](const Json& b, const char* k) { return std::to_string(json_whole(b, k).value_or(0)); },
            "요청 항목 name의 값은 정수여야 합니다." },
        { "wrong", [](const Json& b, const char* k) { return json_list(b, k).dump(); }, "요청 항목 wrong의 값은 목록이어야 합니다." },
    };
    for (const Refusal& r : refusals) {
        try {
            r.read(body, r.key);
            // Records the failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << r.message << " was not thrown";
        } catch (const ValidationError& error) {
            // Made a std::string so that the characters are compared; two char pointers would be
            // compared by address.
            EXPECT_EQ(std::string(error.what()), r.message);
        }
    }
}
