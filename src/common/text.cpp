// Small text helpers.
#include "common/text.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace tolva {

namespace {

// Length of a Unicode white-space character at the start of the text, or 0.
size_t space_at(std::string_view s, size_t i)
{
    unsigned char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
        return 1;
    // Both two-byte forms start with 0xC2: U+00A0, the no-break space, and U+0085, the next-line
    // control. The size check comes first, so a text cut after its lead byte is not read past its
    // end.
    if (c == 0xC2 && i + 1 < s.size() && ((unsigned char)s[i + 1] == 0xA0 || (unsigned char)s[i + 1] == 0x85))
        return 2;
    if (c == 0xE3 && i + 2 < s.size() && (unsigned char)s[i + 1] == 0x80 && (unsigned char)s[i + 2] == 0x80)
        return 3; // ideographic space
    if (c == 0xE2 && i + 2 < s.size() && (unsigned char)s[i + 1] == 0x80) {
        unsigned char d = s[i + 2];
        // These last bytes cover U+2000 to U+200A, the two separators U+2028 and U+2029, and
        // U+202F. U+200B, the zero-width space, ends in 0x8B and is not trimmed.
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF)
            return 3;
    }
    if (c == 0xE2 && i + 2 < s.size() && (unsigned char)s[i + 1] == 0x81 && (unsigned char)s[i + 2] == 0x9F)
        return 3;
    return 0;
}

// Length of the white-space character that ends exactly at `end`, or 0. It tries starts one, two
// and three bytes back and takes one only when the character found there reaches `end`. For "a"
// followed by C2 A0 and end 3, one byte back finds nothing at A0, and two bytes back finds a
// length of 2.
size_t space_before(std::string_view s, size_t end)
{
    for (size_t len = 1; len <= 3 && len <= end; ++len) {
        size_t n = space_at(s, end - len);
        if (n == len)
            return len;
    }
    return 0;
}

}

std::string trim(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size()) {
        size_t n = space_at(text, begin);
        if (!n)
            break;
        begin += n;
    }
    size_t end = text.size();
    // Stopping at `begin` makes a text of nothing but white space come out empty.
    while (end > begin) {
        size_t n = space_before(text, end);
        if (!n)
            break;
        end -= n;
    }
    return std::string(text.substr(begin, end - begin));
}

// Empty parts are kept, so there is one part more than there are separators: "a,,b" gives "a", ""
// and "b", and an empty text gives one empty part.
std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

std::string first_characters(const std::string& text, size_t count)
{
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes look like 10xxxxxx; any other byte starts a character. With "가a" and
        // a count of 1, byte 0 raises the counter to 1, bytes 1 and 2 are passed over, and byte 3
        // starts one character too many, so the first 3 bytes are returned.
        bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts_character && characters++ == count)
            return text.substr(0, i);
    }
    return text;
}

std::string ascii_lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::optional<int64_t> parse_whole_number(std::string_view raw)
{
    std::string text = trim(raw);
    std::string_view s = text;
    // from_chars reads a leading minus but refuses a plus, so the plus is taken off first.
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A number outside int64_t sets `ec`; "12a" parses as 12 but leaves `ptr` at the "a". Both are
    // refused.
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::optional<double> parse_real_number(std::string_view raw)
{
    std::string text = trim(raw);
    if (text.empty())
        return std::nullopt;
    // strtod alone would also take "inf", "nan" and hexadecimal such as "0x10"; this filter
    // refuses them beforehand.
    for (char c : text) {
        if (!(isdigit((unsigned char)c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    }
    // strtod does not clear errno on success, so an ERANGE left by an earlier call would otherwise
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE)
        return std::nullopt;
    return value;
}

bool is_valid_utf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // `n` counts the bytes after the lead byte, so i + n is the last index the loop below
        // reads.
        if (i + n >= s.size())
            return false;
        for (size_t k = 1; k <= n; ++k) {
            unsigned char d = s[i + k];
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Well-formed bits are not enough: a value that fits a shorter form, a surrogate half or
        // anything above U+10FFFF is refused. C0 AF, for example, decodes to 0x2F, which is below
        // 0x80.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::string url_decode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && isxdigit((unsigned char)s[i + 1]) && isxdigit((unsigned char)s[i + 2])) {
            // Each escape gives one byte, so a Korean syllable arrives as three escapes. Both
            // digits were checked, so stoi cannot throw; a "%" without two hex digits after it is
            // copied as it stands.
            out += (char)std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}
