// Who may drive this server from a browser. A web page on any site, open in a browser of the
// shop PC or of a phone in the shop, can send requests to this server's address; a page whose
// name its owner points at this machine (DNS rebinding) can even read the answers. So:
//
//   - a Host that is not one of this server's own names is refused: an address written as
//     numbers (the PC's own, the LAN's, loopback), "localhost", a name without a dot (the
//     machine's, the shop network's), the machine's full name, or, for a relayed request, the
//     public address the gateway reached it under;
//   - a state-changing request whose Origin is not this server's own (the Host it was sent to,
//     or the public address of a relayed request) is refused;
//   - a state-changing request whose body names a type takes application/json, the restore
//     its upload type (which its endpoint checks after its gate): a form of another site
//     cannot send those.
#pragma once

#include "common/http.h"

#include <optional>

namespace tolva {

// The refusal (403 or 415 with a Korean message), or nothing when the request may go on.
// `body_announced`: the request carries a body (a length above zero, or chunks).
std::optional<Reply> refuse_foreign_request(const Request& request, bool body_announced);

inline constexpr const char* FOREIGN_HOST_MESSAGE = "이 서버의 주소가 아닌 이름(Host)으로 들어온 요청은 받지 않습니다.";
inline constexpr const char* FOREIGN_ORIGIN_MESSAGE = "다른 사이트의 화면에서 보낸 요청은 받지 않습니다.";
inline constexpr const char* JSON_BODY_MESSAGE = "요청 본문은 JSON(Content-Type: application/json)으로 보내야 합니다.";

}
