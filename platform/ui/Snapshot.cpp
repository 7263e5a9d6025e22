// Drawing a view and its subtree into an image, as its window composites it, for snapshots and
// offscreen rendering.
#include <QGraphicsItem>
#include <QPainter>
#include <QSaveFile>
#include <QStyleOptionGraphicsItem>
#include <QSysInfo>
#include <cmath>
#include <cstring>

#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

namespace {

void paintItem(QPainter& p, QGraphicsItem* it, bool isRoot);

// Where the item and its children may draw, in its own coordinates.
QRectF extent(const QGraphicsItem* it) {
    if (it->flags() & QGraphicsItem::ItemClipsChildrenToShape) return it->boundingRect();
    return it->boundingRect() | it->childrenBoundingRect();
}

// The item's own drawing and its children, in the painter's current item coordinates.
void paintContents(QPainter& p, QGraphicsItem* it) {
    QStyleOptionGraphicsItem opt;
    opt.exposedRect = it->boundingRect();
    opt.rect = opt.exposedRect.toAlignedRect();
    p.save();
    it->paint(&p, &opt, nullptr);
    p.restore();
    p.save();
    if (it->flags() & QGraphicsItem::ItemClipsChildrenToShape) p.setClipPath(it->shape(), Qt::IntersectClip);
    // In stacking order: z first, then insertion.
    QList<QGraphicsItem*> children = it->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](QGraphicsItem* a, QGraphicsItem* b) { return a->zValue() < b->zValue(); });
    // Children wholly outside the target or the clip draw nothing: a label scrolled out of its strip,
    // say, is not laid out and filled for nothing.
    const QTransform device = p.deviceTransform();
    const bool cull =
        device.type() < QTransform::TxProject && p.device() && p.device()->devType() == QInternal::Image;
    QRectF visible;
    if (cull) {
        visible = QRectF(0, 0, p.device()->width() * p.device()->devicePixelRatioF(),
                         p.device()->height() * p.device()->devicePixelRatioF());
        if (p.hasClipping()) visible &= device.mapRect(p.clipBoundingRect());
        visible.adjust(-1, -1, 1, 1);
    }
    for (QGraphicsItem* c : children) {
        if (cull && !device.mapRect(c->mapRectToParent(extent(c))).intersects(visible)) continue;
        paintItem(p, c, false);
    }
    p.restore();
}

void paintItem(QPainter& p, QGraphicsItem* it, bool isRoot) {
    if ((!isRoot && !it->isVisibleTo(it->parentItem())) || it->opacity() <= 0) return;
    p.save();
    if (!isRoot) p.setTransform(it->transform() * QTransform::fromTranslate(it->x(), it->y()), true);
    p.setOpacity(p.opacity() * it->opacity());
    auto* vi = dynamic_cast<ViewItem*>(it);
    ViewPrivate* d = vi ? vi->viewPrivate() : nullptr;
    if (d && d->composedOffscreen()) {
        // As the window does it: one picture, faded as a whole.
        QPoint corner;
        const QImage layer = composeLayer(p, *d, &corner);
        if (!layer.isNull()) {
            p.setWorldTransform(QTransform());
            p.setOpacity(p.opacity() * d->groupOpacity());
            p.drawImage(corner, layer);
        }
    } else {
        paintContents(p, it);
    }
    p.restore();
}

} // namespace

QImage composeLayer(const QPainter& p, const ViewPrivate& d, QPoint* corner) {
    return composeLayer(p.worldTransform(), p.renderHints(), d, corner);
}

QImage composeLayer(const QTransform& toDevice, QPainter::RenderHints hints, const ViewPrivate& d,
                    QPoint* corner) {
    QGraphicsItem* it = d.item;
    if (!it) return {};
    // Offscreen in device pixels, then masked with smooth edges. The layer covers the view and
    // whatever of its subviews reaches out of it.
    const QRectF reach = d.needsSmoothClip() ? it->boundingRect() : extent(it);
    QImage layer = paintOffscreen(
        toDevice, hints, reach, 1, [it](QPainter& lp) { paintContents(lp, it); }, corner);
    if (!layer.isNull() && d.needsSmoothClip()) maskImage(layer, *corner, toDevice, d.outline());
    return layer;
}

void View::drawHierarchy(GraphicsContext& context) const {
    const_cast<View*>(this)->layoutIfNeeded();
    QPainter& p = *context.impl()->p;
    p.save();
    paintItem(p, d()->item, true);
    p.restore();
}

QImage paintOffscreen(const QPainter& p, const QRectF& bounds, int pad,
                      const std::function<void(QPainter&)>& paint, QPoint* corner) {
    return paintOffscreen(p.worldTransform(), p.renderHints(), bounds, pad, paint, corner);
}

