// Link base addresses, expiry and signature images; see signing_links.h.
#include "common/signing_links.h"

#include "common/png_check.h"

#include "common/crypto.h"
#include "common/errors.h"
#include "common/network.h"
#include "common/settings.h"
#include "common/text.h"

#include <stdexcept>

namespace tolva {

// Works out the address a phone can open, stamps and tests the expiry of links, and checks the
// signature image that comes back. The address and expiry helpers stand alone.
// validate_signature_data_url peels the data URL down to bytes and passes them to
// check_signature_image, which turns the PNG verdict into a ValidationError.
std::string signing_base_url(const Request& request)
{
    std::string port = std::to_string(request.server_port ? request.server_port : settings().port);
    std::string public_base = trim(request.header("x-tolva-public-base"));
    while (!public_base.empty() && public_base.back() == '/')
        public_base.pop_back();
    if (starts_with(public_base, "https://") || starts_with(public_base, "http://"))
        return public_base;
    std::string host = request.header("host");
    if (host.empty())
        host = "127.0.0.1:" + port;
    // The port in the Host header is dropped here in favour of the one chosen above.
    if (starts_with(host, "127.0.0.1") || starts_with(host, "localhost"))
        return "http://" + local_ip() + ":" + port;
    return "http://" + host;
}

std::string signing_expires_at(int lifetime_seconds)
{
    return clock::kst_iso(clock::current() + std::chrono::seconds(lifetime_seconds));
}

bool signing_link_expired(const std::string& expires_at, clock::TimePoint now)
{
    auto expiry = clock::parse_moment(expires_at);
    if (!expiry)
        throw std::runtime_error("stored expiry time is not a moment: " + expires_at);
    // The comparison is strict, so a link still works at the exact moment of expiry.
    return now > *expiry;
}

std::string validate_signature_data_url(const std::string& value)
{
    if (!starts_with(value, SIGNATURE_DATA_URL_PREFIX))
        throw ValidationError("서명 이미지가 올바르지 않습니다.");
    // The prefix checked above ends in the first comma, so find cannot fail here. Measuring the
    // encoded text first bounds what gets decoded: 2097152 characters make at most 1572864 bytes.
    std::string_view encoded = std::string_view(value).substr(value.find(',') + 1);
    if (encoded.size() > MAX_SIGNATURE_BASE64_CHARS)
        throw ValidationError("서명 이미지의 크기가 너무 큽니다.");
    auto bytes = base64_decode_strict(encoded);
    if (!bytes)
        throw ValidationError("서명 이미지가 손상되었습니다.");
    check_signature_image(*bytes, "");
    return value;
}

void check_signature_image(std::string_view png_bytes, const std::string& target)
{
    std::string who = target.empty() ? "" : target + " ";
    switch (check_signature_png(png_bytes)) {
    case PngCheck::Ok:
        return;
    case PngCheck::TooLarge:
        throw ValidationError(who + SIGNATURE_TOO_WIDE_MESSAGE);
    case PngCheck::Broken:
        break;
    }
    throw ValidationError(who + "서명 이미지가 손상되었습니다.");
}

}
