/*
 * Looks up a named symbolic icon on disk and returns it as a single-colour image: the glyph gives
 * the shape, the tint the colour.
 */
#include "screens/call/CallIcons.h"

#include <filesystem>
#include <map>

#include "platform/ui/Graphics.h"

namespace zavrel::call {

namespace {

std::string iconPath(const std::string& name) {
    static const char* const kFolders[] = {"actions", "devices", "status", "apps", "categories", "places"};
    for (const char* folder : kFolders) {
        const std::string path =
            std::string("/usr/share/icons/Adwaita/64x64/") + folder + "/" + name + ".symbolic.png";
        if (std::filesystem::exists(path)) return path;
    }
    return {};
}

} // namespace

ui::Image callIcon(const std::string& name, const ui::Color& tint, double points) {
    const std::string path = iconPath(name);
    const ui::Image glyph = path.empty() ? ui::Image() : ui::Image::fromFile(path);
    ui::ImageContext ic({points, points}, 2);
    auto& g = ic.context();
    const ui::Rect r{0, 0, points, points};
    g.setFillColor(tint);
    if (glyph.isNull()) {
        // The inset is a quarter on each side, so 32 points give a centred disc 16 points wide.
        g.fillEllipse(r.insetBy(points / 4, points / 4));
        return ic.image();
    }
    g.drawImage(glyph, r, ui::ContentMode::ScaleAspectFit);
    // SourceIn keeps the fill only where the glyph already left pixels, so the glyph has to be
    // drawn first.
    g.setBlendMode(ui::BlendMode::SourceIn);
    g.fillRect(r);
    return ic.image();
}

} // namespace zavrel::call
