// Colours, fonts, images, drawing, settings, localisation and snapshots.
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/FileLocations.h"
#include "platform/foundation/StringsTable.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

// ---- settings

namespace {
bool g_testMode = false;
// Zero means not chosen yet: the first call of scale() then settles it, unless setScale() has
// already stored a value.
double g_scale = 0;
} // namespace

void setTestMode(bool on) {
    // The flag is kept whether or not there is a QApplication, but the caret is only changed when
    // one exists, so a call made before the application is created leaves the caret as it was.
    g_testMode = on;
    // A blinking caret would make what a snapshot shows depend on the moment it is taken (and on the
    // desktop's blink setting): in tests the caret stays on.
    if (on && qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::setCursorFlashTime(0);
}
bool isTestMode() {
    return g_testMode;
}

double scale() {
    if (g_scale <= 0) {
        g_scale = 1;
        if (const char* env = std::getenv("ZAVREL_SCALE")) {
            char* end = nullptr;
            double v = std::strtod(env, &end);
            // Text without a leading number leaves end at env and is ignored, as is a value out of
            // range: "1.5" gives 1.5, while "abc" and "9" both leave the scale at 1.
            if (end != env && v >= 0.5 && v <= 4.0) g_scale = v;
        }
    }
    return g_scale;
}

void setScale(double pixelsPerPoint) {
    // A value out of range is dropped without notice and the scale in use stays.
    if (pixelsPerPoint >= 0.5 && pixelsPerPoint <= 4.0) g_scale = pixelsPerPoint;
}

// Stands outside the unnamed namespace, so it has external linkage; the functions below only read
// it.
bool g_screenLandscape = false;

Rect screenBounds() {
    // These are points, not pixels: at a scale of 2 the upright screen covers 640 x 1136 pixels.
    return g_screenLandscape ? Rect{0, 0, 568, 320} : Rect{0, 0, 320, 568};
}

bool isScreenLandscape() {
    return g_screenLandscape;
}

std::string toString(const Rect& r) {
    return "{{" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + "}, {" + std::to_string(r.width()) +
           ", " + std::to_string(r.height()) + "}}";
}
std::string toString(const Point& p) {
    return "{" + std::to_string(p.x) + ", " + std::to_string(p.y) + "}";
}

// ---- colours and fonts

Color Color::fromHex(const std::string& hexIn) {
    std::string hex = hexIn;
    if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
    // Six digits are red, green and blue; eight add alpha at the end. "#FF8000" becomes 1, about
    // 0.5, 0, and keeps the alpha of 255 set below, so it is opaque.
    if (hex.size() != 6 && hex.size() != 8) return clear();
    unsigned v[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < hex.size() / 2; ++i) {
        char* end = nullptr;
        std::string part = hex.substr(i * 2, 2);
        unsigned long n = std::strtoul(part.c_str(), &end, 16);
        // Both characters must be read as hex. For "1G" strtoul stops after the first, and the
        // whole colour becomes clear rather than partly right.
        if (end != part.c_str() + 2) return clear();
        v[i] = unsigned(n);
    }
    return {v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3] / 255.0};
}

uint32_t Color::argb() const {
    // QRgb puts alpha in the top byte, so opaque red is 0xFFFF0000.
    return toQColor(*this).rgba();
}

QColor toQColor(const Color& c) {
    // Clamped first, because fromRgbF does not take a component outside 0 to 1 as an ordinary RGB
    // colour.
    return QColor::fromRgbF(std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0), std::clamp(c.b, 0.0, 1.0),
                            std::clamp(c.a, 0.0, 1.0));
}

QRectF toPixels(const Rect& r) {
    const double s = scale();
    return QRectF(r.x() * s, r.y() * s, r.width() * s, r.height() * s);
}

double Font::lineHeight() const {
    // The metrics are in pixels; dividing by the scale brings the height back to points.
    return QFontMetricsF(toQFont(*this)).height() / scale();
}

