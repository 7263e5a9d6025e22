// A PDF file's pages: their sizes and their pictures. Pages render off the main thread too: the
// document guards its reader, so one document may serve several threads one page at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace graphics {

class PdfReader;

class PdfDocument {
public:
    // Null, with the reason in `error`, when the file is missing, is no PDF, is damaged or asks for a
    // password.
    static std::unique_ptr<PdfDocument> open(const std::string& path, std::string* error = nullptr);
    static std::unique_ptr<PdfDocument> fromData(const std::vector<uint8_t>& bytes,
                                                 std::string* error = nullptr);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    int pageCount() const;
    // The page's visible box (its crop box, which is the media box unless the file crops it) in
    // points, turned by the page's rotation. Zero for a page out of range.
    ui::Size pageSize(int page) const;
    // The page drawn as large as fits in `fit` points, its aspect kept, at `scale` pixels per point:
    // the picture is the page's shape, at most `fit`. A null image for a page out of range or one
    // poppler cannot draw.
    ui::Image render(int page, ui::Size fit, double scale = 1) const;

    // Longest side of a rendered picture, in pixels; larger requests are drawn smaller.
    static constexpr int kMaxPixels = 8192;

private:
    struct Reader;
    explicit PdfDocument(std::unique_ptr<Reader> reader);
    static std::unique_ptr<PdfDocument> withReader(std::unique_ptr<PdfReader> document);

    mutable std::mutex mutex_; // guards reader_: poppler's document is not thread-safe
    std::unique_ptr<Reader> reader_;
};

} // namespace graphics
