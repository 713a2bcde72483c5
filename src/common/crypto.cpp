// Identifiers, tokens, encodings and hashes; see crypto.h.
#include "common/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <stdexcept>

namespace tolva {

namespace {

// Backs both random_token and random_hex. OpenSSL's RAND_bytes answers 1 on success; anything else
// throws, so a caller can't go on with a buffer still full of zero bytes.
std::string random_bytes(size_t count)
{
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("secure random source failed");
    return bytes;
}

// Writes two lower-case digits per byte, high half first: 0xA7 becomes "a7". It takes a pointer
// and a length, so raw digests and byte strings both go through it.
std::string to_hex(const unsigned char* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

const char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Shared by both Base64 forms, which differ in `alphabet` and `pad`. `alphabet` must hold 64
// characters, because it is indexed with six-bit values without a check. "Man" gives "TWFu"; "Ma"
// gives "TWE=" and "M" gives "TQ==", or "TWE" and "TQ" without padding.
std::string encode(std::string_view bytes, const char* alphabet, bool pad)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The uint8_t casts matter: where char is signed, a byte of 0x80 or more would otherwise
        // widen to a negative number and overwrite the neighbouring bits of the 24-bit group.
        uint32_t n = (uint8_t)bytes[i] << 16 | (uint8_t)bytes[i + 1] << 8 | (uint8_t)bytes[i + 2];
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += alphabet[n >> 6 & 63];
        out += alphabet[n & 63];
    }
    size_t rest = bytes.size() - i;
    // One left-over byte has 8 bits, so it needs two characters; the low four bits of the second
    // are zero.
    if (rest == 1) {
        uint32_t n = (uint8_t)bytes[i] << 16;
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        if (pad)
            out += "==";
    } else if (rest == 2) {
        uint32_t n = (uint8_t)bytes[i] << 16 | (uint8_t)bytes[i + 1] << 8;
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += alphabet[n >> 6 & 63];
        if (pad)
            out += '=';
    }
    return out;
}

}

// Six random bytes give the 12 digits. Uniqueness rests on those 48 random bits; no existing
// identifier is looked up here.
std::string make_id(std::string_view prefix)
{
    // A version-4 UUID's first 12 hex digits are all random bits.
    std::string hex = random_hex(6);
    return std::string(prefix) + "_" + hex;
}

// With 32 bytes, ten full groups give 40 characters and the two left-over bytes give 3, hence 43.
std::string random_token(size_t byte_count) { return base64url_encode_unpadded(random_bytes(byte_count)); }

// The count is in bytes, so the text is twice as long.
std::string random_hex(size_t byte_count)
{
    std::string bytes = random_bytes(byte_count);
    return to_hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandard, true); }

std::string base64url_encode_unpadded(std::string_view bytes)
{
    // The last two characters are "-" and "_" in place of "+" and "/", so base64_decode_strict
    // refuses a text that contains them.
    return encode(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

// An empty text decodes to an empty string, which differs from nullopt for a malformed one. "TQ=="
// gives "M", while "TR==" is refused: R stands for 17, whose low four bits are not zero.
std::optional<std::string> base64_decode_strict(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto value_of = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=') {
                // Padding may stand in the last group, and there only in the third and fourth
                // place, since one byte already needs two characters.
                if (!last || k < 2)
                    return std::nullopt;
                ++padding;
                // A zero keeps the group's arithmetic defined; the padding count below decides how
                // many of the three bytes are kept.
                v[k] = 0;
                continue;
            }
            if (padding)
                return std::nullopt; // data after padding
            v[k] = value_of(c);
            if (v[k] < 0)
                return std::nullopt;
        }
        uint32_t n = v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3];
        out += (char)(n >> 16 & 255);
        if (padding < 2)
            out += (char)(n >> 8 & 255);
        if (padding < 1)
            out += (char)(n & 255);
        // Bits that padding drops must be zero, or two texts would decode to the same bytes.
        if ((padding == 1 && (v[2] & 3)) || (padding == 2 && (v[1] & 15)))
            return std::nullopt;
    }
    return out;
}

std::string sha256_hex(std::string_view bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return to_hex(digest, sizeof digest);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message)
{
    // The buffer fits OpenSSL's largest digest; HMAC reports the real size in `length`, 32 bytes
    // for SHA-256, so the result has 64 digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
        message.size(), digest, &length);
    return to_hex(digest, length);
}

// `length` counts derived bytes, not characters: 32 gives a text of 64 digits. Changing the
// iterations, salt or length changes the result, so a comparison needs the same values again.
std::string pbkdf2_sha256_hex(std::string_view password, std::string_view salt, int iterations, size_t length)
{
    std::string out(length, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
            reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations, EVP_sha256(),
            static_cast<int>(length), reinterpret_cast<unsigned char*>(out.data()))
        != 1)
        throw std::runtime_error("PBKDF2 failed");
    return to_hex(reinterpret_cast<const unsigned char*>(out.data()), out.size());
}

bool constant_time_equals(std::string_view a, std::string_view b)
{
    // CRYPTO_memcmp reads the same number of bytes from both sides, so unequal sizes must be
    // answered before it.
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}
