// The pure rules of signing: the PDF file name, RFC 5987 encoding of the download name, Edge's
// install locations, the selected ids of a document upgrade, the contexts of a submission cut
// to 500 characters, and what a worker's signature is hashed over.
#include "common/errors.h"
#include "documents/contract_pdf.h"
#include "documents/document_upgrades.h"
#include "documents/signature_spots.h"
#include "documents/signing_requests.h"

#include <gtest/gtest.h>

using namespace tolva;

TEST(SigningRules, PdfFileName)
{
    // A run of forbidden characters becomes one underscore, while separated ones get one each:
    // "a/b:c" gives "a_b_c". Outer blanks are trimmed but a replaced slash stays, and a name with
    // nothing left falls back to the generic word for a worker.
    const std::pair<const char*, const char*> cases[] = {
        {"김근로", "Tolva-근로계약서-김근로.pdf"},
        {"김/근로", "Tolva-근로계약서-김_근로.pdf"},
        {"a\\/:*?\"<>|b", "Tolva-근로계약서-a_b.pdf"},
        {"a/b:c", "Tolva-근로계약서-a_b_c.pdf"},
        {"  /이름/  ", "Tolva-근로계약서-_이름_.pdf"},
        {"   ", "Tolva-근로계약서-근로자.pdf"},
        {"", "Tolva-근로계약서-근로자.pdf"},
    };
    for (auto [name, file] : cases)
        EXPECT_EQ(signed_contract_pdf_filename(name), file) << name;
}

TEST(SigningRules, Rfc5987Encoding)
{
    // Encoding works on UTF-8 bytes, so one Hangul syllable becomes three escapes: "근" is
    // %EA%B7%BC. Letters, hyphen, underscore and dot stay as they are.
    EXPECT_EQ(rfc5987_encode("Tolva-근로계약서-김_근로.pdf"),
        "Tolva-%EA%B7%BC%EB%A1%9C%EA%B3%84%EC%95%BD%EC%84%9C-%EA%B9%80_%EA%B7%BC%EB%A1%9C.pdf");
    // The percent sign must itself be escaped, or decoding would read it as the start of an
    // escape. Tilde and slash pass through.
    EXPECT_EQ(rfc5987_encode("a b~/c\"%"), "a%20b~/c%22%25");
}

TEST(SigningRules, EdgeLocations)
{
    // An empty base directory contributes no candidate, so the number of paths equals the number
    // of directories that are set.
    auto paths = edge_candidates("C:\\Program Files (x86)", "");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].filename(), "msedge.exe");
    EXPECT_EQ(edge_candidates("", "").size(), 0u);
    EXPECT_EQ(edge_candidates("x86", "x64").size(), 2u);
}

TEST(SigningRules, UpgradeSelection)
{
    // Ids are trimmed before duplicates are dropped, so the padded second entry merges with the
    // first; blank entries vanish and the order is kept.
    EXPECT_EQ(selected_document_ids(Json {"cctv-consent", " cctv-consent ", "", "  ", "goods"}),
        (std::vector<std::string> {"cctv-consent", "goods"}));
    // Null means that nothing was selected, whereas a bare string or an object is refused with an
    // error.
    EXPECT_TRUE(selected_document_ids(nullptr).empty());
    EXPECT_THROW(selected_document_ids("cctv-consent"), ValidationError);
    EXPECT_THROW(selected_document_ids(Json::object()), ValidationError);
}

const std::string ONE_PIXEL_PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
                                  "+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

TEST(SigningRules, ContextsAreCutToFiveHundredCharacters)
{
    std::string korean;
    for (int i = 0; i < 600; ++i)
        korean += "가";
    // Both required targets have a signature, and the contexts cover one text that is too long and
    // one value that is not text.
    Json body = {{"signerName", "김"}, {"requiredTargets", {"sign-1", "sign-2"}},
        {"signatures", {{"sign-1", ONE_PIXEL_PNG}, {"sign-2", ONE_PIXEL_PNG}}},
        {"targetContexts", {{"sign-1", korean}, {"sign-2", 42}}}};
    WorkerSubmission s = read_worker_submission(body);
    // Each syllable takes three bytes, so 500 characters are 1500 bytes. A cut at 500 bytes would
    // fall inside a character, as 500 is not divisible by 3.
    EXPECT_EQ(s.contexts["sign-1"].get<std::string>().size(), 500u * 3) << "characters, not bytes";
    EXPECT_EQ(s.contexts["sign-2"], "42");
}

