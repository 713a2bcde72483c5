// The template model: the built-in default, normalisation, the contract map and the preview
// record, plus the check that the shipped factory default file is the built-in default.
#include "documents/contract_template.h"

#include "common/calendar.h"
#include "common/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include "tolva_source_root.h"

using namespace tolva;

namespace {

// Shared by the fixtures and both normalisation wrappers, so a template built here and one rebuilt
// inside normalisation carry the same closing date and can be compared whole.
const std::string DAY = "2026-03-05";

Json sample_contract()
{
    // The two names are the values the closing-section test searches for in the bodies, so
    // changing one here means changing those expectations too.
    return Json {{"worker_name", "김근로"}, {"owner_name", "박사장"}, {"hourly_wage", 10320}};
}

// Gives the section order as plain ids, so a test can compare positions. A section without an id
// shows up as "?" rather than throwing.
std::vector<std::string> ids_of(const Json& tmpl)
{
    std::vector<std::string> ids;
    for (const Json& s : tmpl["sections"])
        ids.push_back(s.value("id", std::string("?")));
    return ids;
}

// A missing section gives an empty string, because find_section returns null for an unknown id.
// Callers that go on to take the first or last line therefore need the section to be present with
// some text.
std::string body_of(const Json& tmpl, const std::string& id)
{
    const Json* s = find_section(tmpl, id);
    return s ? (*s)["body"].get<std::string>() : "";
}

// Blank lines in the middle are kept as empty strings, but a final newline adds no extra entry:
// "a\n\nb\n" gives "a", "", "b". That is why back() is the last written line.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Counts matches that do not overlap, since each search resumes after the previous match: "aa"
// occurs twice in "aaaa". The part must not be empty, as the position would then never advance and
// the loop would not end.
size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// A stored template as an owner might have left it: the default with some sections removed.
Json default_without(std::initializer_list<const char*> removed)
{
    Json tmpl = default_contract_template(sample_contract(), DAY);
    // The survivors are copied into a second array, so nothing is erased from the list while it is
    // being walked.
    Json kept = Json::array();
    for (const Json& s : tmpl["sections"])
        if (std::find(removed.begin(), removed.end(), s["id"].get<std::string>()) == removed.end())
            kept.push_back(s);
    // Only the sections change. The list of add-ons already offered and the include options still
    // describe the full default, so an add-on left out here reads as removed by the owner unless
    // the test also resets builtinAddonsMigrated.
    tmpl["sections"] = kept;
    return tmpl;
}

// Runs normalisation with upgrades on, the mode that may add sections. Its counterpart below
// leaves the options at their defaults, and many tests run both on the same input to show what the
// flag alone changes.
Json upgraded(Json tmpl) { return normalize_contract_template(std::move(tmpl), sample_contract(), DAY, {.upgrade_defaults = true}); }
Json plain(Json tmpl) { return normalize_contract_template(std::move(tmpl), sample_contract(), DAY); }

}

