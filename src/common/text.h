// Small text helpers: trimming, splitting and number spelling.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva {

// Removes surrounding white space (ASCII blanks, tabs, line breaks and the Unicode spaces a
// phone keyboard may add are all trimmed the way a user expects).
std::string trim(std::string_view text);

std::vector<std::string> split(std::string_view text, char separator);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

// The first `count` characters (code points, not bytes) of a UTF-8 text: a cut never splits one.
std::string first_characters(const std::string& text, size_t count);

// Only A-Z change: host names, header names and hex digits, never Korean text.
std::string ascii_lowered(std::string text);

// A text that spells a whole number: optional blanks, an optional sign, decimal digits.
std::optional<int64_t> parse_whole_number(std::string_view text);

// A text that spells a real number (as a JSON number or a decimal with optional exponent).
std::optional<double> parse_real_number(std::string_view text);

// True when every byte sequence is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// Percent-decoding of a query component; "+" is a blank.
std::string url_decode(std::string_view text);

}
