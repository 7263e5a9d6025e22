// An immutable bitmap with a scale (pixels per point) and optional stretchable caps. Copies share the
// pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace ui {

class Image {
public:
    Image();
    ~Image();
    Image(const Image&);
    Image& operator=(const Image&);

    // resources/images/<name>, with ".png" added when the name has no extension; "<name>@2x.png" is
    // preferred and gets scale 2. Null image when missing.
    static Image named(const std::string& name);
    static Image fromFile(const std::string& path);
    static Image fromData(const std::vector<uint8_t>& bytes);
    // A glyph of the desktop's icon theme (Adwaita's symbolic icons, read at run time), drawn at the
    // size in points at the display's scale: "mail-message-new-symbolic", say. Null when the theme
    // lacks it. A template: bars draw its shape in their own colours.
    static Image icon(const std::string& name, double points = 30);
    // A filled rectangle, for placeholders and backgrounds.
    static Image filled(Size size, const Color& color, double scale = 1);
    // 8-bit R, G, B, A rows of 4 x width bytes (a decoded movie picture, say); null when too few bytes.
    static Image fromRgba(int width, int height, const std::vector<uint8_t>& rgba, double scale = 1);

    bool isNull() const;
    Size size() const; // points
    double scale() const;
    EdgeInsets capInsets() const;
    bool isResizable() const;

    // Drawn stretched between the caps (nine-slice); the caps keep their size.
    Image resizable(const EdgeInsets& caps) const;
    // The old one-cap form: the cap pixel row/column stretches, the rest keeps size.
    Image stretchable(int leftCapWidth, int topCapHeight) const;
    Image scaledTo(Size size) const;
    // The image's shape (its alpha) in one colour.
    Image tinted(const Color& color) const;
    Color pixel(int x, int y) const; // pixel coordinates

    std::vector<uint8_t> pngData() const;
    std::vector<uint8_t> jpegData(double quality) const;
    bool save(const std::string& path) const;

    bool operator==(const Image& o) const; // same pixels object

private:
    friend struct ImageAccess; // the layer's own way to the pixels
    struct Data;
    std::shared_ptr<const Data> d_;
};

} // namespace ui
