/*
 * Tries encodings in order and returns the first within its limit: a PNG of 60,000 bytes is passed
 * over for JPEG, though JPEG may reach 75,000.
 */
#include "whiteboard/screens/WbPictureEncoding.h"

#include "platform/ui/Geometry.h"

namespace zavrel::whiteboard {

namespace {
constexpr size_t kPngLimit = 50000, kJpegLimit = 75000;

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

std::string encodePictureForRelay(const ui::Image& picture) {
    if (picture.isNull()) return {};
    std::string bytes = text(picture.pngData());
    if (bytes.size() <= kPngLimit) return bytes;
    bytes = text(picture.jpegData(0.3));
    if (bytes.size() <= kJpegLimit) return bytes;
    bytes = text(picture.jpegData(0.1));
    if (bytes.size() <= kJpegLimit) return bytes;
    // Scales the decoded 0.1 JPEG, not the original; this last result is returned whatever its
    // size.
    const ui::Image low = ui::Image::fromData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return text(low.scaledTo(ui::Size{480, 800}).jpegData(0.3));
}

} // namespace zavrel::whiteboard
