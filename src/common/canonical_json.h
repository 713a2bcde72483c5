// The canonical JSON text of signed and recorded content, and its content hash.
// Keys sorted by code point at every level, ", " and ": " as separators, non-ASCII as it is,
// floats as the shortest text that reads back to the same value (keeping ".0").
// The same text also decides JSON-value equality of contract snapshots.
#pragma once

#include "common/json.h"

namespace tolva {

std::string canonical_json(const Json& value);
std::string content_hash(const Json& value);

}
