// The module of the PDF reader: poppler-qt5 behind PdfReader.
#include <poppler-qt5.h>

#include <QByteArray>
#include <memory>

#include "platform/graphics/PdfReader.h"

namespace {

// Owns the Poppler document for the reader's whole life. A page is loaded afresh for each call and
// freed at its end, so no page outlives the document.
class Reader final : public graphics::PdfReader {
public:
    explicit Reader(std::unique_ptr<Poppler::Document> document) : document_(std::move(document)) {}

    int pageCount() const override { return document_->numPages(); }

    bool pageSize(int page, double* width, double* height) const override {
        std::unique_ptr<Poppler::Page> p(document_->page(page));
        // Poppler counts pages from zero and gives null for an index out of range; width and
        // height then stay untouched.
        if (!p) return false;
        // The size is in points, 72 to the inch: a page 612 wide needs 1224 pixels at 144 dpi.
        const QSizeF size = p->pageSizeF();
        *width = size.width();
        *height = size.height();
        return true;
    }

    QImage render(int page, double dpi, int width, int height) const override {
        std::unique_ptr<Poppler::Page> p(document_->page(page));
        return p ? p->renderToImage(dpi, dpi, 0, 0, width, height) : QImage();
    }

private:
    std::unique_ptr<Poppler::Document> document_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) graphics::PdfReader*
zavrel_pdf_reader_open(const char* path, const uint8_t* data, size_t size, std::string* error) {
    // A non-null path wins and data is then ignored. QByteArray copies the bytes, so the caller
    // may free its buffer afterwards.
    std::unique_ptr<Poppler::Document> document(
        path ? Poppler::Document::load(QString::fromUtf8(path))
             : Poppler::Document::loadFromData(
                   QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))));
    auto fail = [&](const char* why) -> graphics::PdfReader* {
        if (error) *error = why;
        return nullptr;
    };
    if (!document) return fail("not a readable PDF");
    // A locked document still loads as non-null, so it needs its own test.
    if (document->isLocked()) return fail("the PDF asks for a password");
    if (document->numPages() <= 0) return fail("the PDF has no pages");
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    // The caller owns the returned reader.
    return new Reader(std::move(document));
}
