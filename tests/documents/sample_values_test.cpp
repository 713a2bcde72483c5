// Written-in sample values of the built-in sections read back as placeholders: each line shape
// that carried the preview contract's names, the generation date or one year's minimum wage.
#include "documents/sample_values.h"

#include "documents/contract_template.h"

#include <gtest/gtest.h>

using namespace tolva;

namespace {

Json one_section(const std::string& id, const std::string& body)
{
    return Json {{"title", "근로계약서"}, {"sections", Json::array({Json {{"id", id}, {"title", "t"}, {"body", body}}})}};
}

std::string rewritten(const std::string& id, const std::string& body)
{
    return with_contract_placeholders(one_section(id, body))["sections"][0]["body"].get<std::string>();
}

}

TEST(SampleValues, LineShapesOfTheBuiltInSections)
{
    struct Case {
        const char* id;
        const char* line;
        const char* expected;
    };
    const Case cases[] = {
        {"confirmation", "근무자: 홍길동(예시)", "근무자: {근로자명}"},
        {"goods-agreement", "근무자: 김철수 (인)", "근무자: {근로자명} (인)"},
        {"minor-education", "참석자: 홍길동(예시) (인)", "참석자: {근로자명} (인)"},
        {"minor-education", "교육자: 직위 사장 / 성명 대표자", "교육자: 직위 사장 / 성명 {사용자명}"},
        {"work-rules", "(성명 : 홍길동(예시) 서명, 인)", "(성명 : {근로자명} 서명, 인)"},
        {"work-rules", "다. 근로자는 2026년 최저임금이 시간당 10,320원임을 알고 있다.",
            "다. 근로자는 {최저임금연도}년 최저임금이 시간당 {최저임금}임을 알고 있다."},
        {"contract-final", "2026 년 12 월 21 일", "{계약일}"},
        // Already placeholders, other lines, and other sections stay as they are.
        {"confirmation", "근무자: {근로자명}", "근무자: {근로자명}"},
        {"contract-final", "사용자(갑): {사용자명} (인)    근로자(을): {근로자명} (인)",
            "사용자(갑): {사용자명} (인)    근로자(을): {근로자명} (인)"},
        {"contract-final", "계약일은 2026 년 12 월 21 일이다.", "계약일은 2026 년 12 월 21 일이다."},
        {"article-11", "근무자: 김철수", "근무자: 김철수"},
        {"custom-1", "2026 년 12 월 21 일", "2026 년 12 월 21 일"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rewritten(c.id, c.line), c.expected) << c.id << ": " << c.line;
}

TEST(SampleValues, TheBuiltInDefaultOfAnyRecordReadsAsTheContractsOwn)
{
    Json sample = {{"worker_name", "홍길동(예시)"}, {"owner_name", "대표자"}};
    Json once = with_contract_placeholders(default_contract_template(sample, "2026-12-21"));
    std::string text = once.dump();
    EXPECT_EQ(text.find("홍길동"), std::string::npos) << text;
    EXPECT_EQ(text.find("2026 년 12 월 21 일"), std::string::npos);
    EXPECT_EQ(text.find("성명 대표자"), std::string::npos);
    EXPECT_EQ(with_contract_placeholders(once), once);
    // Keys other than section bodies pass through; a document without sections is left alone.
    EXPECT_EQ(once["includeOptions"], default_contract_template(sample, "2026-12-21")["includeOptions"]);
    EXPECT_EQ(with_contract_placeholders(Json {{"title", "x"}}), (Json {{"title", "x"}}));
}
