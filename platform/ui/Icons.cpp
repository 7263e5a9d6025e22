// Glyphs from the desktop's icon theme, and template images drawn in one colour.
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <cstdlib>

#include "platform/ui/GraphicsPrivate.h"
#include "platform/ui/Image.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

namespace {

// Where the theme's scalable glyphs live: ZAVREL_ICON_THEME (a theme folder) first, then Adwaita.
std::vector<QString> themeFolders() {
    std::vector<QString> out;
    // An empty variable counts as unset. It is read again at every lookup.
    if (const char* env = std::getenv("ZAVREL_ICON_THEME"); env && *env) out.push_back(QString(env));
    out.push_back("/usr/share/icons/Adwaita");
    return out;
}

QString findGlyph(const QString& name) {
    static const char* const contexts[] = {"actions", "apps",   "categories", "devices", "emblems",
                                           "emotes",  "legacy", "mimetypes",  "places",  "status"};
    // The theme is the outer loop, so a glyph in any context of the first theme wins over the
    // second theme. Within one theme the earlier context wins, actions before apps.
    for (const QString& theme : themeFolders())
        for (const char* c : contexts) {
            const QString path = theme + "/scalable/" + c + "/" + name + ".svg";
            if (QFile::exists(path)) return path;
        }
    return {};
}

} // namespace

Image Image::icon(const std::string& name, double points) {
    // The name becomes part of a file path, so one with a slash is refused. Every failure here
    // returns a null Image.
    if (name.empty() || name.find('/') != std::string::npos || points <= 0) return {};
    const QString path = findGlyph(QString::fromStdString(name));
    if (path.isEmpty()) return {};
    QSvgRenderer svg(path);
    if (!svg.isValid()) return {};
    const double s = ui::scale();
    // 24 points at scale 2 give 48 pixels; tiny sizes still get one.
    const int px = std::max(1, int(std::lround(points * s)));
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, px, px));
    p.end();
    return imageFromQImage(img, s);
}

Image Image::tinted(const Color& color) const {
    if (isNull()) return {};
    // SourceIn keeps only the alpha of the picture, so the format needs an alpha channel. A half
    // transparent red pixel tinted with opaque blue becomes half transparent blue. The original
    // image is left unchanged.
    QImage img = qimageOf(*this).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(img.rect(), toQColor(color));
    p.end();
    return imageFromQImage(img, scale());
}

} // namespace ui
