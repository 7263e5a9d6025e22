// Private: decoded video pictures in the painter's terms, shared by the movie player and the camera
// preview.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>

struct SwsContext;

namespace ui {

// Turns planar YUV pictures of one size and layout into 32-bit RGB images; the scaler is kept while
// the size and layout stay the same.
class YuvConverter {
public:
    YuvConverter() = default;
    ~YuvConverter();
    YuvConverter(const YuvConverter&) = delete;
    YuvConverter& operator=(const YuvConverter&) = delete;

    // avFormat is an AVPixelFormat. A null image when the layout cannot be converted.
    QImage convert(int width, int height, int avFormat, const uint8_t* const planes[], const int strides[]);

private:
    SwsContext* sws_ = nullptr;
    int width_ = 0, height_ = 0, format_ = -1;
};

// Reads a movie file's first video stream picture by picture.
class MovieDecoder {
public:
    MovieDecoder();
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    // False with error() set when the file cannot be opened or holds no video it can decode.
    bool open(const std::string& path);
    const std::string& error() const { return error_; }
    double duration() const { return duration_; }
    QSize size() const;

    // The next picture and its time in seconds; false at the end of the stream (or on a broken one).
    bool next(QImage& picture, double& seconds);
    // Starts again from the picture at or before the time.
    bool seek(double seconds);

private:
    struct Av;
    std::unique_ptr<Av> av_;
    YuvConverter converter_;
    std::string error_;
    double duration_ = 0;
};

} // namespace ui
