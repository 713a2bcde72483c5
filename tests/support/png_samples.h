// Signature images for tests: real PNGs, one that claims a huge size, and real ones padded to an
// exact Base64 length (a private ancillary chunk a decoder skips).
#pragma once

#include "common/crypto.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tolva::testing {

// A 1×1 PNG.
inline const std::string PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
                               "+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
// A 2×1 PNG.
inline const std::string PNG2 = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAEUlEQVR4nGNgYGD4L6Bg8B8ABwMCX25Dl8oAAAAASUVORK5CYII=";

inline uint32_t png_crc(std::string_view bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::string png_chunk(const std::string& type, const std::string& data)
{
    auto be = [](uint32_t v) { return std::string { char(v >> 24), char(v >> 16), char(v >> 8), char(v) }; };
    return be(static_cast<uint32_t>(data.size())) + type + data + be(png_crc(type + data));
}

// The 1×1 PNG with its header changed to claim `width` × `height` and a private ancillary chunk of
// `padding` bytes after the header (which a decoder skips): a data URL.
inline std::string png_claiming(uint32_t width, uint32_t height, size_t padding = 0)
{
    std::string bytes = *base64_decode_strict(std::string_view(PNG).substr(PNG.find(',') + 1));
    auto be = [](uint32_t v) { return std::string { char(v >> 24), char(v >> 16), char(v >> 8), char(v) }; };
    std::string header = bytes.substr(16, 13);
    header.replace(0, 8, be(width) + be(height));
    std::string rest = bytes.substr(33);
    std::string made = bytes.substr(0, 8) + png_chunk("IHDR", header)
        + (padding ? png_chunk("prVt", std::string(padding, 'x')) : std::string()) + rest;
    return "data:image/png;base64," + base64_encode(made);
}

// A real 1×1 PNG whose Base64 part is exactly `base64_chars` long (a multiple of four, at least 108).
inline std::string png_of_length(size_t base64_chars)
{
    return png_claiming(1, 1, base64_chars / 4 * 3 - 70 - 12);
}


}
