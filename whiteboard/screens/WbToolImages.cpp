/*
 * Turns a picture name into a drawn image, using icon theme glyphs in place of picture files. A
 * name first loses its ".png" ending, then is tried as the pop-up panel, as one of the dark shape
 * glyphs and as the bar's backdrop. What remains is split into a base name and a look suffix; the
 * base picks the glyph, while the suffix picks the highlight and the tint. Nothing is cached
 * except the two name tables, so a call with a known name draws a new image.
 */
#include "whiteboard/screens/WbToolImages.h"

#include <map>

#include "platform/ui/Graphics.h"
#include "platform/ui/Path.h"

namespace zavrel::whiteboard {

namespace {

// The glyph standing for each base name.
const std::map<std::string, std::string>& glyphs() {
    // Built on the first call and shared afterwards. The keys carry no look suffix and no ".png",
    // because wbToolImage removes both before it searches here.
    static const std::map<std::string, std::string> m = {
        {"shape", "media-playback-stop-symbolic"},
        {"line", "list-remove-symbolic"},
        {"brush", "document-edit-symbolic"},
        {"rectangle", "media-playback-stop-symbolic"},
        {"circle", "media-record-symbolic"},
        {"ellipse", "media-record-symbolic"},
        {"easer", "edit-clear-symbolic"},
        {"undo", "edit-undo-symbolic"},
        {"redo", "edit-redo-symbolic"},
        {"fill", "color-select-symbolic"},
        {"hand", "input-touchpad-symbolic"},
        {"input_text", "insert-text-symbolic"},
        {"stroke", "format-text-strikethrough-symbolic"},
        {"picture", "insert-image-symbolic"},
        {"wb_save", "document-save-symbolic"},
        {"clear_all", "edit-clear-all-symbolic"},
        {"goto_slide", "view-paged-symbolic"},
        {"add_slide", "list-add-symbolic"},
        {"message", "mail-unread-symbolic"},
        {"administrator_interface", "system-users-symbolic"},
        {"arrow_back", "go-previous-symbolic"},
        {"zoom_in", "zoom-in-symbolic"},
        {"select_move", "edit-select-symbolic"},
        {"edit", "document-edit-symbolic"},
        {"mark", "mark-location-symbolic"},
        {"select_color", "color-select-symbolic"},
        {"document-new", "document-new-symbolic"},
        {"more", "view-more-symbolic"},
        {"collapse_tool", "go-next-symbolic"},
        {"next_page", "go-next-symbolic"},
        {"prev_page", "go-previous-symbolic"},
        {"hideCoverFlow", "go-down-symbolic"},
        {"WB_Ok", "object-select-symbolic"},
    };
    return m;
}

constexpr ui::Color kGlyph{1, 1, 1, 1};
constexpr ui::Color kDimmed{0.6, 0.6, 0.6, 1};
constexpr ui::Color kHighlight{0.96, 0.55, 0.12, 1};

// Paints from back to front: the disc, the orange highlight, then the tinted glyph, so the order
// of the blocks decides what stays visible. The 22 point glyph sits in the middle of the 35 point
// square with a margin of (35 - 22) / 2 = 6.5 points on each side.
ui::Image button(const std::string& glyph, bool highlighted, const ui::Color& colour, bool overPage = false) {
    constexpr double kSide = 35;
    ui::ImageContext c({kSide, kSide});
    if (overPage) {
        // Buttons that lie on the page itself get a dark disc, so they show on a white page.
        c.context().setFillColor(ui::Color(0, 0, 0, 0.4));
        c.context().fillEllipse({0, 0, kSide, kSide});
    }
    if (highlighted) {
        c.context().setFillColor(kHighlight);
        c.context().fillRoundedRect({0, 0, kSide, kSide}, 7);
    }
    const ui::Image g = ui::Image::icon(glyph, 22).tinted(colour);
    // If the icon comes back null, the button keeps its background and is returned without a
    // glyph.
    if (!g.isNull()) c.context().drawImage(g, {(kSide - 22) / 2, (kSide - 22) / 2, 22, 22});
    return c.image();
}

// "undo_g.png" becomes "undo_g". The size test guards the subtraction and leaves a name that is
// nothing but ".png" as it is.
std::string stripped(std::string name) {
    for (const char* ext : {".png"})
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0) name.resize(name.size() - 4);
    return name;
}

} // namespace