TEST(DefaultTemplate, SectionsInOrderWithTitlesAndFlags)
{
    Json tmpl = default_contract_template(sample_contract(), DAY);
    EXPECT_EQ(tmpl["title"], "근로계약서");
    EXPECT_EQ(tmpl["source"], "기본 근로계약서 표준 틀");
    EXPECT_EQ(tmpl["builtinAddonsMigrated"], Json::array({"business-breach-special", "cctv-consent"}));
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping,
    // so the commas inside the initialiser would otherwise split the macro's arguments.
    EXPECT_EQ(tmpl["includeOptions"], (Json {{"minor-education", false}, {"confirmation", false},
                                          {"goods-agreement", false}, {"business-breach-special", false},
                                          {"cctv-consent", false}}));

    // One row per section in document order. Optional sections can be attached or left out, and
    // the last two are also marked as eligible for upgrades.
    struct Row { const char* id; const char* title; bool optional; bool eligible; };
    std::vector<Row> rows = {{"page1-parties", "근로계약서 - 당사자", false, false},
        {"article-1", "제1조 계약의 목적 및 성실의무", false, false},
        {"article-2", "제2조 고용형태 및 계약기간", false, false},
        {"article-3", "제3조 근무장소 및 업무내용", false, false},
        {"article-4", "제4조 근로일, 근로시간 및 휴게시간", false, false},
        {"article-5", "제5조 임금, 지급방법 및 세액공제", false, false},
        {"article-6", "제6조 주휴일, 휴일 및 휴가", false, false},
        {"article-7", "제7조 수습기간 및 교육", false, false},
        {"article-8", "제8조 매장 준수사항 및 금지행위", false, false},
        {"article-9", "제9조 퇴직, 계약종료 및 금품청산", false, false},
        {"article-10", "제10조 개인정보 및 비밀유지", false, false},
        {"article-11", "제11조 기타 및 계약서 교부", false, false}, {"contract-final", "계약 체결 확인", false, false},
        {"work-rules", "취업규칙", false, false}, {"minor-education", "미성년자 단속교육 일지", true, false},
        {"confirmation", "확인서", true, false}, {"goods-agreement", "상품제공 합의서", true, false},
        {"business-breach-special", "업무상 배임등 특약사항", true, true},
        {"cctv-consent", "CCTV 촬영 및 이용동의서", true, true}};
    // An ASSERT rather than an EXPECT, because the loop below uses the row number as an index into
    // the sections and must not run when the two lengths differ.
    ASSERT_EQ(tmpl["sections"].size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Json& s = tmpl["sections"][i];
        EXPECT_EQ(s["id"], rows[i].id);
        EXPECT_EQ(s["title"], rows[i].title) << rows[i].id;
        // The flags are read with a false fallback, so a section that omits the key and one that
        // stores false both satisfy a false row.
        EXPECT_EQ(s.value("optional", false), rows[i].optional) << rows[i].id;
        EXPECT_EQ(s.value("upgradeEligible", false), rows[i].eligible) << rows[i].id;
        EXPECT_FALSE(s["body"].get<std::string>().empty()) << rows[i].id;
    }
    // A fresh document each call: changing one leaves the next untouched.
    tmpl["sections"][0]["title"] = "x";
    EXPECT_EQ(default_contract_template(sample_contract(), DAY)["sections"][0]["title"], "근로계약서 - 당사자");
}

TEST(DefaultTemplate, PlaceholdersAndFixedLines)
{
    Json tmpl = default_contract_template(sample_contract(), DAY);
    // Compares the full list of lines, so the empty string matters: it is the blank line that
    // separates the employer's details from the worker's.
    EXPECT_EQ(lines_of(body_of(tmpl, "page1-parties")),
        (std::vector<std::string> {"사업체명: {매장명}", "대표자: {사용자명}", "사업자등록번호: {사업자등록번호}",
            "소재지: {사업장주소}", "", "성명: {근로자명}", "주민/외국인번호: {주민외국인번호}",
            "연락처: {근로자연락처}", "주소: {근로자주소}"}));
    // Lists fragments that must occur somewhere in a body. The surrounding wording can change
    // without breaking this test, but losing a placeholder does, since a value could then no
    // longer be filled in at that point.
    struct Expect { const char* id; std::vector<const char*> parts; };
    for (const Expect& e : std::vector<Expect> {
             {"article-2", {"{고용형태}", "{계약시작일}", "{계약종료일}"}},
             {"article-3", {"{근무장소}", "{업무내용}"}},
             {"article-4", {"{근무시간}", "{휴게방식}, 기본 휴게 {휴게시간}"}},
             {"article-5", {"{시급}", "{지급방식}", "{지급일}", "{세액공제방법}"}},
             {"cctv-consent", {"{사용자명}", "{매장연락처}", "하지 않음", "______"}},
         }) {
        for (const char* part : e.parts)
            EXPECT_NE(body_of(tmpl, e.id).find(part), std::string::npos) << e.id << " lacks " << part;
    }
    // The acknowledgement must be the last line of its section, which is why back() is compared
    // instead of searching the body.
    EXPECT_EQ(lines_of(body_of(tmpl, "article-4")).back(),
        "위와 같이 근로시간 및 휴게시간을 충분히 숙지하였음을 확인함. (성명 : {근로자명} 서명, 인)");
    EXPECT_EQ(lines_of(body_of(tmpl, "article-11")).back(),
        "계약서 내용을 충분히 숙지하였음을 확인함. (성명 : {근로자명} 서명, 인)");
    EXPECT_EQ(lines_of(body_of(tmpl, "work-rules")).back(), "취업규칙을 충분히 숙지하였음을 확인함.");
    EXPECT_EQ(lines_of(body_of(tmpl, "cctv-consent")).back(), "근로자: {근로자명}");
    EXPECT_EQ(count_of(body_of(tmpl, "business-breach-special"), "근무자: {근로자명} (인)"), 3u);
    for (const char* heading : {"1. 민법 제750조 불법행위에 따른 손해배상 책임", "2. 형법 제356조 업무상횡령죄",
             "3. 근로기준법 제20조"})
        EXPECT_NE(body_of(tmpl, "business-breach-special").find(heading), std::string::npos) << heading;
    for (const char* heading : {"1. 업무전반", "2. 업무상 책임", "3. 수당 및 퇴직금", "4. 포상 및 상벌"})
        EXPECT_NE(body_of(tmpl, "work-rules").find(heading), std::string::npos) << heading;
    for (const char* heading : {"1. 설치·운영 목적과 적용 범위", "2. 촬영 및 보관 안내", "3. 개인영상정보 이용·관리",
             "4. 정보주체의 권리", "5. 동의 및 거부권 안내"})
        EXPECT_NE(body_of(tmpl, "cctv-consent").find(heading), std::string::npos) << heading;
}