Size measureText(const std::string& text, const Font& font, double maxWidth) {
    QFontMetricsF fm(toQFont(font));
    const double s = scale();
    const QString t = QString::fromStdString(text);
    // Without a maximum width only newlines break the text. An empty string still splits into one
    // empty line, so it measures zero wide and one line high.
    if (maxWidth <= 0) {
        double w = 0;
        int lines = 0;
        for (const QString& line : t.split('\n')) {
            w = std::max(w, fm.horizontalAdvance(line));
            ++lines;
        }
        // Rounded up to whole points, so that a view of this size is not a fraction too small: 19
        // pixels at a scale of 2 are 9.5 points and become 10.
        return {std::ceil(w / s), std::ceil(fm.height() * std::max(1, lines) / s)};
    }
    // The height of 1e6 is there only to be out of the way; the width alone limits the layout.
    QRectF r = fm.boundingRect(QRectF(0, 0, maxWidth * s, 1e6), Qt::TextWordWrap, t);
    if (r.width() > maxWidth * s) {
        // A word wider than the line: a label breaks it where the line ends (it would otherwise run
        // off its right edge), and so does its measure.
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        double width = 0;
        int lines = 0;
        for (const QString& paragraph : t.split('\n')) {
            QTextLayout layout(paragraph, toQFont(font));
            layout.setTextOption(option);
            layout.beginLayout();
            int inParagraph = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // The width decides how much text this line takes, so it has to be set before the
                // next createLine() goes on from where the line ends.
                line.setLineWidth(maxWidth * s);
                width = std::max(width, line.naturalTextWidth());
                ++inParagraph;
            }
            layout.endLayout();
            // A blank paragraph counts as a line too, so empty lines between newlines keep their
            // height.
            lines += std::max(1, inParagraph);
        }
        // Lines as the label spaces them, so that a label of this height shows every one.
        r = QRectF(0, 0, std::min(width, maxWidth * s), lines * fm.lineSpacing());
    }
    // At least one line high, even when the text is empty and its bounding box has no height.
    return {std::ceil(r.width() / s), std::ceil(std::max(r.height(), fm.height()) / s)};
}

// ---- images

struct Image::Data {
    QImage image;
    // Image pixels per point: a picture 64 pixels wide at a scale of 2 is 32 points wide.
    double scale = 1;
    // In points; drawImageIn turns them into image pixels for the source and screen pixels for the
    // target.
    EdgeInsets caps;
    bool resizable = false;
};

namespace {
const QImage& nullQImage() {
    // Static, because ImageAccess::pixels() returns a reference that must stay valid after the
    // call.
    static const QImage img;
    return img;
}

std::string imagesDirectory() {
    const std::string res = zavrel::foundation::resourcesDirectory();
    // Without a resources directory the path is relative, so it depends on the working directory.
    return res.empty() ? std::string("resources/images") : res + "/images";
}
} // namespace

Image::Image() = default;
Image::~Image() = default;
// Copies share one Data. Nothing here changes a Data once an Image holds it, so a copy cannot
// alter another; resizable() builds a new one for that reason.
Image::Image(const Image&) = default;
Image& Image::operator=(const Image&) = default;

Image ImageAccess::make(const QImage& image, double scale) {
    Image out;
    if (image.isNull()) return out;
    auto d = std::make_shared<Image::Data>();
    d->image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // size() divides by the scale, so zero or a negative value must not be stored.
    d->scale = scale > 0 ? scale : 1;
    out.d_ = d;
    return out;
}

namespace {

// Resource pictures once decoded, by path, as the phone keeps named images: a list asks for the same
// avatar for every row it draws. A file changed since (time or size) is read again.
struct NamedImage {
    qint64 modified = 0, bytes = 0;
    Image image;
};
std::mutex gNamedMutex;                                   // guards gNamedImages
std::unordered_map<std::string, NamedImage> gNamedImages; // guarded by gNamedMutex

Image loadNamed(const std::string& path, double scale) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.isFile()) return {};
    const qint64 modified = info.lastModified().toMSecsSinceEpoch(), bytes = info.size();
    {
        // The lock is held for the lookup only, not while the file is decoded. Two threads may
        // therefore decode the same picture at once; the later one replaces the entry, and both
        // get a usable image.
        std::lock_guard lock(gNamedMutex);
        if (auto it = gNamedImages.find(path);
            it != gNamedImages.end() && it->second.modified == modified && it->second.bytes == bytes)
            return it->second.image;
    }
    QImage img;
    // A failed load is not remembered, so the next request tries the file again.
    if (!img.load(info.filePath())) return {};
    Image image = imageFromQImage(img, scale);
    std::lock_guard lock(gNamedMutex);
    gNamedImages[path] = NamedImage{modified, bytes, image};
    return image;
}

} // namespace

