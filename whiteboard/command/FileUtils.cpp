#include "whiteboard/command/FileUtils.h"

#include <algorithm>
#include <cstdio>

#include "platform/foundation/FileLocations.h"
#include "platform/foundation/URLRequest.h"

namespace zavrel::whiteboard {

std::string FileUtils::hexStringFromUIColor(const WbColor& color) {
    WbColor c = color;
    if (c.space == WbColorSpace::Grey) c = WbColor::rgb(c.white, c.white, c.white, c.alpha);
    if (c.space != WbColorSpace::Rgb) return "#FFFFFF";
    // Cut toward zero; components outside 0..1 (extended ranges) are held to a byte.
    auto byte = [](double component) {
        const double v = component * 255.0;
        if (!(v > 0)) return 0u; // NaN too
        return v >= 255 ? 255u : unsigned(v);
    };
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", 255u, byte(c.red), byte(c.green), byte(c.blue));
    return buf;
}

WbColor FileUtils::getColorFromHex(int32_t value) {
    const auto v = uint32_t(value);
    return WbColor::rgb(((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, 1);
}

int32_t FileUtils::wireColor(const WbColor& color) {
    const std::string hex = hexStringFromUIColor(color);
    return int32_t(uint32_t(std::stoul(hex.substr(1), nullptr, 16)));
}

std::string FileUtils::getDocumentDirectory() {
    return foundation::documentsDirectory();
}

std::string FileUtils::generateFilePathFromFileOrDirectory(const std::string& relative) {
    std::string base = getDocumentDirectory();
    if (relative.empty()) return base;
    if (!base.empty() && base.back() != '/' && relative.front() != '/') base += '/';
    if (!base.empty() && base.back() == '/' && relative.front() == '/') base.pop_back();
    return base + relative;
}

std::string FileUtils::mediaDirectory() {
    return generateFilePathFromFileOrDirectory("Quillstream/root/media/");
}

std::string FileUtils::whiteboardDirectory() {
    return mediaDirectory() + "whiteboard/";
}

std::string FileUtils::mediaFilePath(const std::string& name) {
    if (name.empty()) return {};
    std::string file = foundation::urlEncode(name);
    if (file == "." || file == "..") file = file == "." ? "%2E" : "%2E%2E";
    return whiteboardDirectory() + file;
}

std::string FileUtils::pageImagePath(const std::string& documentId, int pageIndex) {
    // The id comes from the relay: encoded, as a picture's name is.
    return whiteboardDirectory() + "local_" + foundation::urlEncode(documentId) + "_" +
           std::to_string(pageIndex);
}

} // namespace zavrel::whiteboard