TEST(DefaultTemplate, ClosingSectionsCarryTheRecordWrittenIn)
{
    Json tmpl = default_contract_template(sample_contract(), DAY);
    // Here the date is written in while both names stay placeholders. Month and day carry no
    // leading zero: 2026-03-05 becomes "2026 년 3 월 5 일".
    EXPECT_EQ(lines_of(body_of(tmpl, "contract-final")),
        (std::vector<std::string> {"위의 내용을 숙지하였음을 확인하고 근로계약을 체결함.", "2026 년 3 월 5 일",
            "사용자(갑): {사용자명} (인)    근로자(을): {근로자명} (인)"}));
    EXPECT_NE(body_of(tmpl, "work-rules").find("(성명 : 김근로 서명, 인)"), std::string::npos);
    EXPECT_NE(body_of(tmpl, "work-rules").find("2026년 최저임금이 시간당 10,320원"), std::string::npos);
    EXPECT_NE(body_of(tmpl, "minor-education").find("사장 / 성명 박사장"), std::string::npos);
    EXPECT_EQ(lines_of(body_of(tmpl, "minor-education")).back(), "참석자: 김근로 (인)");
    // These bodies repeat the signer line, so the count shows that the name was written in at each
    // place and not just at the first one.
    EXPECT_EQ(count_of(body_of(tmpl, "confirmation"), "근무자: 김근로"), 3u);
    EXPECT_EQ(count_of(body_of(tmpl, "goods-agreement"), "근무자: 김근로"), 4u);
    EXPECT_EQ(lines_of(body_of(tmpl, "goods-agreement")).back(), "근무자: 김근로 (인)");
    // The reverse check for the sections that take the worker's name directly: once it has been
    // written in, no name placeholder may remain beside it.
    for (const char* id : {"work-rules", "minor-education", "confirmation", "goods-agreement"})
        EXPECT_EQ(body_of(tmpl, id).find("{근로자명}"), std::string::npos) << id;

    // Without names the lines stay, with nothing written in.
    Json bare = default_contract_template(Json::object(), "2026-12-25");
    EXPECT_EQ(lines_of(body_of(bare, "contract-final"))[1], "2026 년 12 월 25 일");
    // The two spaces are intended: one stands before the empty name and one after it, so the seal
    // mark keeps its place on the line.
    EXPECT_EQ(lines_of(body_of(bare, "minor-education")).back(), "참석자:  (인)");
}

