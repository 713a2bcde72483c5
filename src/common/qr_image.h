// QR codes of links as PNG images, for the owner's screen and the shop counter to show.
#pragma once

#include <string>

namespace tolva {

// One QR symbol of the whole text (smallest version that holds it) as
// "data:image/png;base64," and the padded standard Base64 of the PNG.
std::string make_qr_data_url(const std::string& text);

}
