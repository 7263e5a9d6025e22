// An image as the engine handles it (decoded pixels plus the orientation the camera recorded). The
// pixels stay behind a private implementation, so that no Qt type crosses the engine's headers; the
// engine's own image code reaches them through NgnImage_p.h. Copies share the pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zavrel::engine {

class NgnImage {
public:
    NgnImage() = default;

    // Null when the file or bytes cannot be decoded.
    static NgnImage fromFile(const std::string& path);
    static NgnImage fromData(const std::vector<uint8_t>& bytes);

    bool isNull() const { return !mPixels; }
    int width() const;
    int height() const;
    // 0 up, 1 down, 2 left, 3 right, 4..7 the mirrored forms.
    int orientation() const { return mOrientation; }
    void setOrientation(int orientation) { mOrientation = orientation; }

    // Writes PNG through a temporary file renamed into place; false on failure.
    bool writePng(const std::string& path) const;
    // Scaled to the height, width in proportion (computed in double precision).
    NgnImage scaledToHeight(int height) const;

private:
    friend struct NgnImagePrivate;
    struct Pixels;
    std::shared_ptr<const Pixels> mPixels;
    int mOrientation = 0;
};

} // namespace zavrel::engine
