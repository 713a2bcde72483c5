// The generic DELETE /api/{resource}/{id} of the owner's records.
#pragma once

#include "store/call.h"

#include <string>

namespace tolva {

// Whether a path resource names one of the deletable tables.
bool is_deletable_resource(const std::string& resource);

// call.args = { resource, id }. Deleting cascades to what hangs on the row; a contract with a
// signature is refused.
Reply api_delete_resource(Call& call);

}
