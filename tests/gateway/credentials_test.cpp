// The gateway credentials file as the attendance alerts read it: only an explicit false turns
// alerts off, and a file that cannot be read or parsed counts as empty.
#include "gateway/credentials.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tolva::gateway;
namespace fs = std::filesystem;

TEST(GatewayCredentials, AlertsAreOffOnlyWhenExplicitlyFalse)
{
    fs::path folder = fs::temp_directory_path() / ("tolva-gateway-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::path file = folder / "gateway-credentials.json";
    struct Case {
        const char* text; // nullptr: no file
        bool alerts;
    };
    const Case cases[] = {
        { nullptr, true },
        { "", true },
        { "{", true },
        { "[false]", true },
        { "{}", true },
        { R"({"attendanceTelegramEnabled": true})", true },
        { R"({"attendanceTelegramEnabled": "false"})", true },
        { R"({"attendanceTelegramEnabled": 0})", true },
        { R"({"attendanceTelegramEnabled": null})", true },
        { R"({"installationId": "i-1", "attendanceTelegramEnabled": false})", false },
    };
    for (const Case& c : cases) {
        fs::remove(file);
        if (c.text)
            std::ofstream(file) << c.text;
        Json credentials = read_gateway_credentials(file);
        EXPECT_TRUE(credentials.is_object()) << (c.text ? c.text : "(none)");
        EXPECT_EQ(attendance_alerts_enabled(credentials), c.alerts) << (c.text ? c.text : "(none)");
    }
    // A folder where the file should be cannot be read: empty, alerts on.
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(read_gateway_credentials(file), Json::object());
    fs::remove_all(folder);
}