TEST(NormalizeTemplate, BrokenDocumentsBecomeTheDefault)
{
    // Built from the same contract and day that the wrappers pass on, so the replacement document
    // must match it in full, including the written-in names and date.
    Json expected = default_contract_template(sample_contract(), DAY);
    // Covers a null, a string, an array, an object without sections, and sections that are not an
    // array. The title "x" of the last one is lost as well, because the document is replaced
    // whole. An empty sections array does not count as broken; a later test covers it.
    for (const Json& broken : {Json(nullptr), Json("text"), Json::array(), Json::object(),
             Json {{"sections", "none"}}, Json {{"title", "x"}, {"sections", Json::object()}}}) {
        EXPECT_EQ(plain(broken), expected) << broken.dump();
        EXPECT_EQ(upgraded(broken), expected) << broken.dump();
    }
}

TEST(NormalizeTemplate, DefaultIsAlreadyNormalAndOtherKeysPassThrough)
{
    Json tmpl = default_contract_template(sample_contract(), DAY);
    // Normalising the default must be a no-op in both modes, otherwise reading an unedited
    // template would already alter it.
    EXPECT_EQ(upgraded(tmpl), tmpl);
    EXPECT_EQ(plain(tmpl), tmpl);
    // Adds keys at the top level and inside a section that normalisation does not manage. Index 3
    // is article-3, because the parties page comes first, and it still is afterwards since nothing
    // is inserted into a complete default.
    tmpl["factoryVersion"] = "2026.1";
    tmpl["documentUpgradeHistory"] = Json::array({Json {{"upgradedAt", "x"}}});
    tmpl["sections"][3]["custom"] = 7;
    Json again = upgraded(tmpl);
    EXPECT_EQ(again["factoryVersion"], "2026.1");
    EXPECT_EQ(again["documentUpgradeHistory"], tmpl["documentUpgradeHistory"]);
    EXPECT_EQ(again["sections"][3]["custom"], 7);
}

TEST(NormalizeTemplate, MissingClosingSectionRestoredOnlyWithUpgrades)
{
    Json without = default_without({"contract-final"});
    // Without upgrades a missing section is respected as it stands, so the lookup gives null.
    EXPECT_EQ(find_section(plain(without), "contract-final"), nullptr);

    Json restored = upgraded(without);
    std::vector<std::string> ids = ids_of(restored);
    auto at = std::find(ids.begin(), ids.end(), "contract-final");
    // Must stop the test on failure, because the lines below dereference the neighbours of this
    // iterator. Both neighbours exist in this fixture, as only the closing section was removed.
    ASSERT_NE(at, ids.end());
    EXPECT_EQ(*(at + 1), "work-rules");
    EXPECT_EQ(*(at - 1), "article-11");
    // The restored section equals the built-in one for this contract and day, so its date is
    // filled in from the arguments of the call rather than from the stored document.
    EXPECT_EQ(*find_section(restored, "contract-final"),
        *find_section(default_contract_template(sample_contract(), DAY), "contract-final"));

    // Without work rules it goes at the end (after the add-ons already present).
    Json neither = upgraded(default_without({"contract-final", "work-rules"}));
    EXPECT_EQ(ids_of(neither).back(), "contract-final");
}

