// Counting the worker's signature spots; see signature_spots.h.
#include "documents/signature_spots.h"

#include "common/text.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tolva {

namespace {

// Section ids that are attachable documents whether or not they carry the optional flag.
constexpr std::array<std::string_view, 5> OPTIONAL_SECTION_IDS = { "minor-education", "confirmation", "goods-agreement",
    "business-breach-special", "cctv-consent" };

// JavaScript's truthiness, with empty arrays and objects false (as the page reads the flags).
bool truthy(const Json& value)
{
    if (value.is_array() || value.is_object())
        return !value.empty();
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    // As in JavaScript, a text counts as true unless it is empty, so "false" and "0" switch a flag
    // on.
    if (value.is_string())
        return !value.get_ref<const std::string&>().empty();
    return false;
}

// Lets an id or body that is no text still be compared and scanned: the number 7 becomes "7", and
// null an empty text.
std::string text_of(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return "";
    return value.dump();
}

bool is_optional_section(const Json& section)
{
    std::string id = section.contains("id") ? text_of(section["id"]) : "";
    return (section.contains("optional") && truthy(section["optional"]))
        || std::find(OPTIONAL_SECTION_IDS.begin(), OPTIONAL_SECTION_IDS.end(), id) != OPTIONAL_SECTION_IDS.end();
}

// An id without an entry counts as not included, so an optional section has to be switched on
// explicitly.
bool is_included(const Json& tmpl, const std::string& id)
{
    if (!tmpl.contains("includeOptions") || !tmpl["includeOptions"].is_object())
        return false;
    const Json& options = tmpl["includeOptions"];
    return options.contains(id) && truthy(options[id]);
}

// Returns -1 for an absent word, so that it loses each comparison in is_employer_mark; npos itself
// would compare as the furthest position.
long last_index(std::string_view text, std::string_view word)
{
    size_t at = text.rfind(word);
    return at == std::string_view::npos ? -1 : static_cast<long>(at);
}

// The party word nearest before the mark decides. In "사용자 (인) 근로자 (인)" the first mark is the
// employer's and the second the worker's. With no party word both sides are -1, and the mark
// counts as the worker's.
bool is_employer_mark(std::string_view before)
{
    long owner = std::max(last_index(before, "사용자"), last_index(before, "(갑)"));
    long worker = -1;
    for (std::string_view word : { "근로자", "근무자", "참석자", "(을)", "성명" })
        worker = std::max(worker, last_index(before, word));
    return owner > worker;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// /^\s*(근무자|근로자|참석자)\s*:/
bool is_signer_line(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && is_blank(line[i]))
        ++i;
    for (std::string_view word : { "근무자", "근로자", "참석자" }) {
        if (line.substr(i).starts_with(word)) {
            size_t j = i + word.size();
            while (j < line.size() && is_blank(line[j]))
                ++j;
            // Only blanks may stand between the word and the colon: "근무자 :" qualifies, "근무자명:"
            // does not.
            return j < line.size() && line[j] == ':';
        }
    }
    return false;
}

size_t worker_spots_of_line(std::string_view line)
{
    static constexpr std::string_view SEAL = "(인)";
    static constexpr std::string_view SIGN_SEAL = "서명, 인)";
    size_t spots = 0;
    bool marked = false;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == '{') {
            // A closed, non-empty {…} is skipped whole, so a mark inside it is not counted. After
            // "{}" or an unclosed brace the scan goes on byte by byte.
            size_t close = line.find_first_of("{}\n", i + 1);
            if (close != std::string_view::npos && line[close] == '}' && close > i + 1) {
                i = close + 1;
                continue;
            }
        }
        size_t length = line.substr(i).starts_with(SEAL) ? SEAL.size()
            : line.substr(i).starts_with(SIGN_SEAL)       ? SIGN_SEAL.size()
                                                          : 0;
        if (length) {
            if (!is_employer_mark(line.substr(0, i)))
                ++spots;
            // An employer's mark sets this too, which keeps the fallback below from adding a spot
            // to a line that already has a mark.
            marked = true;
            i += length;
            continue;
        }
        ++i;
    }
    // A line such as "근무자: {근로자명}" has no mark but still counts as one spot.
    if (!marked && is_signer_line(line))
        ++spots;
    return spots;
}

}

size_t worker_signature_spot_count(const Json& tmpl)
{
    if (!tmpl.is_object() || !tmpl.contains("sections") || !tmpl["sections"].is_array())
        return 0;
    size_t spots = 0;
    for (const Json& section : tmpl["sections"]) {
        if (!section.is_object())
            continue;
        std::string id = section.contains("id") ? text_of(section["id"]) : "";
        // An optional section without an id cannot be looked up in includeOptions, so it is left
        // out; a required section counts even without an id.
        if (is_optional_section(section) && (id.empty() || !is_included(tmpl, id)))
            continue;
        std::string body = section.contains("body") ? text_of(section["body"]) : "";
        for (std::string_view line : split(body, '\n')) {
            if (!trim(std::string(line)).empty())
                spots += worker_spots_of_line(line);
        }
    }
    return spots;
}

bool signer_name_matches(const std::string& typed, const std::string& worker_name)
{
    auto without_blanks = [](const std::string& text) {
        // The ideographic space of a Korean keyboard counts as a blank too.
        std::string kept;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 3, "\xE3\x80\x80") == 0) {
                // Together with the loop's own increment this passes the three bytes of the
                // ideographic space.
                i += 2;
                continue;
            }
            if (!is_blank(text[i]))
                kept += text[i];
        }
        return kept;
    };
    std::string expected = without_blanks(worker_name);
    // An empty worker name matches nothing, not even an empty typed name.
    return !expected.empty() && without_blanks(typed) == expected;
}

}
