// The owner's gateway endpoints: the remote connector's state with the public address and
// whether attendance alerts are on, the software update status, the download's progress and the
// installation (this PC only).
#pragma once

#include "common/http.h"
#include "store/call.h"

namespace tolva {

inline constexpr const char* UPDATE_LOCAL_ONLY_MESSAGE = "이 PC에서 실행 중인 Tolva 화면에서만 업데이트할 수 있습니다.";

Reply api_remote_connector_status(Call& call); // GET /api/remote-connector/status (owner)
Reply api_update_progress(Call& call);         // GET /api/update/progress (owner)

// GET /api/update/status: the owner gate in a short transaction of its own, then the manifest,
// fetched with no transaction open.
Reply api_update_status(const Request& request);

// POST /api/update/install, for a request the route index found local: demo refusal, owner
// gate, manifest, verified backup, download and check, install step. No transaction stays open
// across the manifest fetch or the download.
Reply api_update_install(const Request& request);

}
