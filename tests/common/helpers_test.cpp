// Canonical JSON and content hashes, rounding ties, tokens and identifiers, strict Base64,
// and the clock's moments.
#include "common/canonical_json.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/rounding.h"

#include <gtest/gtest.h>

using namespace tolva;

// Pins the exact output of the shared helpers, since a single different byte in canonical JSON
// gives a different content hash. Json values are written as sorted text and that text is hashed;
// the other helpers are tested apart from this chain. Accepted inputs are compared with literal
// results, while refused Base64 and moments must come back empty rather than throw. The clock
// tests turn text into a moment and back; the last one also replaces the clock that current()
// reads and must restore it at the end.
TEST(CanonicalJson, SortsKeysAndUsesFixedSeparators)
{
    Json value = Json::parse(R"({"b": [3, {"z": 1, "a": null}], "a": "홍길동", "c": true})");
    EXPECT_EQ(canonical_json(value), R"({"a": "홍길동", "b": [3, {"a": null, "z": 1}], "c": true})");
    // Code-point order: "B" (0x42) < "a" (0x61) < "가" (U+AC00).
    EXPECT_EQ(canonical_json(Json::parse(R"({"가": 1, "a": 2, "B": 3})")), R"({"B": 3, "a": 2, "가": 1})");
    EXPECT_EQ(canonical_json(Json::object()), "{}");
    EXPECT_EQ(canonical_json(Json::array()), "[]");
}

TEST(CanonicalJson, NumbersAndEscapes)
{
    // The C++ type of each literal carries into the Json value, so 60 is an integer and 60.0 a
    // floating-point number, and the text keeps them apart.
    struct Case {
        Json value;
        const char* text;
    };
    const Case cases[] = {
        { 60, "60" },
        { 60.0, "60.0" },
        { 1.5, "1.5" },
        { 0.1, "0.1" },
        { -2.0, "-2.0" },
        { 1.0 / 3.0, "0.3333333333333333" },
        { "a\"b\\c", R"("a\"b\\c")" },
        { "line\nbreak\ttab", R"("line\nbreak\ttab")" },
        { std::string("\x01\x1f"), R"("\u0001\u001f")" },
        { "슬래시/그대로", R"("슬래시/그대로")" },
    };
    for (auto& c : cases)
        EXPECT_EQ(canonical_json(c.value), c.text);
}

TEST(CanonicalJson, ContentHashIsSha256OfTheText)
{
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Json a = Json::parse(R"({"x": 1, "y": [1, 2]})");
    Json b = Json::parse(R"({"y": [1, 2], "x": 1})");
    EXPECT_EQ(content_hash(a), content_hash(b));
    // Ties the hash to the canonical text itself; equal hashes alone would not show which bytes
    // went in.
    EXPECT_EQ(content_hash(a), sha256_hex(R"({"x": 1, "y": [1, 2]})"));
    EXPECT_EQ(content_hash(a).size(), 64u);
}

TEST(Rounding, TiesGoToEvenOnTheExactDouble)
{
    struct WonCase {
        double value;
        int64_t won;
    };
    // A tie goes to the even neighbour, 2.5 to 2 and 3.5 to 4, while 2.4999999999999996 is no tie
    // and simply rounds down.
    for (auto c : std::vector<WonCase> { { 0.5, 0 }, { 1.5, 2 }, { 2.5, 2 }, { 3.5, 4 }, { -2.5, -2 }, { 12345.5, 12346 },
             { 12344.5, 12344 }, { 2.4999999999999996, 2 }, { 10320.0 * 1.5, 15480 } })
        EXPECT_EQ(round_won(c.value), c.won) << c.value;

    // Scaling by 100 in a double first would lose the difference: 2.675 * 100 gives exactly 267.5,
    // a false tie that would go to 268.
    struct TwoCase {
        double value;
        double rounded;
    };
    // 2.675 and 1.005 are just below their ties in binary; 0.125 and 0.375 are exact ties.
    for (auto c : std::vector<TwoCase> { { 2.675, 2.67 }, { 1.005, 1.0 }, { 0.125, 0.12 }, { 0.375, 0.38 }, { 7.5 / 60 * 60, 7.5 },
             { 500.0 / 60, 8.33 }, { 0.0, 0.0 } })
        EXPECT_EQ(round_2(c.value), c.rounded) << c.value;
    // -0.0 == 0.0 holds, so a comparison could not see a negative zero; the sign bit is looked at
    // instead.
    EXPECT_FALSE(std::signbit(round_2(-0.001)));
}

