// Trimming, whole-number spelling and UTF-8 checks.
#include "common/text.h"

#include <gtest/gtest.h>

using namespace tolva;

TEST(Text, TrimRemovesAsciiAndUnicodeSpaces)
{
    EXPECT_EQ(trim("  본점 \t\n"), "본점");
    // The ideographic space U+3000 takes three bytes in UTF-8 and the no-break space U+00A0 two,
    // so both must be recognised as whole sequences.
    EXPECT_EQ(trim("\u3000홍길동\u00a0"), "홍길동");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("   "), "");
}

TEST(Text, WholeNumberSpelling)
{
    // The twenty-digit row exceeds the int64_t maximum of 9223372036854775807 and must give
    // nothing, not a clamped number.
    struct Case { const char* text; std::optional<int64_t> value; };
    for (auto c : std::vector<Case> { { "12000", 12000 }, { " 42 ", 42 }, { "-3", -3 }, { "+7", 7 }, { "12,000", std::nullopt },
             { "1.5", std::nullopt }, { "", std::nullopt }, { "abc", std::nullopt }, { "99999999999999999999", std::nullopt } }) {
        EXPECT_EQ(parse_whole_number(c.text), c.value) << c.text;
    }
}

TEST(Text, Utf8Validation)
{
    EXPECT_TRUE(is_valid_utf8("사장님 abc"));
    EXPECT_FALSE(is_valid_utf8("\xff\xfe"));
    // 0xEC opens a three-byte sequence, but only one continuation byte follows.
    EXPECT_FALSE(is_valid_utf8("\xec\x82")); // cut short
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf")); // overlong "/"
    // These bytes would decode to U+D800.
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80")); // surrogate
}
