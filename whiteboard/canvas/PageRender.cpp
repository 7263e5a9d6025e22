#include "whiteboard/canvas/PageRender.h"

#include <fstream>
#include <sstream>

#include "platform/ui/Font.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Image.h"
#include "whiteboard/canvas/CanvasPainter.h"
#include "whiteboard/canvas/CanvasReplay.h"

namespace zavrel::whiteboard {

std::string renderStoredPage(const std::string& listText, const std::string& pngPath) {
    CanvasModel model;
    model.setTextMeasure([](const std::string& text, const std::string& font, double size) {
        const ui::Size s = ui::measureText(text, ui::Font::named(font, size));
        return WbPoint{s.width, s.height};
    });
    CanvasReplay replay(model);
    replay.applyStoredList(listText);
    const ui::Size size{900, 750};
    const ui::Rect all{0, 0, size.width, size.height};
    ui::ImageContext canvas(size, 2);
    CanvasPainter painter;
    painter.paint(model, canvas.context(), all, false);
    ui::ImageContext page(size, 2, true);
    page.context().setFillColor(ui::Color::white());
    page.context().fillRect(all);
    page.context().drawImage(canvas.image(), all);
    if (!page.image().save(pngPath)) return "cannot write " + pngPath;
    return {};
}

std::string renderStoredPageFile(const std::string& listPath, const std::string& pngPath) {
    std::ifstream in(listPath, std::ios::binary);
    if (!in) return "cannot read " + listPath;
    std::ostringstream list;
    list << in.rdbuf();
    return renderStoredPage(list.str(), pngPath);
}

} // namespace zavrel::whiteboard
