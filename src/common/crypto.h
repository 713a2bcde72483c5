// Identifiers, random tokens, Base64, hashes and PBKDF2, all from OpenSSL's secure sources.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolva {

// A record identifier: the prefix, "_" and the first 12 hexadecimal digits of a random UUID.
std::string make_id(std::string_view prefix);

// `byte_count` secure random bytes in URL-safe Base64 without padding
// (32 bytes give 43 characters, 24 bytes give 32).
std::string random_token(size_t byte_count);
std::string random_hex(size_t byte_count);

std::string base64_encode(std::string_view bytes);
std::string base64url_encode_unpadded(std::string_view bytes);
// Strict standard Base64: only the alphabet, correct padding, length a multiple of four.
std::optional<std::string> base64_decode_strict(std::string_view text);

std::string sha256_hex(std::string_view bytes);
std::string hmac_sha256_hex(std::string_view key, std::string_view message);
std::string pbkdf2_sha256_hex(std::string_view password, std::string_view salt, int iterations, size_t length);

// Comparison whose time does not depend on where the texts differ.
bool constant_time_equals(std::string_view a, std::string_view b);

}
