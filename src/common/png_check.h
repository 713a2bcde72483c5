// The check that a hand-drawn signature is a PNG image a page can show and a print can afford:
// the bytes decode whole with libpng (every chunk's checksum, the compressed rows to the end),
// and the image is at most MAX_SIGNATURE_SIDE_PIXELS on each side and MAX_SIGNATURE_PIXELS in
// all. The size is read from the header first, so an image that only claims to be huge is
// refused before anything is inflated.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolva {

// A phone's signing pad at three device pixels per CSS pixel is about 1,200 × 600; this leaves
// room for any tablet or screen while keeping one decoded image under 32 MB in a browser.
inline constexpr uint32_t MAX_SIGNATURE_SIDE_PIXELS = 4000;
inline constexpr uint64_t MAX_SIGNATURE_PIXELS = 8'000'000;

enum class PngCheck {
    Ok,
    Broken,   // not a PNG, or one that does not decode to its end
    TooLarge, // wider, taller or bigger in all than the limits
};

PngCheck check_signature_png(std::string_view bytes);

}
