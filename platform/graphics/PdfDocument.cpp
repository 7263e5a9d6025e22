/*
 * Opens PDFs through a separately loaded reader module and draws their pages as RGBA images. open
 * and fromData get a PdfReader from openReader and wrap it with withReader, so a constructed
 * document holds a non-null reader. Page queries and drawing lock mutex_ for their whole use of
 * that reader.
 */
#include "platform/graphics/PdfDocument.h"

#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <unistd.h>

#include "kit/base/tsk_lazy_library.h"
#include "platform/foundation/FileLocations.h"
#include "platform/graphics/PdfReader.h"

namespace graphics {

struct PdfDocument::Reader {
    std::unique_ptr<PdfReader> document;
};

namespace {

// The reader's module: beside the program when installed, else where the build put it.
std::string readerModule() {
    const std::string beside = zavrel::foundation::executableDirectory() + "/" ZAVREL_PDF_MODULE_NAME;
    return access(beside.c_str(), R_OK) == 0 ? beside : std::string(ZAVREL_PDF_MODULE_PATH);
}

std::unique_ptr<PdfReader> openReader(const char* path, const std::vector<uint8_t>* bytes,
                                      std::string* error) {
    // Loaded once, kept until the end (a missing module is a broken installation).
    static const PdfReaderOpen open =
        reinterpret_cast<PdfReaderOpen>(tsk_lazy_symbol(readerModule().c_str(), "zavrel_pdf_reader_open"));
    return std::unique_ptr<PdfReader>(
        open(path, bytes ? bytes->data() : nullptr, bytes ? bytes->size() : 0, error));
}

} // namespace

PdfDocument::PdfDocument(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}

std::unique_ptr<PdfDocument> PdfDocument::withReader(std::unique_ptr<PdfReader> document) {
    // The reason for a null reader was already put in the caller's error by openReader.
    if (!document) return nullptr;
    auto reader = std::make_unique<Reader>();
    reader->document = std::move(document);
    return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(reader)));
}

// Defined here because unique_ptr needs the complete Reader to delete it.
PdfDocument::~PdfDocument() = default;

std::unique_ptr<PdfDocument> PdfDocument::open(const std::string& path, std::string* error) {
    if (!QFileInfo(QString::fromStdString(path)).isFile()) {
        if (error) *error = "no such file";
        return nullptr;
    }
    return withReader(openReader(path.c_str(), nullptr, error));
}

std::unique_ptr<PdfDocument> PdfDocument::fromData(const std::vector<uint8_t>& bytes, std::string* error) {
    // An empty vector may have a null data(), so it is turned away before the reader is asked.
    if (bytes.empty()) {
        if (error) *error = "not a readable PDF";
        return nullptr;
    }
    return withReader(openReader(nullptr, &bytes, error));
}

int PdfDocument::pageCount() const {
    std::lock_guard lock(mutex_);
    return reader_->document->pageCount();
}

ui::Size PdfDocument::pageSize(int page) const {
    std::lock_guard lock(mutex_);
    // Asks the reader directly: calling pageCount() here would lock mutex_ a second time and
    // deadlock.
    if (page < 0 || page >= reader_->document->pageCount()) return {};
    double width = 0, height = 0;
    if (!reader_->document->pageSize(page, &width, &height)) return {};
    return {width, height};
}

ui::Image PdfDocument::render(int page, ui::Size fit, double scale) const {
    // Written as negated comparisons so that NaN is refused too.
    if (!(fit.width > 0) || !(fit.height > 0) || !(scale > 0)) return {};
    std::lock_guard lock(mutex_);
    if (page < 0 || page >= reader_->document->pageCount()) return {};
    double page_width = 0, page_height = 0;
    if (!reader_->document->pageSize(page, &page_width, &page_height)) return {};
    const QSizeF points(page_width, page_height);
    if (!(points.width() > 0) || !(points.height() > 0)) return {};

    // The tighter side decides: a 600 x 800 page in a 300 x 200 fit at scale 2 gives min(0.5,
    // 0.25) * 2 = 0.5, so 300 x 400 pixels drawn at 36 dpi.
    double zoom = std::min(fit.width / points.width(), fit.height / points.height()) * scale;
    const double longest = std::max(points.width(), points.height()) * zoom;
    // At zoom 20 the same page would be 16000 pixels high; zoom drops to 10.24, giving 6144 x
    // 8192.
    if (longest > kMaxPixels) zoom *= kMaxPixels / longest;
    // Rounding down stays within the fit, and the minimum of 1 keeps a very thin page from
    // vanishing.
    const int width = std::max(1, static_cast<int>(std::floor(points.width() * zoom)));
    const int height = std::max(1, static_cast<int>(std::floor(points.height() * zoom)));

    // Drawn at the resolution that makes the page this many pixels, then cut to the exact size
    // (poppler rounds up at some resolutions).
    QImage picture = reader_->document->render(page, 72.0 * zoom, width, height);
    if (picture.isNull()) return {};
    // This format fixes the byte order in memory as R, G, B, A on every platform.
    picture = picture.convertToFormat(QImage::Format_RGBA8888);
    std::vector<uint8_t> rgba(static_cast<size_t>(picture.width()) * picture.height() * 4);
    const size_t row = static_cast<size_t>(picture.width()) * 4;
    // Copying line by line packs the rows tightly, whatever line stride QImage uses.
    for (int y = 0; y < picture.height(); ++y)
        std::copy_n(picture.constScanLine(y), row, rgba.begin() + static_cast<std::ptrdiff_t>(row * y));
    return ui::Image::fromRgba(picture.width(), picture.height(), rgba, scale);
}

} // namespace graphics
