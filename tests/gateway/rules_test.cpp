// The gateway's pure rules as tables: the alert retry delay after each failed delivery, the
// stored failure text cut to 500 characters, the release version comparison, and installer
// addresses resolved against the manifest's own.
#include "gateway/https.h"
#include "gateway/outbox.h"
#include "gateway/update.h"

#include <gtest/gtest.h>

using namespace tolva::gateway;

TEST(GatewayRules, AlertRetryDelayDoublesFromThirtySecondsToOneHour)
{
    const std::pair<int, int> cases[] = { { 1, 30 }, { 2, 60 }, { 3, 120 }, { 4, 240 }, { 5, 480 }, { 6, 960 },
        { 7, 1920 }, { 8, 3600 }, { 9, 3600 }, { 1000, 3600 } };
    for (auto [failures, seconds] : cases)
        EXPECT_EQ(alert_retry_delay_seconds(failures), seconds) << failures;
}

TEST(GatewayRules, StoredFailureTextKeepsFiveHundredWholeCharacters)
{
    EXPECT_EQ(stored_error_text("짧은 오류"), "짧은 오류");
    std::string korean;
    for (int i = 0; i < 600; ++i)
        korean += "가";
    std::string cut = stored_error_text(korean);
    EXPECT_EQ(cut.size(), 500u * 3); // each 가 is three bytes; none is split
    EXPECT_EQ(stored_error_text(std::string(500, 'x')).size(), 500u);
    EXPECT_EQ(stored_error_text(std::string(501, 'x')).size(), 500u);
}

TEST(GatewayRules, VersionsCompareByTheirFirstFourNumbers)
{
    struct Case {
        const char* current;
        const char* latest;
        bool available;
    };
    const Case cases[] = {
        { "1.5.24", "1.5.25", true },
        { "1.5.24", "1.6", true },
        { "1.5.24", "1.5.24", false },
        { "1.5.24", "1.5.24.0", false },
        { "1.5.24", "1.5.24.1", true },
        { "1.5.24", "v1.5.3", false },
        { "1.5.24", "2", true },
        { "1.5.24", "release", false },
        { "1.5.24", "1.5.24.9.9", true },
        { "1.5.24", "1.5.24-beta", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(update_available(c.current, c.latest), c.available) << c.current << " -> " << c.latest;
    EXPECT_EQ(version_parts("Tolva 1.5.24 build 7 x 9"), (std::vector<long long> { 1, 5, 24, 7 }));
}

TEST(GatewayRules, InstallerAddressesResolveAgainstTheManifest)
{
    const std::string manifest = "https://updates.tolva.kr/downloads/Tolva-release.json?x=1";
    const std::pair<const char*, const char*> cases[] = {
        { "Tolva-Setup-1.6.0.exe", "https://updates.tolva.kr/downloads/Tolva-Setup-1.6.0.exe" },
        { "../files/Setup.exe", "https://updates.tolva.kr/files/Setup.exe" },
        { "/files/Setup.exe", "https://updates.tolva.kr/files/Setup.exe" },
        { "//cdn.tolva.kr/Setup.exe", "https://cdn.tolva.kr/Setup.exe" },
        { "https://cdn.tolva.kr/a/Setup.exe", "https://cdn.tolva.kr/a/Setup.exe" },
        { "http://cdn.tolva.kr/Setup.exe", "http://cdn.tolva.kr/Setup.exe" },
    };
    for (auto [reference, resolved] : cases)
        EXPECT_EQ(resolve_url(manifest, reference), resolved) << reference;
    EXPECT_TRUE(parse_https_url("https://updates.tolva.kr:8443/a?b"));
    EXPECT_EQ(parse_https_url("https://updates.tolva.kr:8443/a?b")->port, 8443);
    EXPECT_FALSE(parse_https_url("http://updates.tolva.kr/a"));
    EXPECT_FALSE(parse_https_url("https://user@updates.tolva.kr/a"));
}

// cmd.exe reads the script in the console's code page: a byte outside ASCII would reach it as
// some other character, so the script carries none and takes the paths from its environment.
TEST(GatewayRules, InstallScriptIsAsciiWithCrLfLinesAndTakesItsPathsFromTheEnvironment)
{
    const std::string script = install_script_text(4321);
    for (unsigned char c : script)
        ASSERT_LT(c, 0x80) << script;
    ASSERT_GE(script.size(), 2u);
    EXPECT_EQ(script.substr(script.size() - 2), "\r\n");
    for (size_t at = script.find('\n'); at != std::string::npos; at = script.find('\n', at + 1))
        EXPECT_EQ(script[at - 1], '\r') << at;
    EXPECT_NE(script.find("Wait-Process -Id 4321 "), std::string::npos) << script;
    // The silent install into the program folder comes before the failure check and the start.
    const auto install = script.find("\"!TOLVA_UPDATE_INSTALLER!\" /S /D=!TOLVA_UPDATE_PROGRAM_DIR!\r\n");
    const auto check = script.find("if errorlevel 1 exit /b %errorlevel%\r\n");
    const auto start
        = script.find("start \"\" \"!TOLVA_UPDATE_PROGRAM_DIR!\\tolva.exe\" !TOLVA_UPDATE_ARGUMENTS!\r\n");
    ASSERT_NE(install, std::string::npos) << script;
    ASSERT_NE(check, std::string::npos) << script;
    ASSERT_NE(start, std::string::npos) << script;
    EXPECT_LT(install, check);
    EXPECT_LT(check, start);
}