QImage paintOffscreen(const QTransform& world, QPainter::RenderHints hints, const QRectF& bounds, int pad,
                      const std::function<void(QPainter&)>& paint, QPoint* corner) {
    const QRect device = world.mapRect(bounds).toAlignedRect().adjusted(-pad, -pad, pad, pad);
    if (device.isEmpty() || device.width() > 8192 || device.height() > 8192) return {};
    QImage layer(device.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHints(hints);
        lp.translate(-device.topLeft());
        lp.setTransform(world, true);
        paint(lp);
    }
    if (corner) *corner = device.topLeft();
    return layer;
}

namespace {

// The pixel size of the view drawn at the scale, and the factor from its own pixels.
QSize renderSize(const View& view, double pixelScale, double* factor) {
    ViewPrivate* d = view.d();
    const double k = pixelScale > 0 ? pixelScale / scale() : 1.0;
    const QSizeF px = d->pixelSize();
    *factor = k;
    return {std::max(1, int(std::lround(px.width() * k))), std::max(1, int(std::lround(px.height() * k)))};
}

void paintInto(const View& view, QImage& img, double k) {
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    // Drawn again at the asked scale (text and shapes stay sharp), not a stretched bitmap; the view's
    // own alpha applies, its position and transform do not.
    p.scale(k, k);
    paintItem(p, view.d()->item, true);
}

} // namespace

QImage renderView(const View& view, double pixelScale) {
    if (!view.d()->item) return {};
    const_cast<View&>(view).layoutIfNeeded();
    double k = 1;
    QImage img(renderSize(view, pixelScale, &k), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return img;
    img.fill(Qt::transparent);
    paintInto(view, img, k);
    return img;
}

SnapshotPixels snapshotPixels(const View& view, double pixelScale) {
    SnapshotPixels pixels;
    if (!view.d()->item) return pixels;
    const_cast<View&>(view).layoutIfNeeded();
    double k = 1;
    const QSize size = renderSize(view, pixelScale, &k);
    const size_t row = size_t(size.width()) * 4;
    pixels.bgra.assign(row * size_t(size.height()), 0);
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        // Drawn straight into the buffer over black: opaque 0xffRRGGBB words are the bytes B, G, R, A
        // here, so no second pass nor copy.
        QImage target(pixels.bgra.data(), size.width(), size.height(), qsizetype(row), QImage::Format_RGB32);
        target.fill(Qt::black);
        paintInto(view, target, k);
        pixels.width = size.width();
        pixels.height = size.height();
        return pixels;
    }
    QImage opaque(size, QImage::Format_RGB32);
    opaque.fill(Qt::black);
    paintInto(view, opaque, k);
    pixels.width = opaque.width();
    pixels.height = opaque.height();
    for (int y = 0; y < pixels.height; ++y) {
        uint8_t* out = &pixels.bgra[size_t(y) * row];
        const auto* line = reinterpret_cast<const QRgb*>(opaque.constScanLine(y));
        for (int x = 0; x < pixels.width; ++x) {
            out[4 * x + 0] = uint8_t(qBlue(line[x]));
            out[4 * x + 1] = uint8_t(qGreen(line[x]));
            out[4 * x + 2] = uint8_t(qRed(line[x]));
            out[4 * x + 3] = 255;
        }
    }
    return pixels;
}

namespace {

bool savePicture(QImage img, const std::string& path, double pixelScale) {
    if (img.isNull()) return false;
    // The file states the phone's density (163 points an inch), not the host screen's, so the same
    // picture makes the same file everywhere.
    const double k = pixelScale > 0 ? pixelScale : scale();
    const int dotsPerMeter = int(std::lround(163 * k / 0.0254));
    img.setDotsPerMeterX(dotsPerMeter);
    img.setDotsPerMeterY(dotsPerMeter);
    // A process killed while writing leaves no cut picture under the file's name.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!img.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

bool snapshot(const View& view, const std::string& path, double pixelScale) {
    return savePicture(renderView(view, pixelScale), path, pixelScale);
}

bool snapshot(const View& view, const Color& background, const std::string& path, double pixelScale) {
    const QImage drawn = renderView(view, pixelScale);
    if (drawn.isNull()) return false;
    QImage opaque(drawn.size(), QImage::Format_ARGB32);
    opaque.fill(toQColor(background));
    QPainter p(&opaque);
    p.drawImage(0, 0, drawn);
    p.end();
    return savePicture(opaque, path, pixelScale);
}

} // namespace ui
