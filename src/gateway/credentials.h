// The gateway credentials file in the data folder: what the maker's gateway issued to this
// installation and the owner's choice about attendance alerts. Read afresh on every use.
#pragma once

#include "common/json.h"

#include <filesystem>

namespace tolva::gateway {

// DATA/gateway-credentials.json.
std::filesystem::path gateway_credentials_path();

// The file's JSON object; a missing, unreadable or invalid file, or one that holds anything
// but an object, counts as an empty object.
Json read_gateway_credentials();
Json read_gateway_credentials(const std::filesystem::path& path);

// Alerts are off only when `attendanceTelegramEnabled` is explicitly false; absent or any
// other value leaves them on.
bool attendance_alerts_enabled(const Json& credentials);

}
