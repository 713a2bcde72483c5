// Decoding a signature PNG with libpng; see png_check.h.
#include "common/png_check.h"

#include <csetjmp>
#include <cstring>
#include <png.h>
#include <vector>

namespace tolva {

namespace {

// The row buffer lives here, in the caller's object, because an error jumps out of decodes without
// running destructors; this way it is freed on either path.
struct Source {
    std::string_view bytes;
    size_t at = 0;
    std::vector<unsigned char> row;
};

void read_bytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // Written as a subtraction because the position never passes the size, while position plus
    // length could wrap around.
    if (length > source->bytes.size() - source->at)
        png_error(png, "truncated");
    std::memcpy(out, source->bytes.data() + source->at, length);
    source->at += length;
}

// libpng requires that an error handler not return. This one drops the message and jumps back to
// the setjmp in decodes, which then returns false.
[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) { }

uint32_t big_endian(std::string_view bytes, size_t at)
{
    // Through unsigned char first: where char is signed, 0x80 would widen to 0xFFFFFF80 and spoil
    // the higher bytes.
    auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// Every row through libpng into one row's buffer; false when libpng gives up. Nothing with a
// destructor is made between setjmp and the end of this function.
bool decodes(Source& source)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore_warning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Both pointers are set before this point and not changed until the clean-up, so they still
    // hold their values after a jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_user_limits(png, MAX_SIGNATURE_SIDE_PIXELS, MAX_SIGNATURE_SIDE_PIXELS);
    // The side limits do not cover extra chunks such as text, so their number and memory are
    // bounded separately.
    png_set_chunk_cache_max(png, 256);
    png_set_chunk_malloc_max(png, 4 * 1024 * 1024);
    png_set_read_fn(png, &source, read_bytes);
    png_read_info(png, info);
    // Gives 7 passes for an interlaced image and 1 otherwise. It must precede
    // png_read_update_info, which settles the row size used for the buffer.
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    source.row.resize(png_get_rowbytes(png, info));
    uint32_t height = png_get_image_height(png, info);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < height; ++y)
            png_read_row(png, source.row.data(), nullptr);
    }
    // Reads on to the closing chunk, so a file cut off after its last row still fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}

PngCheck check_signature_png(std::string_view bytes)
{
    // The signature, then the header chunk, which a PNG must begin with: length 13, "IHDR",
    // width, height.
    if (bytes.size() < 8 + 8 + 13 + 4 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        return PngCheck::Broken;
    if (big_endian(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR")
        return PngCheck::Broken;
    uint64_t width = big_endian(bytes, 16);
    uint64_t height = big_endian(bytes, 20);
    // Both sides can pass while the area does not: 4000 × 4000 is 16,000,000 pixels, while 4000 ×
    // 2000 just fits. A zero side passes here and is refused by libpng, giving Broken.
    if (width > MAX_SIGNATURE_SIDE_PIXELS || height > MAX_SIGNATURE_SIDE_PIXELS || width * height > MAX_SIGNATURE_PIXELS)
        return PngCheck::TooLarge;
    Source source { bytes };
    return decodes(source) ? PngCheck::Ok : PngCheck::Broken;
}

}
