// Fonts by size in points.
#pragma once

#include <string>

namespace ui {

struct Font {
    std::string family; // empty: the system family
    double pointSize = 17;
    bool bold = false;
    bool italic = false;

    bool operator==(const Font&) const = default;

    static Font systemFont(double size) { return {{}, size, false, false}; }
    static Font boldSystemFont(double size) { return {{}, size, true, false}; }
    static Font italicSystemFont(double size) { return {{}, size, false, true}; }
    static Font named(const std::string& family, double size) { return {family, size, false, false}; }
    Font withSize(double size) const { return {family, size, bold, italic}; }

    // Height of one line in points.
    double lineHeight() const;
};

struct Size;
// Size in points of text drawn in one line (maxWidth <= 0) or wrapped to maxWidth.
Size measureText(const std::string& text, const Font& font, double maxWidth = 0);

} // namespace ui
