// The desktop endpoints, for requests from this PC only (the gate is the route index's):
// POST /api/desktop-shortcuts/install makes the three desktop shortcuts; GET
// /api/desktop-shortcuts/status tells the main page whether to offer them.
#pragma once

#include "common/http.h"

namespace tolva {

inline constexpr const char* LOCAL_ONLY_MESSAGE = "이 PC에서 실행 중인 Tolva 화면에서만 사용할 수 있습니다.";

Reply api_install_desktop_shortcuts();
Reply api_desktop_shortcut_status();

}