Image Image::named(const std::string& name) {
    if (name.empty()) return {};
    const std::string dir = imagesDirectory();
    const bool hasExt = QFileInfo(QString::fromStdString(name)).suffix().size() > 0;
    const std::string base = hasExt ? name.substr(0, name.rfind('.')) : name;
    const std::string ext = hasExt ? name.substr(name.rfind('.')) : ".png";
    if (Image image = loadNamed(dir + "/" + base + "@2x" + ext, 2); !image.isNull()) return image;
    return loadNamed(dir + "/" + base + ext, 1);
}

namespace {

// The picture as it is meant to be seen: a camera's EXIF orientation (a phone held upright records its
// picture on its side and says so) is applied here, so everything after reads upright pixels.
QImage readUpright(QImageReader& reader) {
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

Image Image::fromFile(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    const QImage img = readUpright(reader);
    if (img.isNull()) return {};
    const bool at2x = path.find("@2x.") != std::string::npos;
    return imageFromQImage(img, at2x ? 2 : 1);
}

Image Image::fromData(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return {};
    // fromRawData does not copy, so bytes must stay alive while the reader works; the decoded
    // picture has pixels of its own.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QImage img = readUpright(reader);
    if (img.isNull()) return {};
    return imageFromQImage(img, 1);
}

Image Image::filled(Size size, const Color& color, double scale) {
    // At least one pixel each way, since a QImage without width or height is null: 0 x 44 points
    // at a scale of 2 gives 1 x 88 pixels.
    const int w = std::max(1, int(std::lround(size.width * scale)));
    const int h = std::max(1, int(std::lround(size.height * scale)));
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(toQColor(color));
    return imageFromQImage(img, scale);
}

Image Image::fromRgba(int width, int height, const std::vector<uint8_t>& rgba, double scale) {
    // The product is taken in size_t so that a large picture does not overflow int. A 2 x 2
    // picture needs 16 bytes; extra bytes are ignored.
    if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) return Image();
    QImage img(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888);
    // The QImage above only borrows the caller's bytes; converting to another format gives the
    // result its own copy.
    return imageFromQImage(img.convertToFormat(QImage::Format_ARGB32_Premultiplied), scale);
}

bool Image::isNull() const {
    return !d_ || d_->image.isNull();
}
Size Image::size() const {
    if (isNull()) return {};
    return {d_->image.width() / d_->scale, d_->image.height() / d_->scale};
}
double Image::scale() const {
    return d_ ? d_->scale : 1;
}
EdgeInsets Image::capInsets() const {
    return d_ ? d_->caps : EdgeInsets{};
}
bool Image::isResizable() const {
    return d_ && d_->resizable;
}
// The reference points into the shared Data, so it is valid only while some Image still holds that
// Data.
const QImage& ImageAccess::pixels(const Image& image) {
    return image.d_ ? image.d_->image : nullQImage();
}
const QImage& qimageOf(const Image& image) {
    return ImageAccess::pixels(image);
}
Image imageFromQImage(const QImage& image, double scale) {
    return ImageAccess::make(image, scale);
}
bool Image::operator==(const Image& o) const {
    // Compares identity, not pixels: copies are equal, two separate decodes of one file are not,
    // and two default images are.
    return d_ == o.d_;
}

Image Image::resizable(const EdgeInsets& caps) const {
    if (isNull()) return {};
    // Copies the Data but not the pixels, which QImage shares until one side writes; this image
    // stays as it was.
    auto d = std::make_shared<Data>(*d_);
    d->caps = caps;
    d->resizable = true;
    Image out;
    out.d_ = d;
    return out;
}

Image Image::stretchable(int leftCapWidth, int topCapHeight) const {
    if (isNull()) return {};
    const Size s = size();
    // The pixel after the cap stretches; a zero cap means that direction scales whole.
    EdgeInsets caps;
    if (leftCapWidth > 0) {
        caps.left = leftCapWidth;
        // Leaves a middle one point wide: 21 points with a left cap of 10 give a right cap of 21 -
        // 10 - 1 = 10.
        caps.right = std::max(0.0, s.width - leftCapWidth - 1);
    }
    if (topCapHeight > 0) {
        caps.top = topCapHeight;
        caps.bottom = std::max(0.0, s.height - topCapHeight - 1);
    }
    return resizable(caps);
}

Image Image::scaledTo(Size size) const {
    if (isNull() || size.isEmpty()) return {};
    QImage img =
        d_->image.scaled(int(std::lround(size.width * d_->scale)), int(std::lround(size.height * d_->scale)),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The size was given in points and the scale is kept. The result has a fresh Data, so caps and
    // the resizable mark are not carried over.
    return imageFromQImage(img, d_->scale);
}

Color Image::pixel(int x, int y) const {
    // Coordinates are image pixels, not points: a picture 32 points wide at a scale of 2 takes x
    // up to 63.
    if (isNull() || x < 0 || y < 0 || x >= d_->image.width() || y >= d_->image.height())
        return Color::clear();
    QColor c = QColor::fromRgba(d_->image.pixel(x, y));
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

namespace {
std::vector<uint8_t> encode(const QImage& img, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // An empty result is the only sign of failure, for a null picture as for an encoder that
    // refuses.
    if (img.isNull() || !img.save(&buf, format, quality)) return {};
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
} // namespace

std::vector<uint8_t> Image::pngData() const {
    return encode(qimageOf(*this), "PNG", -1);
}
std::vector<uint8_t> Image::jpegData(double quality) const {
    // JPEG stores no alpha, hence the opaque format. A quality of 0.5 is passed on as 50.
    return encode(qimageOf(*this).convertToFormat(QImage::Format_RGB32), "JPG",
                  int(std::clamp(quality, 0.0, 1.0) * 100));
}
bool Image::save(const std::string& path) const {
    return !isNull() && qimageOf(*this).save(QString::fromStdString(path));
}

void drawImageIn(QPainter& p, const Image& image, const QRectF& target, ContentMode mode) {
    if (image.isNull() || target.isEmpty()) return;
    const QImage& img = qimageOf(image);
    const double s = scale();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (image.isResizable()) {
        // Nine slices: corners keep their size, edges and middle stretch.
        const EdgeInsets c = image.capInsets();
        // A cap of 10 points in a picture of scale 2 is cut from 20 source pixels, yet covers 10
        // pixels on a screen of scale 1.
        const double is = image.scale();
        const double sx[4] = {0, c.left * is, img.width() - c.right * is, double(img.width())};
        const double sy[4] = {0, c.top * is, img.height() - c.bottom * is, double(img.height())};
        const double tx[4] = {target.left(), target.left() + c.left * s, target.right() - c.right * s,
                              target.right()};
        const double ty[4] = {target.top(), target.top() + c.top * s, target.bottom() - c.bottom * s,
                              target.bottom()};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                QRectF src(sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]);
                QRectF dst(tx[i], ty[j], tx[i + 1] - tx[i], ty[j + 1] - ty[j]);
                // Zero caps make empty slices, and a target narrower than its two caps makes a
                // negative middle; both are left out.
                if (src.width() > 0 && src.height() > 0 && dst.width() > 0 && dst.height() > 0)
                    p.drawImage(dst, img, src);
            }
        return;
    }
    const double w = image.size().width * s, h = image.size().height * s;
    QRectF dst = target;
    switch (mode) {
    case ContentMode::ScaleToFill:
        break;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        // For a 100 x 50 picture in a 200 x 200 target the ratios are 2 and 4: fit draws 200 x
        // 100, fill 400 x 200 with 100 pixels cut off at each side.
        const double k = mode == ContentMode::ScaleAspectFit
                             ? std::min(target.width() / w, target.height() / h)
                             : std::max(target.width() / w, target.height() / h);
        dst = QRectF(0, 0, w * k, h * k);
        dst.moveCenter(target.center());
        break;
    }
    case ContentMode::Center:
        dst = QRectF(0, 0, w, h);
        dst.moveCenter(target.center());
        break;
    case ContentMode::Top:
        dst = QRectF(target.center().x() - w / 2, target.top(), w, h);
        break;
    case ContentMode::Bottom:
        dst = QRectF(target.center().x() - w / 2, target.bottom() - h, w, h);
        break;
    case ContentMode::Left:
        dst = QRectF(target.left(), target.center().y() - h / 2, w, h);
        break;
    case ContentMode::Right:
        dst = QRectF(target.right() - w, target.center().y() - h / 2, w, h);
        break;
    }
    p.save();
    // Fill and the unscaled modes can reach past the target. Intersecting keeps the caller's own
    // clip in force, and restore() takes this one off again.
    p.setClipRect(target, Qt::IntersectClip);
    p.drawImage(dst, img);
    p.restore();
}

// ---- localisation

std::string localized(const std::string& key) {
    return zavrel::foundation::localizedString(key);
}

} // namespace ui
