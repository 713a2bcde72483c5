// The gateway credentials file; see credentials.h.
#include "gateway/credentials.h"

#include "common/settings.h"

#include <fstream>
#include <sstream>

namespace tolva::gateway {

std::filesystem::path gateway_credentials_path() { return settings().data_dir / "gateway-credentials.json"; }

Json read_gateway_credentials() { return read_gateway_credentials(gateway_credentials_path()); }

Json read_gateway_credentials(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Json::object();
    std::ostringstream text;
    text << in.rdbuf();
    // With exceptions turned off, invalid text gives a discarded value, which is not an object. An
    // empty or half-written file therefore ends as {} like a missing one.
    Json parsed = Json::parse(text.str(), nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

bool attendance_alerts_enabled(const Json& credentials)
{
    auto it = credentials.find("attendanceTelegramEnabled");
    // The type is tested before get<bool>(), which would throw on another type. A text "false" or
    // a 0 therefore leaves alerts on.
    return !(it != credentials.end() && it->is_boolean() && !it->get<bool>());
}

}
