// What a value from outside becomes in a log line: control characters escaped, a long value
// cut at 1 KiB on a character boundary and followed by its length.
#include "common/log.h"

#include <gtest/gtest.h>

using namespace tolva;

TEST(LogSafe, EscapesControlsAndCutsLongValuesWithTheirLength)
{
    struct Case {
        std::string value;
        std::string logged;
    };
    const std::string a1024(1024, 'a');
    // "가" is three bytes: 341 of them and one more byte fill 1024, so the cut falls inside the
    // 342nd and backs up to its start.
    std::string syllables;
    for (int i = 0; i < 400; ++i)
        syllables += "가";
    std::string kept_syllables;
    for (int i = 0; i < 341; ++i)
        kept_syllables += "가";
    const Case cases[] = {
        { "plain 홍길동", "plain 홍길동" },
        { "a\rb\nc\x1b[2J\x7f", "a\\x0db\\x0ac\\x1b[2J\\x7f" },
        { a1024, a1024 },
        { a1024 + "b", a1024 + "... (1025 bytes)" },
        { std::string(3000000, 'u'), std::string(1024, 'u') + "... (3000000 bytes)" },
        { syllables, kept_syllables + "... (1200 bytes)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(log_safe(c.value), c.logged) << c.value.substr(0, 40);
}
