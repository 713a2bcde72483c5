// QR images; see qr_image.h. libqrencode makes the symbol, libpng writes a 1-bit grayscale PNG
// into memory.
#include "common/qr_image.h"

#include "common/crypto.h"

#include <cstring>
#include <memory>
#include <png.h>
#include <qrencode.h>
#include <stdexcept>
#include <vector>

namespace tolva {

namespace {

// A module of 8 pixels and the standard four-module quiet zone: a link of an attendance code
// (about 80 characters) becomes a 328-pixel square that the page may scale up without blur.
constexpr int MODULE_PIXELS = 8;
constexpr int QUIET_MODULES = 4;

void append_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

void flush_nothing(png_structp) { }

// libpng reports failures by longjmp: this frame holds no object with a destructor, so the
// jump skips nothing. False when libpng gave up.
bool write_png(png_structp png, png_infop info, const QRcode& code, int pixels, png_byte* row, size_t row_bytes,
    std::string* out)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, append_bytes, flush_nothing);
    png_set_IHDR(png, info, pixels, pixels, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < pixels; ++y) {
        int my = y / MODULE_PIXELS - QUIET_MODULES;
        std::memset(row, 0xFF, row_bytes); // white
        if (my >= 0 && my < code.width) {
            for (int x = 0; x < pixels; ++x) {
                int mx = x / MODULE_PIXELS - QUIET_MODULES;
                // The lowest bit of each libqrencode module byte says dark.
                if (mx >= 0 && mx < code.width && (code.data[my * code.width + mx] & 1))
                    row[x / 8] &= static_cast<png_byte>(~(0x80 >> (x % 8)));
            }
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

std::string render_png(const QRcode& code)
{
    const int pixels = (code.width + 2 * QUIET_MODULES) * MODULE_PIXELS;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::string out;
    std::vector<png_byte> row((pixels + 7) / 8);
    bool written = info && write_png(png, info, code, pixels, row.data(), row.size(), &out);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!written)
        throw std::runtime_error("cannot write the PNG image of a QR code");
    return out;
}

}

std::string make_qr_data_url(const std::string& text)
{
    // Version 0 lets the encoder pick the smallest symbol; 8-bit mode keeps every byte of the
    // link as it is (case and punctuation included).
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), QRcode_free);
    if (!code)
        throw std::runtime_error("cannot encode the text as a QR code");
    return "data:image/png;base64," + base64_encode(render_png(*code));
}

}
