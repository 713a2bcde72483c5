// What every phone link shares: its base address, its expiry, the signature images sent back
// through it, the content hash of what was signed, and the QR image of the link itself.
#include "common/canonical_json.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/network.h"
#include "common/qr_image.h"
#include "common/signing_links.h"
#include "common/text.h"
#include "support/png_samples.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tolva;

namespace {

Request request_with(std::map<std::string, std::string> headers, int server_port = 8080)
{
    Request request;
    request.headers = std::move(headers);
    request.server_port = server_port;
    return request;
}

std::string signature_error(const std::string& value)
{
    try {
        EXPECT_EQ(validate_signature_data_url(value), value);
        return "";
    } catch (const ValidationError& error) {
        return error.what();
    }
}

}

TEST(SigningBaseUrl, PublicBaseHostAndLoopback)
{
    const std::string lan = "http://" + local_ip() + ":8080";
    struct Case {
        std::map<std::string, std::string> headers;
        std::string base;
    };
    const Case cases[] = {
        // The gateway's address wins; trailing slashes go, a path stays.
        { { { "x-tolva-public-base", " https://gw.example.kr/s/abc// " }, { "host", "192.168.0.5:8080" } },
            "https://gw.example.kr/s/abc" },
        { { { "x-tolva-public-base", "http://shop.example.kr" } }, "http://shop.example.kr" },
        // Another scheme or an empty header: the Host header decides.
        { { { "x-tolva-public-base", "ftp://gw.example.kr" }, { "host", "192.168.0.5:8080" } }, "http://192.168.0.5:8080" },
        { { { "x-tolva-public-base", "  " }, { "host", "192.168.0.5:8080" } }, "http://192.168.0.5:8080" },
        { { { "host", "192.168.0.5:8080" } }, "http://192.168.0.5:8080" },
        { { { "host", "tolva.local:9000" } }, "http://tolva.local:9000" },
        // The server machine itself: a phone needs the LAN address and the server's own port.
        { { { "host", "localhost:8080" } }, lan },
        { { { "host", "127.0.0.1:8080" } }, lan },
        { { { "host", "localhost:3000" } }, lan },
        { {}, lan },
    };
    for (const Case& c : cases) {
        std::string label = c.headers.count("host") ? c.headers.at("host") : "(no host)";
        EXPECT_EQ(signing_base_url(request_with(c.headers)), c.base) << label;
    }
    // The listening port, not the one in the header.
    EXPECT_EQ(signing_base_url(request_with({ { "host", "localhost:3000" } }, 18080)), "http://" + local_ip() + ":18080");
}

