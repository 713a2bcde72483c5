// The start screen's "오늘 할 일": what waits for the owner across stores and subsystems, one
// entry per thing to do, each with its own Korean text and the screen where it is done.
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_owner_todo(Call& call); // GET /api/owner-todo[?storeId=]

}
