// What every link handed to a phone shares: the base address it is built from, the expiry of
// its token and the check of a hand-drawn signature image sent back through it. Signing flows,
// the attendance code and resignation letters all use these; none has its own.
#pragma once

#include "common/clock.h"
#include "common/http.h"

#include <string>

namespace tolva {

// Scheme, host and port (no trailing "/") for links made by this request: the relayed public
// address of X-Tolva-Public-Base when it is an http(s) address; else the Host header (or the
// loopback address and the listening port); a host on this machine itself (127.0.0.1...,
// localhost...) becomes the LAN address with the listening port, since a phone cannot reach it.
std::string signing_base_url(const Request& request);

// The expiry time of a link made now with the given lifetime: KST, to the second, with offset.
std::string signing_expires_at(int lifetime_seconds);

// True when `now` is strictly later than the stored expiry moment (a text without zone is
// Korean time). Fractions of `now` count: half a second past the stored second is expired.
// A stored value that is no moment at all is a failure (a broken row, not a user's mistake).
bool signing_link_expired(const std::string& expires_at, clock::TimePoint now);

// The value itself when it is an acceptable signature image; else a ValidationError with
// "서명 이미지가 올바르지 않습니다." (not a PNG data URL), "서명 이미지의 크기가 너무 큽니다."
// (more than MAX_SIGNATURE_BASE64_CHARS of Base64), "서명 이미지가 손상되었습니다." (not strict
// standard Base64, or bytes that are no PNG decoding to its end) or SIGNATURE_TOO_WIDE_MESSAGE
// (more pixels than common/png_check.h allows).
inline constexpr size_t MAX_SIGNATURE_BASE64_CHARS = 2097152;
inline constexpr const char* SIGNATURE_DATA_URL_PREFIX = "data:image/png;base64,";
inline constexpr const char* SIGNATURE_TOO_WIDE_MESSAGE =
    "서명 이미지의 가로세로 크기가 너무 큽니다. (한 변 4,000픽셀, 모두 800만 픽셀까지)";
std::string validate_signature_data_url(const std::string& value);

// The PNG test of a decoded signature image; the message names `target` first when given
// ("sign-2 서명 이미지가 손상되었습니다.").
void check_signature_image(std::string_view png_bytes, const std::string& target);

}