TEST(SigningRules, WorkerSignedContent)
{
    // The worker's signature fields appear at the top level and again in the contract inside the
    // template, and both places must be cleared. Otherwise the hashed content would change through
    // the act of signing. The owner's signature stays part of it.
    Json detail = {{"id", "contract_1"}, {"signatureSignedAt", "x"}, {"signatureSignerName", "x"}, {"signatureDataUrl", "x"},
        {"signatureDocumentReceivedAt", "x"}, {"signatureTargetData", Json::object()}, {"ownerSignatureDataUrl", "o"},
        {"template", {{"sections", Json::array()}, {"contract", {{"signatureDataUrl", "x"}, {"worker_name", "김"}}}}}};
    Json content = worker_signed_content(detail);
    EXPECT_EQ(content.dump(), Json({{"id", "contract_1"}, {"ownerSignatureDataUrl", "o"},
                                       {"template", {{"sections", Json::array()}, {"contract", {{"worker_name", "김"}}}}}})
                                  .dump());
}

// Spots as the document page marks them: the worker's "(인)" and "서명, 인)", a bare signer
// line, not the employer's mark, not inside a placeholder, attachable documents only while
// included.
TEST(SigningRules, WorkerSignatureSpotsOfADocument)
{
    // Takes the extra keys by value, so adding the body changes a private copy and the default
    // argument starts empty on each call.
    auto section = [](const std::string& body, Json extra = Json::object()) {
        extra["body"] = body;
        return extra;
    };
    struct Case {
        const char* what;
        Json sections;
        Json include;
        size_t spots;
    };
    // The three-spot case adds two seals in the first section to one bare signer line in the
    // second. In the last case cctv-consent counts through its id alone, without an optional flag,
    // while x is optional and switched off, which leaves one.
    const Case cases[] = {
        { "a worker's seal", Json::array({ section("근로자: {근로자명} (인)") }), Json::object(), 1 },
        { "the employer's seal is not the worker's", Json::array({ section("사용자: {사용자명} (인)") }), Json::object(), 0 },
        { "both on one line", Json::array({ section("사용자 {사용자명} (인)  근로자 {근로자명} (서명, 인)") }), Json::object(), 1 },
        { "a bare signer line", Json::array({ section("  참석자 : ") }), Json::object(), 1 },
        { "a marked signer line counts once", Json::array({ section("근무자: (인)") }), Json::object(), 1 },
        { "a placeholder is skipped whole", Json::array({ section("{(인)} 확인") }), Json::object(), 0 },
        { "lines of several sections", Json::array({ section("근로자 (인)\n\n성명 (인)"), section("근로자: ") }),
            Json::object(), 3 },
        { "an attachable document left out", Json::array({ section("근로자 (인)", { { "id", "cctv-consent" } }) }),
            Json::object(), 0 },
        { "an attachable document included",
            Json::array({ section("근로자 (인)", { { "id", "cctv-consent" } }), section("동의자 (인)", { { "id", "x" }, { "optional", true } }) }),
            Json { { "cctv-consent", true }, { "x", false } }, 1 },
    };
    for (const Case& c : cases) {
        Json tmpl = { { "sections", c.sections }, { "includeOptions", c.include } };
        EXPECT_EQ(worker_signature_spot_count(tmpl), c.spots) << c.what;
    }
    EXPECT_EQ(worker_signature_spot_count(Json::object()), 0u);
}

TEST(SigningRules, SignerNameIsTheWorkersWithBlanksIgnored)
{
    // Blanks are removed from both names, inside as well as around them, and the rest must match
    // in full: a shorter name or an added suffix is refused.
    EXPECT_TRUE(signer_name_matches("박민수", "박민수"));
    EXPECT_TRUE(signer_name_matches("  박 민수 ", "박민수"));
    EXPECT_TRUE(signer_name_matches("박\xE3\x80\x80민수", "박 민수")) << "the ideographic space";
    EXPECT_FALSE(signer_name_matches("박민", "박민수"));
    EXPECT_FALSE(signer_name_matches("박민수님", "박민수"));
    EXPECT_FALSE(signer_name_matches("", "")) << "a worker without a name matches nothing";
}
