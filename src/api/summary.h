// The owner's start-screen counts.
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_summary(Call& call); // GET /api/summary[?storeId=]

}
