#include "platform/graphics/PdfDocument.h"

#include <poppler-qt5.h>

#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace graphics {

struct PdfDocument::Reader {
    std::unique_ptr<Poppler::Document> document;
};

namespace {

std::unique_ptr<Poppler::Document> checked(std::unique_ptr<Poppler::Document> document, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return std::unique_ptr<Poppler::Document>();
    };
    if (!document) return fail("not a readable PDF");
    if (document->isLocked()) return fail("the PDF asks for a password");
    if (document->numPages() <= 0) return fail("the PDF has no pages");
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    return document;
}

} // namespace

PdfDocument::PdfDocument(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}

PdfDocument::~PdfDocument() = default;

std::unique_ptr<PdfDocument> PdfDocument::open(const std::string& path, std::string* error) {
    const QString file = QString::fromStdString(path);
    if (!QFileInfo(file).isFile()) {
        if (error) *error = "no such file";
        return nullptr;
    }
    auto document = checked(std::unique_ptr<Poppler::Document>(Poppler::Document::load(file)), error);
    if (!document) return nullptr;
    auto reader = std::make_unique<Reader>();
    reader->document = std::move(document);
    return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(reader)));
}

std::unique_ptr<PdfDocument> PdfDocument::fromData(const std::vector<uint8_t>& bytes, std::string* error) {
    if (bytes.empty()) {
        if (error) *error = "not a readable PDF";
        return nullptr;
    }
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    auto document = checked(std::unique_ptr<Poppler::Document>(Poppler::Document::loadFromData(data)), error);
    if (!document) return nullptr;
    auto reader = std::make_unique<Reader>();
    reader->document = std::move(document);
    return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(reader)));
}

int PdfDocument::pageCount() const {
    std::lock_guard lock(mutex_);
    return reader_->document->numPages();
}

ui::Size PdfDocument::pageSize(int page) const {
    std::lock_guard lock(mutex_);
    if (page < 0 || page >= reader_->document->numPages()) return {};
    std::unique_ptr<Poppler::Page> p(reader_->document->page(page));
    if (!p) return {};
    const QSizeF size = p->pageSizeF();
    return {size.width(), size.height()};
}

ui::Image PdfDocument::render(int page, ui::Size fit, double scale) const {
    if (!(fit.width > 0) || !(fit.height > 0) || !(scale > 0)) return {};
    std::lock_guard lock(mutex_);
    if (page < 0 || page >= reader_->document->numPages()) return {};
    std::unique_ptr<Poppler::Page> p(reader_->document->page(page));
    if (!p) return {};
    const QSizeF points = p->pageSizeF();
    if (!(points.width() > 0) || !(points.height() > 0)) return {};

    double zoom = std::min(fit.width / points.width(), fit.height / points.height()) * scale;
    const double longest = std::max(points.width(), points.height()) * zoom;
    if (longest > kMaxPixels) zoom *= kMaxPixels / longest;
    const int width = std::max(1, static_cast<int>(std::floor(points.width() * zoom)));
    const int height = std::max(1, static_cast<int>(std::floor(points.height() * zoom)));

    // Drawn at the resolution that makes the page this many pixels, then cut to the exact size
    // (poppler rounds up at some resolutions).
    QImage picture = p->renderToImage(72.0 * zoom, 72.0 * zoom, 0, 0, width, height);
    if (picture.isNull()) return {};
    picture = picture.convertToFormat(QImage::Format_RGBA8888);
    std::vector<uint8_t> rgba(static_cast<size_t>(picture.width()) * picture.height() * 4);
    const size_t row = static_cast<size_t>(picture.width()) * 4;
    for (int y = 0; y < picture.height(); ++y)
        std::copy_n(picture.constScanLine(y), row, rgba.begin() + static_cast<std::ptrdiff_t>(row * y));
    return ui::Image::fromRgba(picture.width(), picture.height(), rgba, scale);
}

} // namespace graphics