TEST(SignatureImage, ThreeTestsInOrderWithTheSizeBoundary)
{
    const std::string prefix = "data:image/png;base64,";
    const std::string at_limit = tolva::testing::png_of_length(MAX_SIGNATURE_BASE64_CHARS);
    const std::string base64_of_png = tolva::testing::PNG.substr(prefix.size());
    struct Case {
        std::string value;
        std::string error;
    };
    const Case cases[] = {
        { tolva::testing::PNG, "" },
        { at_limit, "" },
        { at_limit + "A", "서명 이미지의 크기가 너무 큽니다." },
        // Base64 that is no PNG, or a PNG that does not decode to its end.
        { prefix, "서명 이미지가 손상되었습니다." },
        { prefix + "iVBORw0KGgo=", "서명 이미지가 손상되었습니다." },
        { prefix + std::string(400, 'A'), "서명 이미지가 손상되었습니다." },
        { prefix + base64_of_png.substr(0, 64), "서명 이미지가 손상되었습니다." },
        // Sizes come from the header, before anything is inflated.
        { tolva::testing::png_claiming(20000, 20000, 1500000), SIGNATURE_TOO_WIDE_MESSAGE },
        { tolva::testing::png_claiming(4001, 1), SIGNATURE_TOO_WIDE_MESSAGE },
        { tolva::testing::png_claiming(4000, 2001), SIGNATURE_TOO_WIDE_MESSAGE },
        // Within the limits the header's claim must hold: one pixel of data for 4000 × 2000 is broken.
        { tolva::testing::png_claiming(4000, 2000), "서명 이미지가 손상되었습니다." },
        // The size test comes before the decoding test.
        { prefix + std::string(MAX_SIGNATURE_BASE64_CHARS + 1, '*'), "서명 이미지의 크기가 너무 큽니다." },
        { "data:image/jpeg;base64,iVBORw0KGgo=", "서명 이미지가 올바르지 않습니다." },
        { "DATA:image/png;base64,iVBORw0KGgo=", "서명 이미지가 올바르지 않습니다." },
        { "", "서명 이미지가 올바르지 않습니다." },
        { prefix + "iVBO\nRw0K", "서명 이미지가 손상되었습니다." },
        { prefix + "iVBO Rw0K", "서명 이미지가 손상되었습니다." },
        { prefix + "ab-_", "서명 이미지가 손상되었습니다." },
        { prefix + "abc", "서명 이미지가 손상되었습니다." },
        { prefix + "a=bc", "서명 이미지가 손상되었습니다." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(signature_error(c.value), c.error) << c.value.substr(0, 40) << " (" << c.value.size() << ")";
}

TEST(SigningExpiry, FractionsOfTheCurrentSecondCount)
{
    const std::string stored = "2026-05-01T18:00:00+09:00";
    auto instant = *clock::parse_moment(stored);
    EXPECT_FALSE(signing_link_expired(stored, instant));
    EXPECT_FALSE(signing_link_expired(stored, instant - std::chrono::seconds(1)));
    EXPECT_TRUE(signing_link_expired(stored, instant + std::chrono::milliseconds(500)));
    // Without a zone the stored time is Korean time.
    EXPECT_FALSE(signing_link_expired("2026-05-01T18:00:00", instant));
    EXPECT_TRUE(signing_link_expired("2026-05-01T18:00:00", instant + std::chrono::milliseconds(1)));
    EXPECT_THROW(signing_link_expired("soon", instant), std::runtime_error);

    clock::set_clock_for_tests(instant);
    EXPECT_EQ(signing_expires_at(15), "2026-05-01T18:00:15+09:00");
    EXPECT_EQ(signing_expires_at(7 * 24 * 3600), "2026-05-08T18:00:00+09:00");
    clock::reset_clock_for_tests();
}

TEST(SigningExpiry, WrittenMomentsReadBackInTheMachineZone)
{
    auto moment = *clock::parse_moment("2026-05-01T09:00:07+09:00");
    // `now` writes the machine's wall time; reading it back gives the same moment in any zone.
    EXPECT_EQ(clock::parse_written_moment(clock::local_iso(moment)), moment);
    EXPECT_EQ(clock::parse_written_moment("2026-05-01T09:00:07+09:00"), moment);
    EXPECT_EQ(clock::parse_written_moment("2026-05-01T00:00:07+00:00"), moment);
    EXPECT_FALSE(clock::parse_written_moment("nope"));
}

TEST(ContentHash, OfTheCanonicalTextWithNonAsciiAsItIs)
{
    Json signed_content = { { "a", "가" } };
    EXPECT_EQ(canonical_json(signed_content), "{\"a\": \"가\"}");
    EXPECT_EQ(content_hash(signed_content), sha256_hex("{\"a\": \"\xea\xb0\x80\"}"));
    // sha256sum of the 14 bytes {"a": "가"} (the Hangul syllable as its three UTF-8 bytes).
    EXPECT_EQ(content_hash(signed_content), "1defc7b1fa2ab656c657b378b137d0e9ed2d09def74040f6ac8cda610cd4e17e");
}

TEST(QrImage, IsAPngDataUrlThatAReaderDecodesBackToTheLink)
{
    const std::string link = "http://192.168.0.5:8080/attendance.html?token=Ab-_0123456789abcdefghijklmnopqrs";
    std::string url = make_qr_data_url(link);
    const std::string prefix = "data:image/png;base64,";
    ASSERT_TRUE(starts_with(url, prefix));
    auto png = base64_decode_strict(std::string_view(url).substr(prefix.size()));
    ASSERT_TRUE(png) << "not padded standard Base64";
    ASSERT_GT(png->size(), 8u);
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    if (std::system("command -v zbarimg > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "zbarimg is not installed";
    auto file = std::filesystem::temp_directory_path() / ("tolva-qr-" + std::to_string(getpid()) + ".png");
    std::ofstream(file, std::ios::binary) << *png;
    std::string command = "zbarimg --quiet --raw '" + file.string() + "' 2>/dev/null";
    std::string decoded;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            decoded.append(buffer, n);
        pclose(pipe);
    }
    std::filesystem::remove(file);
    EXPECT_EQ(trim(decoded), link);
}
