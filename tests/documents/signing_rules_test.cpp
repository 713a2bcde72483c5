// The pure rules of signing: the PDF file name, RFC 5987 encoding of the download name, Edge's
// install locations, the selected ids of a document upgrade, the contexts of a submission cut
// to 500 characters, and what a worker's signature is hashed over.
#include "common/errors.h"
#include "documents/contract_pdf.h"
#include "documents/document_upgrades.h"
#include "documents/signing_requests.h"

#include <gtest/gtest.h>

using namespace tolva;

TEST(SigningRules, PdfFileName)
{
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
    EXPECT_EQ(rfc5987_encode("Tolva-근로계약서-김_근로.pdf"),
        "Tolva-%EA%B7%BC%EB%A1%9C%EA%B3%84%EC%95%BD%EC%84%9C-%EA%B9%80_%EA%B7%BC%EB%A1%9C.pdf");
    EXPECT_EQ(rfc5987_encode("a b~/c\"%"), "a%20b~/c%22%25");
}

TEST(SigningRules, EdgeLocations)
{
    auto paths = edge_candidates("C:\\Program Files (x86)", "");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].filename(), "msedge.exe");
    EXPECT_EQ(edge_candidates("", "").size(), 0u);
    EXPECT_EQ(edge_candidates("x86", "x64").size(), 2u);
}

TEST(SigningRules, UpgradeSelection)
{
    EXPECT_EQ(selected_document_ids(Json {"cctv-consent", " cctv-consent ", "", "  ", "goods"}),
        (std::vector<std::string> {"cctv-consent", "goods"}));
    EXPECT_TRUE(selected_document_ids(nullptr).empty());
    EXPECT_THROW(selected_document_ids("cctv-consent"), ValidationError);
    EXPECT_THROW(selected_document_ids(Json::object()), ValidationError);
}

TEST(SigningRules, ContextsAreCutToFiveHundredCharacters)
{
    std::string korean;
    for (int i = 0; i < 600; ++i)
        korean += "가";
    Json body = {{"signerName", "김"}, {"requiredTargets", {"sign-1", "sign-2"}},
        {"signatures", {{"sign-1", "data:image/png;base64,"}, {"sign-2", "data:image/png;base64,AAAA"}}},
        {"targetContexts", {{"sign-1", korean}, {"sign-2", 42}}}};
    WorkerSubmission s = read_worker_submission(body);
    EXPECT_EQ(s.contexts["sign-1"].get<std::string>().size(), 500u * 3) << "characters, not bytes";
    EXPECT_EQ(s.contexts["sign-2"], "42");
}

TEST(SigningRules, WorkerSignedContent)
{
    Json detail = {{"id", "contract_1"}, {"signatureSignedAt", "x"}, {"signatureSignerName", "x"}, {"signatureDataUrl", "x"},
        {"signatureDocumentReceivedAt", "x"}, {"signatureTargetData", Json::object()}, {"ownerSignatureDataUrl", "o"},
        {"template", {{"sections", Json::array()}, {"contract", {{"signatureDataUrl", "x"}, {"worker_name", "김"}}}}}};
    Json content = worker_signed_content(detail);
    EXPECT_EQ(content.dump(), Json({{"id", "contract_1"}, {"ownerSignatureDataUrl", "o"},
                                       {"template", {{"sections", Json::array()}, {"contract", {{"worker_name", "김"}}}}}})
                                  .dump());
}
