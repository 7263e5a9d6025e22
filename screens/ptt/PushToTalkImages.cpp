/*
 * Supplies the button picture for each state, preferring an installed resource and otherwise
 * falling back to a disc with a microphone drawn in code.
 */
#include "screens/ptt/PushToTalkImages.h"

#include "platform/ui/Graphics.h"
#include "platform/ui/Ui.h"
#include "screens/ptt/PushToTalkStyle.h"

namespace zavrel::ptt {

namespace {

ui::Image draw(bool held) {
    const double side = style::kButtonSide;
    ui::ImageContext image({side, side}, 2);
    auto& g = image.context();
    const ui::Rect disk(6, 6, side - 12, side - 12);
    g.setShadow({0, 3}, 8, ui::Color(0, 0, 0, 0.35));
    g.setFillColor(held ? ui::Color(0.16, 0.62, 0.24) : ui::Color(1, 1, 1));
    g.fillEllipse(disk);
    // The shadow belongs to the disc alone; left on, it would also fall from the ring, microphone
    // and text.
    g.clearShadow();
    g.setStrokeColor(held ? ui::Color(0.85, 1, 0.85) : ui::Color(0.96, 0.18, 0.16));
    g.setLineWidth(4);
    g.strokeEllipse(disk.insetBy(6, 6));
    const ui::Color ink = held ? ui::Color::white() : ui::Color(0.96, 0.18, 0.16);
    // A microphone: capsule, cradle and stand.
    const double cx = side / 2;
    g.setFillColor(ink);
    // The radius is half the 30-point width, so both ends are half circles; with cx at 95 the
    // capsule spans x 80 to 110.
    g.fillRoundedRect(ui::Rect(cx - 15, 40, 30, 54), 15);
    g.setStrokeColor(ink);
    g.setLineWidth(5);
    g.setLineCap(ui::LineCap::Round);
    g.drawArc(ui::Rect(cx - 26, 50, 52, 56), 180, 180);
    g.drawLine({cx, 106}, {cx, 120});
    g.drawLine({cx - 14, 122}, {cx + 14, 122});
    g.drawText(ui::localized(held ? "Release to end" : "Hold to talk"), ui::Rect(0, 132, side, 24),
               ui::Font::boldSystemFont(16), ink, ui::TextAlignment::Center);
    return image.image();
}

} // namespace

ui::Image holdToTalkImage(bool held) {
    const char* name = held ? "holdtotalk.png" : "holdtotald1.png";
    ui::Image installed = ui::Image::named(name);
    if (!installed.isNull()) return installed;
    // Both pictures are drawn once, on the first missing resource, and reused, so their captions
    // keep the language of that moment.
    static const ui::Image atRest = draw(false);
    static const ui::Image pressed = draw(true);
    return held ? pressed : atRest;
}

} // namespace zavrel::ptt
