// Written-in sample values of a template turned back into placeholders; see sample_values.h.
// A global default seeded from the built-in default carried the preview contract's names and the
// seeding date in five sections, and every contract frozen from it showed them as if they were
// its own. The stored documents stay as they are; they read with placeholders from here on.
#include "documents/sample_values.h"

#include <regex>
#include <string>
#include <vector>

namespace tolva {

namespace {

struct Rewrite {
    std::regex line;
    std::string replacement; // std::regex_replace format: $1 … for kept parts
};

const std::vector<Rewrite>& signer_rewrites()
{
    static const std::vector<Rewrite> rules = {
        { std::regex(R"(^(\s*(?:근무자|참석자)\s*:\s*).+?(\s*\(인\))?\s*$)"), "$1{근로자명}$2" },
        { std::regex(R"(^(\s*\(성명\s*:\s*).+?(\s*서명,\s*인\)\s*)$)"), "$1{근로자명}$2" },
        { std::regex(R"(^(\s*교육자\s*:.*성명)\s*[^{}]*$)"), "$1 {사용자명}" },
    };
    return rules;
}

const std::regex& closing_date()
{
    static const std::regex rule(R"(^\s*\d{4}\s*년\s*\d{1,2}\s*월\s*\d{1,2}\s*일\s*$)");
    return rule;
}

const std::regex& minimum_wage_sentence()
{
    static const std::regex rule(R"(\d{4}년 최저임금이 시간당 [\d,]+원)");
    return rule;
}

bool rewritten_section(const std::string& id)
{
    return id == "contract-final" || id == "work-rules" || id == "minor-education" || id == "confirmation"
        || id == "goods-agreement";
}

std::string rewrite_line(const std::string& id, const std::string& line)
{
    if (id == "contract-final")
        return std::regex_match(line, closing_date()) ? std::string("{계약일}") : line;
    std::string out = std::regex_replace(line, minimum_wage_sentence(), "{최저임금연도}년 최저임금이 시간당 {최저임금}");
    for (const Rewrite& rule : signer_rewrites())
        if (std::regex_match(out, rule.line))
            return std::regex_replace(out, rule.line, rule.replacement);
    return out;
}

std::string rewrite_body(const std::string& id, const std::string& body)
{
    std::string out;
    size_t start = 0;
    while (true) {
        size_t end = body.find('\n', start);
        out += rewrite_line(id, body.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

}

Json with_contract_placeholders(Json tmpl)
{
    if (!tmpl.is_object() || !tmpl.contains("sections") || !tmpl["sections"].is_array())
        return tmpl;
    for (Json& section : tmpl["sections"]) {
        if (!section.is_object() || !section.contains("id") || !section["id"].is_string())
            continue;
        const std::string& id = section["id"].get_ref<const std::string&>();
        if (!rewritten_section(id) || !section.contains("body") || !section["body"].is_string())
            continue;
        section["body"] = rewrite_body(id, section["body"].get<std::string>());
    }
    return tmpl;
}

}
