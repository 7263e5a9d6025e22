/*
 * Turns text into a QR symbol, draws it as a square picture and can lay a second picture over it.
 * qrCodeImage goes through encodeQRCode with the caller's error pointer, so the reason may come
 * from the encoding or from the fit. The modules are copied out of libqrencode's own structure,
 * which is freed before encodeQRCode returns.
 */
#include "platform/qr/QRCodeWriter.h"

#include <qrencode.h>

#include "platform/ui/Graphics.h"

namespace zavrel::qr {

namespace {
// Counted in modules, on each side of the symbol.
constexpr int kQuietZone = 4;

QRecLevel qrLevel(QRErrorCorrection level) {
    switch (level) {
    case QRErrorCorrection::M:
        return QR_ECLEVEL_M;
    case QRErrorCorrection::Q:
        return QR_ECLEVEL_Q;
    case QRErrorCorrection::H:
        return QR_ECLEVEL_H;
    case QRErrorCorrection::L:
        break;
    }
    return QR_ECLEVEL_L;
}
} // namespace

std::string addMeCode(const std::string& serviceId) {
    return "Friend>" + serviceId;
}

std::optional<QRCodeMatrix> encodeQRCode(const std::string& text, QRErrorCorrection level,
                                         std::string* error) {
    // The library takes a C string here and would silently encode only the part before the NUL.
    if (text.find('\0') != std::string::npos) {
        if (error) *error = "a QR code text cannot hold a NUL byte";
        return std::nullopt;
    }
    // Version 0 lets the library pick the smallest symbol that fits; the last argument keeps upper
    // and lower case apart.
    QRcode* code = QRcode_encodeString(text.c_str(), 0, qrLevel(level), QR_MODE_8, 1);
    if (code == nullptr) {
        if (error)
            *error = text.empty() ? "an empty text makes no QR code" : "the text is too long for a QR code";
        return std::nullopt;
    }
    QRCodeMatrix matrix;
    matrix.width = code->width;
    matrix.modules.resize(size_t(code->width) * size_t(code->width));
    // Only the lowest bit says dark or light; the others are the library's own marks.
    for (size_t i = 0; i < matrix.modules.size(); ++i)
        matrix.modules[i] = code->data[i] & 1;
    QRcode_free(code);
    return matrix;
}

ui::Image qrCodeImage(const std::string& text, int side, QRErrorCorrection level, std::string* error) {
    const auto matrix = encodeQRCode(text, level, error);
    if (!matrix) return {};
    const int span = matrix->width + 2 * kQuietZone;
    // Rounding down keeps modules at whole pixels: 29 modules in 300 pixels span 37 with the quiet
    // zone, so each is 8 wide.
    const int module = side / span;
    if (module < 1) {
        if (error) *error = "the QR code does not fit into " + std::to_string(side) + " pixels";
        return {};
    }
    // Pixels left over widen the margin: (300 - 29 * 8) / 2 = 34, against the 32 that four modules
    // need.
    const int origin = (side - matrix->width * module) / 2;
    ui::ImageContext canvas(ui::Size{double(side), double(side)}, 1, true);
    auto& context = canvas.context();
    context.setFillColor(ui::Color(1, 1, 1));
    context.fillRect(ui::Rect(0, 0, side, side));
    context.setFillColor(ui::Color(0, 0, 0));
    for (int y = 0; y < matrix->width; ++y)
        for (int x = 0; x < matrix->width; ++x)
            if (matrix->dark(x, y))
                context.fillRect(ui::Rect(origin + x * module, origin + y * module, module, module));
    return canvas.image();
}

ui::Image qrCodeWithOverlay(const ui::Image& code, const ui::Image& overlay, ui::Size overlaySize,
                            ui::Size viewSize, int side) {
    ui::ImageContext canvas(ui::Size{double(side), double(side)}, 1, false);
    auto& context = canvas.context();
    // The code is scaled to side, but the overlay's position comes from viewSize unscaled. It
    // lands in the middle when the two match: a 40 wide overlay in a view of 300 starts at 130.
    context.drawImage(code, ui::Rect(0, 0, side, side));
    if (!overlay.isNull())
        context.drawImage(overlay, ui::Rect((viewSize.width - overlaySize.width) / 2,
                                            (viewSize.height - overlaySize.height) / 2, overlaySize.width,
                                            overlaySize.height));
    return canvas.image();
}

} // namespace zavrel::qr
