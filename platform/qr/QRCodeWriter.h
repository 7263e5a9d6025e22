// QR Code pictures: the install link and the add-me code, made with libqrencode at its default error
// correction (level L) and drawn square with the usual quiet zone, then an overlay (the avatar or the
// application icon) drawn over the middle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace zavrel::qr {

// The add-me code's one line: "Friend>" and the service id.
std::string addMeCode(const std::string& serviceId);

// A symbol as modules, row by row; dark modules are 1.
struct QRCodeMatrix {
    int width = 0;
    std::vector<uint8_t> modules;
    bool dark(int x, int y) const { return modules[size_t(y) * size_t(width) + size_t(x)] != 0; }
};

// L is libqrencode's default. A code with an overlay over its middle needs H: at L a 40 x 40 avatar hides
// more of a small symbol than it can correct, and the code no longer scans.
enum class QRErrorCorrection { L, M, Q, H };

// Encodes the text (its bytes, case kept). Empty, with *error set, when the text holds a NUL byte or is
// too long for a symbol.
std::optional<QRCodeMatrix> encodeQRCode(const std::string& text,
                                         QRErrorCorrection level = QRErrorCorrection::L,
                                         std::string* error = nullptr);

// The symbol drawn black on white into a side x side picture (scale 1): each module a whole number of
// pixels, a quiet zone of four modules at least, centred. Null when the text cannot be encoded or the
// symbol does not fit at one pixel a module.
ui::Image qrCodeImage(const std::string& text, int side = 300, QRErrorCorrection level = QRErrorCorrection::L,
                      std::string* error = nullptr);

// The code drawn into (0, 0, side, side) of a new side x side picture and the overlay, at overlaySize,
// over it at ((view - overlay) / 2) with view the size of the view that shows the code. A null overlay
// draws nothing over the code.
ui::Image qrCodeWithOverlay(const ui::Image& code, const ui::Image& overlay, ui::Size overlaySize,
                            ui::Size viewSize, int side = 300);

} // namespace zavrel::qr
