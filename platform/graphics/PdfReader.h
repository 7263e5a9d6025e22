// The PDF reader behind PdfDocument, built as a module of its own (zavrel_pdf) and loaded by the first
// document opened: a launch that opens none never loads poppler and the fifteen libraries it brings.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>

namespace graphics {

class PdfReader {
public:
    virtual ~PdfReader() = default;
    virtual int pageCount() const = 0;
    // The page's visible box in points, turned by its rotation; false for a page that cannot be read.
    virtual bool pageSize(int page, double* width, double* height) const = 0;
    // The page drawn at `dpi` and cut to width x height pixels; a null image when it cannot be drawn.
    virtual QImage render(int page, double dpi, int width, int height) const = 0;
};

// The module's entry: the document in the file `path`, or else in the `size` bytes at `data`; null,
// with the reason in `error`, when it is no PDF, is damaged or asks for a password.
using PdfReaderOpen = PdfReader* (*)(const char* path, const uint8_t* data, size_t size, std::string* error);

} // namespace graphics