TEST(Tokens, LengthsAlphabetAndIdentifiers)
{
    // Each character carries six bits and there is no padding: 32 bytes are 256 bits, so 43
    // characters, and 24 bytes are 192 bits, exactly 32.
    for (auto [bytes, length] : { std::pair { 32, 43 }, std::pair { 24, 32 } }) {
        std::string token = random_token(bytes);
        EXPECT_EQ(token.size(), static_cast<size_t>(length));
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
    }
    EXPECT_NE(random_token(32), random_token(32));
    std::string id = make_id("store");
    EXPECT_EQ(id.size(), std::string("store_").size() + 12);
    EXPECT_TRUE(id.starts_with("store_"));
    EXPECT_EQ(id.substr(6).find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Base64, StrictDecoding)
{
    EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
    EXPECT_EQ(base64url_encode_unpadded("\xfb\xff"), "-_8");
    EXPECT_EQ(base64_decode_strict("aGVsbG8="), "hello");
    EXPECT_EQ(base64_decode_strict(""), "");
    // Spare bits must be zero as well: aGVsbG9= ends in 9, which is 111101, where 8 is 111100, so
    // it is refused although its whole bytes are those of aGVsbG8=.
    for (const char* bad : { "aGVsbG8", "aGVs bG8=", "aGVsbG8==", "a===", "aGVsbG9=", "aG=sbG8=", "-_8A", "aGVsbG8=\n" })
        EXPECT_FALSE(base64_decode_strict(bad).has_value()) << bad;
}

TEST(Clock, MomentsOverMonthEndsLeapYearsAndYearEnds)
{
    struct Case { const char* text; int64_t seconds; const char* korean; };
    // -1 is a real moment, one second before 1970, and not a sign of failure. The -05:00 case is
    // 04:00 UTC on 1 March, hence 13:00 in Korea.
    for (auto c : std::initializer_list<Case>{
             {"2024-02-29T00:00:00+09:00", 1709132400, "2024-02-29T00:00:00+09:00"},
             {"2023-12-31T23:59:59+09:00", 1704034799, "2023-12-31T23:59:59+09:00"},
             {"2024-12-31T15:00:00Z", 1735657200, "2025-01-01T00:00:00+09:00"},
             {"2000-03-01T08:59:59", 951868799, "2000-03-01T08:59:59+09:00"},
             {"1969-12-31T23:59:59Z", -1, "1970-01-01T08:59:59+09:00"},
             {"2100-02-28T23:00:00-05:00", 4107556800, "2100-03-01T13:00:00+09:00"},
             {"2026-01-01T00:00:00+14:00", 1767175200, "2025-12-31T19:00:00+09:00"},
             {"2024-02-29", 1709132400, "2024-02-29T00:00:00+09:00"}}) {
        auto moment = clock::parse_moment(c.text);
        ASSERT_TRUE(moment) << c.text;
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(moment->time_since_epoch()).count(), c.seconds)
            << c.text;
        EXPECT_EQ(clock::kst_iso(*moment), c.korean) << c.text;
    }
}

TEST(Clock, MomentsAndTheTestClock)
{
    auto moment = clock::parse_moment("2026-03-01T23:30:00+09:00");
    ASSERT_TRUE(moment);
    EXPECT_EQ(clock::kst_iso(*moment), "2026-03-01T23:30:00+09:00");
    EXPECT_EQ(clock::utc_iso(*moment), "2026-03-01T14:30:00+00:00");
    // A stored time without zone is Korean time.
    EXPECT_EQ(clock::parse_moment("2026-03-01T23:30:00"), moment);
    EXPECT_EQ(clock::parse_moment("2026-03-01T14:30:00Z"), moment);
    EXPECT_FALSE(clock::parse_moment("2026-13-01"));
    EXPECT_FALSE(clock::parse_moment("yesterday"));

    clock::set_clock_for_tests(*clock::parse_moment("2026-12-31T23:59:30+09:00"));
    EXPECT_EQ(clock::today_kst(), "2026-12-31");
    EXPECT_TRUE(clock::now_kst_iso().starts_with("2026-12-31T23:59:3"));
    // Read at once, a clock set to a moment is never before it: a midnight start is never the day before.
    clock::TimePoint midnight = *clock::parse_moment("2027-01-01T00:00:00+09:00");
    int earlier = 0;
    // Steps of 7919 ns spread the starts over about 79 ms, so moments that fall between coarser
    // clock ticks are tried too.
    for (int i = 0; i < 10000; ++i) {
        clock::set_clock_for_tests(midnight + std::chrono::nanoseconds(i * 7919));
        earlier += clock::current() < midnight + std::chrono::nanoseconds(i * 7919);
    }
    EXPECT_EQ(earlier, 0);
    clock::reset_clock_for_tests();
}