TEST(NormalizeTemplate, BuiltinAddonsOfferedOnceAndNeverBroughtBack)
{
    // Not yet offered: appended at the end, not included, recorded as offered.
    Json older = default_without({"cctv-consent", "business-breach-special"});
    // An empty list means that neither add-on has been offered yet. This is what separates this
    // case from the removed one further down, where the list still names both.
    older["builtinAddonsMigrated"] = Json::array();
    older["includeOptions"] = Json {{"confirmation", true}};
    Json once = upgraded(older);
    std::vector<std::string> ids = ids_of(once);
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[ids.size() - 2], "business-breach-special");
    EXPECT_EQ(ids.back(), "cctv-consent");
    EXPECT_EQ(once["includeOptions"]["cctv-consent"], false);
    // The owner's existing choice survives while the newly added documents start as not included,
    // so an upgrade never attaches anything to a contract by itself.
    EXPECT_EQ(once["includeOptions"]["confirmation"], true);
    EXPECT_EQ(once["builtinAddonsMigrated"], Json::array({"business-breach-special", "cctv-consent"}));
    EXPECT_EQ(upgraded(once), once); // a second read changes nothing

    // Offered before and removed since: it stays away.
    Json removed = default_without({"cctv-consent"});
    Json read = upgraded(removed);
    EXPECT_EQ(find_section(read, "cctv-consent"), nullptr);
    // The option key goes together with the section. The default's includeOptions still held it,
    // so this shows that the map is rebuilt from the sections present.
    EXPECT_FALSE(read["includeOptions"].contains("cctv-consent"));

    // Without upgrades nothing is appended; the list is still tidied.
    Json messy = default_without({"cctv-consent", "business-breach-special"});
    // Tidying drops the number, removes the duplicate and sorts the rest: "zeta", "alpha", 3,
    // "zeta" becomes "alpha", "zeta". Names that match no built-in add-on are kept.
    messy["builtinAddonsMigrated"] = Json::array({"zeta", "alpha", 3, "zeta"});
    Json tidy = plain(messy);
    EXPECT_EQ(find_section(tidy, "cctv-consent"), nullptr);
    EXPECT_EQ(tidy["builtinAddonsMigrated"], Json::array({"alpha", "zeta"}));
    // The default has 19 sections and two were removed, so 17 shows that nothing was added back.
    EXPECT_EQ(ids_of(tidy).size(), 17u);
}

TEST(NormalizeTemplate, PresentAddonKeepsOrGetsOptionalAndBecomesEligible)
{
    // A null optional stands for a section without that key. An explicit false must survive, while
    // a missing key becomes true.
    struct Case { Json optional; Json expected; };
    for (const Case& c : std::vector<Case> {{Json(false), Json(false)}, {Json(), Json(true)}, {Json(true), Json(true)}}) {
        Json tmpl = default_contract_template(sample_contract(), DAY);
        // Clears the record of offers although both add-ons are present. The upgrade must then
        // adopt the existing section, keeping its text, instead of appending a second copy, which
        // the count of 19 below confirms.
        tmpl["builtinAddonsMigrated"] = Json::array();
        Json& cctv = tmpl["sections"][18];
        // The section is picked by position, so this stops the test if the default's order
        // changes, before the wrong section is edited.
        ASSERT_EQ(cctv["id"], "cctv-consent");
        cctv.erase("upgradeEligible");
        cctv.erase("optional");
        if (!c.optional.is_null())
            cctv["optional"] = c.optional;
        cctv["body"] = "owner's own text";

        Json read = upgraded(tmpl);
        const Json& section = *find_section(read, "cctv-consent");
        EXPECT_EQ(section["optional"], c.expected) << c.optional.dump();
        EXPECT_EQ(section["upgradeEligible"], true);
        EXPECT_EQ(section["body"], "owner's own text");
        EXPECT_EQ(ids_of(read).size(), 19u);
        // optional false keeps its includeOptions key: the id is one of the attachable documents.
        EXPECT_EQ(read["includeOptions"]["cctv-consent"], false);

        // Without upgrades the section is left as it was.
        Json untouched = plain(tmpl);
        EXPECT_FALSE(find_section(untouched, "cctv-consent")->contains("upgradeEligible"));
    }
}

TEST(NormalizeTemplate, IncludeOptionsRebuiltByTruthiness)
{
    Json tmpl = default_contract_template(sample_contract(), DAY);
    // The optional flag is judged by truthiness too: 1 makes my-doc an optional section with its
    // own option key. The section without an id gets no key, as there is nothing to name it by.
    tmpl["sections"].push_back(Json {{"id", "my-doc"}, {"title", "별지"}, {"body", "..."}, {"optional", 1}});
    tmpl["sections"].push_back(Json {{"id", "plain-doc"}, {"title", "참고"}, {"body", "..."}, {"optional", false}});
    tmpl["sections"].push_back(Json {{"title", "이름 없는 별지"}, {"body", "..."}, {"optional", true}});
    // Mixes value types on purpose. "yes", "on" and 2.5 count as true; 0, an empty string and an
    // empty array count as false. The keys gone, article-1 and plain-doc disappear although they
    // are true, since no optional section stands behind them.
    tmpl["includeOptions"] = Json {{"confirmation", "yes"}, {"goods-agreement", 0}, {"minor-education", ""},
        {"cctv-consent", 2.5}, {"business-breach-special", Json::array()}, {"gone", true}, {"article-1", true},
        {"my-doc", "on"}, {"plain-doc", true}};
    Json read = plain(tmpl);
    EXPECT_EQ(read["includeOptions"], (Json {{"minor-education", false}, {"confirmation", true},
                                          {"goods-agreement", false}, {"business-breach-special", false},
                                          {"cctv-consent", true}, {"my-doc", true}}));

    // Options that are not an object hold no usable choice, so each document falls back to not
    // included.
    tmpl["includeOptions"] = "all";
    Json all = plain(tmpl); // a range-for keeps no temporary alive but its last one
    for (const auto& [id, value] : all["includeOptions"].items())
        EXPECT_EQ(value, false) << id;
}