ui::Image wbToolImage(const std::string& requested) {
    const std::string name = stripped(requested);
    if (name == "pop_up_bg") {
        ui::ImageContext c({300, 260});
        c.context().setFillColor(ui::Color(0.96, 0.96, 0.97, 1));
        c.context().fillRoundedRect({4, 4, 292, 252}, 14);
        c.context().setStrokeColor(ui::Color(0.6, 0.6, 0.65, 1));
        c.context().setLineWidth(2);
        c.context().strokeRoundedRect({4, 4, 292, 252}, 14);
        return c.image();
    }
    // The shape pop-up's glyphs: dark, on its light panel.
    static const std::map<std::string, std::string> shapes = {{"line", "list-remove-symbolic"},
                                                              {"brush", "document-edit-symbolic"},
                                                              {"rectangle", "media-playback-stop-symbolic"},
                                                              {"sub_circle", "media-record-symbolic"},
                                                              {"ellipse", "media-record-symbolic"}};
    // This comes before the suffix handling, so the plain "line" gets the dark 40 point glyph for
    // the pop-up, while "line_s3" is not found here and becomes a 35 point tool button.
    if (auto s = shapes.find(name); s != shapes.end()) {
        ui::ImageContext c({40, 40});
        const ui::Image g = ui::Image::icon(s->second, 32).tinted(ui::Color(0.15, 0.15, 0.2, 1));
        // The ellipse is the circle drawn wider.
        const ui::Rect r = name == "ellipse" ? ui::Rect(0, 10, 40, 20) : ui::Rect(4, 4, 32, 32);
        if (!g.isNull()) c.context().drawImage(g, r);
        return c.image();
    }
    if (name == "wb_tool_bg") {
        ui::ImageContext c({4, 4});
        c.context().setFillColor(ui::Color(0.13, 0.15, 0.18, 1));
        c.context().fillRect({0, 0, 4, 4});
        return c.image();
    }
    std::string base = name;
    bool highlighted = false;
    ui::Color colour = kGlyph;
    // At most one suffix is taken off. "hand_s3" gives the base "hand" with the highlight,
    // "undo_g" gives "undo" in grey, and "shape_s2" gives "shape" in plain white. A name that
    // matches no suffix keeps base equal to name, which the disc test below relies on.
    for (const char* suffix : {"_s2", "_s3", "_g", "_n", "_p"}) {
        const size_t n = std::char_traits<char>::length(suffix);
        if (base.size() > n && base.compare(base.size() - n, n, suffix) == 0) {
            highlighted = std::string(suffix) == "_s3" || std::string(suffix) == "_p";
            if (std::string(suffix) == "_g") colour = kDimmed;
            base.resize(base.size() - n);
            // Undo and Redo: "_p" is their usable look, plain white beside the greyed "_g".
            if (base == "undo" || base == "redo") highlighted = false;
            break;
        }
    }
    auto it = glyphs().find(base);
    if (it == glyphs().end()) return {};
    // Buttons over the page or the carousel (no look suffix) get the dark disc.
    const bool overPage = base == "next_page" || base == "prev_page" ||
                          (base == name && (base == "add_slide" || base == "goto_slide" ||
                                            base == "hideCoverFlow" || base == "WB_Ok"));
    // "goto_slide" gets the disc here, but "goto_slide_s3" gets the highlight without it, since
    // its base no longer equals its name.
    return button(it->second, highlighted, colour, overPage);
}

} // namespace zavrel::whiteboard
