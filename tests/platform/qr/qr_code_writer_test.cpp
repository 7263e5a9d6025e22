// QR Code pictures as zbar reads them back: the add-me code and the install link, with and without the
// overlay in the middle, and texts that make no picture.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <string>

#include "platform/qr/QRCodeWriter.h"
#include "platform/ui/Graphics.h"
#include "tests/support/test_home.h"

namespace zavrel::qr {
namespace {

// What zbarimg reads from the picture (one symbol's text), or "" when it finds none.
std::string readWithZbar(const ui::Image& image) {
    static int counter = 0;
    const std::string path = test::makeTempDir("qr") + "/code" + std::to_string(++counter) + ".png";
    if (!image.save(path)) return "<not saved>";
    FILE* out = ::popen(("zbarimg --raw -q '" + path + "' 2>/dev/null").c_str(), "r");
    if (out == nullptr) return "<no zbarimg>";
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0)
        text.append(buffer, n);
    ::pclose(out);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

QImage pixels(const ui::Image& image) {
    const auto png = image.pngData();
    return QImage::fromData(png.data(), int(png.size()), "PNG").convertToFormat(QImage::Format_ARGB32);
}

// A stand-in avatar: a photo-like patch of colours, drawn as the screen draws one.
ui::Image avatar(double side) {
    ui::ImageContext canvas(ui::Size{side, side}, 1, true);
    auto& c = canvas.context();
    c.setFillColor(ui::Color(217 / 255.0, 140 / 255.0, 89 / 255.0));
    c.fillRect(ui::Rect(0, 0, side, side));
    c.setFillColor(ui::Color(51 / 255.0, 77 / 255.0, 178 / 255.0));
    c.fillRect(ui::Rect(side / 4, side / 4, side / 2, side / 2));
    return canvas.image();
}

TEST(QRCodeWriter, AddMeCodeIsOneFriendLine) {
    EXPECT_EQ(addMeCode("alice123"), "Friend>alice123");
    EXPECT_EQ(addMeCode(""), "Friend>");
}

TEST(QRCodeWriter, ZbarReadsBackWhatWasWritten) {
    const std::string texts[] = {
        addMeCode("alice123"),
        addMeCode("8613800138000@zavrel.example.com"),
        "https://zavrel.example.com/install",
        "HTTPS://ZAVREL.EXAMPLE.COM/INSTALL?from=Qr&x=1", // case kept
        "Friend>Ève",                                     // UTF-8
        "Friend>a\nFriend>b",                             // two lines
        std::string(600, 'x') + "end",                    // a large symbol still fits 300 pixels
    };
    for (const auto& text : texts) {
        std::string error;
        const ui::Image code = qrCodeImage(text, 300, QRErrorCorrection::L, &error);
        ASSERT_FALSE(code.isNull()) << text << ": " << error;
        EXPECT_EQ(code.size().width, 300);
        EXPECT_EQ(code.size().height, 300);
        EXPECT_EQ(readWithZbar(code), text);
    }
}

// Module edges fall on whole pixels, the quiet zone is white and the symbol is centred.
TEST(QRCodeWriter, ModulesAreWholePixelsInsideAWhiteQuietZone) {
    const std::string text = addMeCode("alice123");
    const auto matrix = encodeQRCode(text);
    ASSERT_TRUE(matrix);
    const QImage image = pixels(qrCodeImage(text));
    ASSERT_EQ(image.width(), 300);
    const int module = 300 / (matrix->width + 8);
    const int origin = (300 - matrix->width * module) / 2;
    ASSERT_GE(origin, 4 * module);
    int mismatches = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 300; ++x) {
            const int mx = x - origin < 0 ? -1 : (x - origin) / module;
            const int my = y - origin < 0 ? -1 : (y - origin) / module;
            const bool inside = mx >= 0 && my >= 0 && mx < matrix->width && my < matrix->width;
            const bool dark = inside && matrix->dark(mx, my);
            const QRgb p = image.pixel(x, y);
            if ((qGray(p) < 128) != dark || (qGray(p) != 0 && qGray(p) != 255)) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The finder pattern's corner is where the first module starts.
    EXPECT_EQ(qGray(image.pixel(origin, origin)), 0);
    EXPECT_EQ(qGray(image.pixel(origin - 1, origin - 1)), 255);
}

TEST(QRCodeWriter, TextsThatMakeNoCode) {
    struct Row {
        std::string text;
        const char* reason;
    } rows[] = {
        {std::string("Friend>a\0b", 10), "NUL"},
        {std::string(3000, 'x'), "too long"}, // beyond a version 40 symbol at level L
        {"", "empty"},
    };
    for (const auto& row : rows) {
        std::string error;
        EXPECT_TRUE(qrCodeImage(row.text, 300, QRErrorCorrection::L, &error).isNull());
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    }
    // Fits the symbol but not the picture at one pixel a module.
    std::string error;
    EXPECT_TRUE(qrCodeImage(std::string(2900, 'x'), 100, QRErrorCorrection::L, &error).isNull());
    EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
}

// The avatar (40 x 40) and the application icon (50 x 50) in the middle of a 300 x 300 view: drawn
// there, the code around them unchanged, and zbar still reads the code at level H. At the default level
// L the overlay hides more than a small symbol can correct: the row marked so does not scan.
TEST(QRCodeWriter, OverlayInTheMiddleKeepsTheCodeReadableAtLevelH) {
    struct Row {
        std::string text;
        double overlay;
        QRErrorCorrection level;
        bool readable;
    } rows[] = {
        {addMeCode("alice123"), 40, QRErrorCorrection::H, true},
        {addMeCode("8613800138000@zavrel.example.com"), 40, QRErrorCorrection::H, true},
        {"https://zavrel.example.com/install", 50, QRErrorCorrection::H, true},
        {addMeCode("alice123"), 40, QRErrorCorrection::L, false},
    };
    for (const auto& row : rows) {
        const ui::Image code = qrCodeImage(row.text, 300, row.level);
        ASSERT_EQ(readWithZbar(code), row.text);
        const ui::Image composed =
            qrCodeWithOverlay(code, avatar(row.overlay), {row.overlay, row.overlay}, {300, 300});
        ASSERT_FALSE(composed.isNull());
        const QImage a = pixels(code), b = pixels(composed);
        ASSERT_EQ(b.size(), a.size());
        const int lo = int((300 - row.overlay) / 2), hi = lo + int(row.overlay);
        EXPECT_EQ(b.pixel(lo + int(row.overlay) / 2, lo + int(row.overlay) / 2), qRgb(51, 77, 178))
            << row.text;
        EXPECT_EQ(b.pixel(lo, lo), qRgb(217, 140, 89)) << row.text;
        int changedOutside = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x)
                if ((x < lo || x >= hi || y < lo || y >= hi) && a.pixel(x, y) != b.pixel(x, y))
                    ++changedOutside;
        EXPECT_EQ(changedOutside, 0) << row.text;
        EXPECT_EQ(readWithZbar(composed), row.readable ? row.text : std::string()) << row.text;
    }
}

TEST(QRCodeWriter, NoAvatarDrawsNoOverlay) {
    const ui::Image code = qrCodeImage(addMeCode("alice123"));
    const ui::Image composed = qrCodeWithOverlay(code, ui::Image(), {40, 40}, {300, 300});
    EXPECT_EQ(pixels(composed), pixels(code));
}

// The overlay's place follows the view's size, not the picture's.
TEST(QRCodeWriter, OverlayPlacedByTheViewSize) {
    const ui::Image code = qrCodeImage(addMeCode("alice123"));
    const QImage b = pixels(qrCodeWithOverlay(code, avatar(40), {40, 40}, {280, 240}));
    // Rectangle (120, 100, 40, 40): its corner pixels are the avatar's.
    EXPECT_EQ(b.pixel(120, 100), qRgb(217, 140, 89));
    EXPECT_EQ(b.pixel(159, 139), qRgb(217, 140, 89));
    EXPECT_EQ(b.pixel(140, 120), qRgb(51, 77, 178));
}

} // namespace
} // namespace zavrel::qr