// A document that holds nothing but its sections gains its bookkeeping keys on the way; the
// sections it is read from must still be the ones the include options are built from.
TEST(NormalizeTemplate, DocumentOfOnlySectionsGainsItsBookkeeping)
{
    Json bare = Json {{"sections", Json::array({Json {{"id", "my-doc"}, {"title", "별지"}, {"body", "..."},
                                                  {"optional", true}}})}};
    // Both modes must keep the owner's section and build its option key. With upgrades the
    // built-in add-ons join the options, but the document's own section stays in front.
    for (bool upgrades : {false, true}) {
        Json read = normalize_contract_template(bare, sample_contract(), DAY, {.upgrade_defaults = upgrades});
        EXPECT_TRUE(read["builtinAddonsMigrated"].is_array());
        EXPECT_EQ(read["includeOptions"]["my-doc"], false) << upgrades;
        if (upgrades) {
            EXPECT_EQ(read["includeOptions"]["cctv-consent"], false);
            EXPECT_EQ(ids_of(read).front(), "my-doc");
        }
    }
}

// An owner's document that holds only a title and sections: every key normalisation adds
// (builtinAddonsMigrated, includeOptions) is new to it, and adding a key to a JSON object
// moves its members. The sections read after that must still be the document's own.
TEST(NormalizeTemplate, DocumentsWithoutTheAddedKeys)
{
    Json one_section = Json::array({Json {{"id", "article-1"}, {"title", "제1조"}, {"body", "새 본문"}}});
    // Holds the section order expected from each mode for one input. With upgrades the closing
    // section precedes the add-ons, as it is restored before they are appended; had it come later,
    // it would be last when work-rules is absent.
    struct Case { Json tmpl; std::vector<std::string> upgraded_ids; std::vector<std::string> plain_ids; };
    std::vector<Case> cases {
        {Json {{"title", "새 기본틀"}, {"sections", one_section}},
            {"article-1", "contract-final", "business-breach-special", "cctv-consent"}, {"article-1"}},
        {Json {{"sections", one_section}}, {"article-1", "contract-final", "business-breach-special", "cctv-consent"},
            {"article-1"}},
        {Json {{"title", "빈 틀"}, {"sections", Json::array()}}, {"contract-final", "business-breach-special", "cctv-consent"},
            {}},
        {Json {{"title", "별지만"}, {"sections", Json::array({Json {{"id", "my-doc"}, {"optional", true}}})}},
            {"my-doc", "contract-final", "business-breach-special", "cctv-consent"}, {"my-doc"}},
    };
    for (const Case& c : cases) {
        Json read = upgraded(c.tmpl);
        EXPECT_EQ(ids_of(read), c.upgraded_ids) << c.tmpl.dump();
        // The null fallback lets one comparison cover both kinds of input: a title is kept
        // unchanged, and a document without one does not gain one.
        EXPECT_EQ(read.value("title", Json()), c.tmpl.value("title", Json())) << c.tmpl.dump();
        EXPECT_EQ(read["builtinAddonsMigrated"], Json::array({"business-breach-special", "cctv-consent"}));
        Json include = Json {{"business-breach-special", false}, {"cctv-consent", false}};
        // Among these inputs, only the my-doc one brings an optional section of its own, so only
        // there does a third key appear.
        if (c.upgraded_ids.front() == "my-doc")
            include = Json {{"my-doc", false}, {"business-breach-special", false}, {"cctv-consent", false}};
        EXPECT_EQ(read["includeOptions"], include) << c.tmpl.dump();
        // A second pass must change nothing, since the add-ons are by now recorded as offered and
        // the closing section is in place.
        EXPECT_EQ(upgraded(read), read) << c.tmpl.dump();

        Json kept = plain(c.tmpl);
        EXPECT_EQ(ids_of(kept), c.plain_ids) << c.tmpl.dump();
        // Without upgrades nothing has been offered, so the list is created empty. Naming the
        // add-ons here would stop a later upgrade from ever adding them.
        EXPECT_EQ(kept["builtinAddonsMigrated"], Json::array());
    }
}

TEST(ContractMap, ExactlyTheThirtySixKeys)
{
    // Mixes plain values, a null, nested objects and two keys that do not belong in the map, id
    // and template.
    Json record = {{"title", "아르바이트 계약"}, {"worker_name", "김근로"}, {"hourly_wage", 11000}, {"end_date", nullptr},
        {"weekly_pattern", Json {{"0", Json {{"enabled", true}}}}}, {"signatureTargetData", Json {{"sign-1", "data:"}}},
        {"id", "contract_1"}, {"template", Json::object()}};
    Json map = contract_map(record);
    // Stops here on a different size, because the loop below steps through the key table once per
    // map entry without a bound of its own. The loop also fixes the order of the keys.
    ASSERT_EQ(map.size(), 36u);
    size_t i = 0;
    for (const auto& [key, value] : map.items())
        EXPECT_EQ(key, CONTRACT_MAP_KEYS[i++]);
    EXPECT_EQ(map["hourly_wage"], 11000);
    // A null value and a missing key both come out as an empty string, so the map has the same
    // keys whatever the record holds.
    EXPECT_EQ(map["end_date"], "");
    EXPECT_EQ(map["store_name"], "");
    EXPECT_EQ(map["weekly_pattern"], record["weekly_pattern"]);
    EXPECT_EQ(map["signatureTargetData"], record["signatureTargetData"]);
    EXPECT_FALSE(map.contains("id"));

    Json tmpl = default_contract_template(record, DAY);
    Json attached = attach_contract_to_template(tmpl, record);
    EXPECT_EQ(attached["contract"], map);
    // Attaching works on a copy and leaves the template itself unchanged. Taking the contract out
    // again must give back exactly that template.
    EXPECT_FALSE(tmpl.contains("contract"));
    EXPECT_EQ(template_without_contract(attached), tmpl);
}

TEST(ContractTemplateDocument, OwnerDocumentsMustHoldObjectSections)
{
    // An empty list of sections is accepted. A single element that is not an object is enough to
    // refuse the document, as the last bad case shows with one good and one bad entry.
    EXPECT_TRUE(is_template_document(Json {{"sections", Json::array()}}));
    EXPECT_TRUE(is_template_document(default_contract_template(sample_contract(), DAY)));
    for (const Json& bad : {Json::object(), Json::array(), Json {{"sections", "x"}},
             Json {{"sections", Json::array({Json::object(), "text"})}}})
        EXPECT_FALSE(is_template_document(bad)) << bad.dump();
}

TEST(PreviewContract, FallbacksAndStoreValues)
{
    Json bare = preview_contract_record(nullptr, nullptr, "2028-01-01");
    EXPECT_EQ(bare["store_name"], "예시 매장");
    EXPECT_EQ(bare["workplace"], "예시 매장");
    EXPECT_EQ(bare["worker_name"], "홍길동(예시)");
    EXPECT_EQ(bare["owner_name"], "대표자");
    EXPECT_EQ(bare["start_date"], "2028-01-01");
    // The end date is the start plus 364 days. From 1 January 2028 that is 30 December, because
    // the year has 366 days; in the second half, 2026-03-05 gives 2027-03-04.
    EXPECT_EQ(bare["end_date"], "2028-12-30"); // a leap year
    EXPECT_EQ(bare["hourly_wage"], 10320);
    EXPECT_EQ(bare["weekly_pattern"]["4"]["enabled"], true);
    EXPECT_EQ(bare["weekly_pattern"]["5"]["enabled"], false);
    EXPECT_EQ(bare["signatureTargetData"], Json::object());
    EXPECT_EQ(contract_map(bare).size(), 36u);
    // The record itself lacks three of the map's keys, which contract_map fills with empty strings
    // to reach the 36 checked above.
    EXPECT_EQ(bare.size(), 33u); // the contract map minus the three tax counts

    // Once a store or worker is given, its gaps become empty strings and not sample values: the
    // null address and the absent business number both read as "".
    Json store = {{"store_name", "본점"}, {"owner_name", "박사장"}, {"phone", "02-123-4567"}, {"address", nullptr}};
    Json worker = {{"name", "김근로"}, {"phone", "010-1111-2222"}};
    Json real = preview_contract_record(store, worker, "2026-03-05");
    EXPECT_EQ(real["store_name"], "본점");
    EXPECT_EQ(real["workplace"], "본점");
    EXPECT_EQ(real["store_phone"], "02-123-4567");
    EXPECT_EQ(real["store_address"], "");
    EXPECT_EQ(real["business_no"], "");
    EXPECT_EQ(real["worker_name"], "김근로");
    EXPECT_EQ(real["resident_no"], "");
    EXPECT_EQ(real["end_date"], "2027-03-04");
}

TEST(Dates, AddDaysAndClosingDateText)
{
    EXPECT_EQ(add_days("2026-02-28", 1), "2026-03-01");
    EXPECT_EQ(add_days("2026-12-31", 364), "2027-12-30");
    // Text that is not a date comes back unchanged instead of throwing.
    EXPECT_EQ(add_days("not a date", 3), "not a date");
    EXPECT_EQ(contract_final_date_text("2026-03-05"), "2026 년 3 월 5 일");
    EXPECT_EQ(contract_final_date_text("2027-11-30"), "2027 년 11 월 30 일");
}

// The factory default file is the built-in default of the preview contract of an empty
// installation, as of the day it was generated. Run this test with
// TOLVA_WRITE_FACTORY_TEMPLATE=1 to regenerate the file after changing the built-in text.
TEST(FactoryDefaultFile, IsTheBuiltInDefault)
{
    const std::string path = std::string(TOLVA_SOURCE_ROOT) + "/assets/contract-template-default.json";
    // The null check must come first, since a std::string cannot be built from the null pointer
    // that getenv returns for an unset variable. Values other than "1" leave the file alone.
    if (const char* write = std::getenv("TOLVA_WRITE_FACTORY_TEMPLATE"); write && std::string(write) == "1") {
        // The clock is read once and the same day is used for the preview record and the closing
        // section, so the two cannot differ around midnight.
        std::string today = clock::today_kst();
        Json generated = default_contract_template(preview_contract_record(nullptr, nullptr, today), today);
        // Binary mode keeps "\n" from being turned into "\r\n" on Windows, so the generated file
        // is the same on each platform.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << generated.dump(2, ' ', false) << "\n";
        ASSERT_TRUE(out.good()) << path;
    }
    // The output stream above is closed at the end of its block, so a regenerated file is complete
    // on disk before it is read back and checked here.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    Json shipped = Json::parse(in);
    // The day the file was made is the one written into its closing section.
    std::string dated = lines_of(body_of(shipped, "contract-final")).at(1);
    int y = 0, m = 0, d = 0;
    // Reads the day back from the text: "2026 년 3 월 5 일" gives 2026, 3 and 5, which the format
    // below pads to 2026-03-05.
    ASSERT_EQ(std::sscanf(dated.c_str(), "%d 년 %d 월 %d 일", &y, &m, &d), 3) << dated;
    char day[16];
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", y, m, d);
    // Rebuilding with the file's own day instead of today keeps the test passing on later dates,
    // so a difference means that the built-in text and the file have drifted apart.
    EXPECT_EQ(shipped, default_contract_template(preview_contract_record(nullptr, nullptr, day), day))
        << "regenerate with TOLVA_WRITE_FACTORY_TEMPLATE=1";
}
