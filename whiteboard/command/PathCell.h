// One drawing object of a whiteboard page: a shape, a freehand or eraser stroke, a text, a picture or
// the page background. A page keeps its objects in drawing order; the index in that list is what the
// "move" and "paint" commands name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "whiteboard/command/FileUtils.h"
#include "whiteboard/command/WbCommand.h"

namespace zavrel::whiteboard {

struct WbPoint {
    double x = 0, y = 0;
    bool operator==(const WbPoint&) const = default;
};

struct WbRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WbRect&) const = default;
};

// An outline in page coordinates (the 900 x 750 page): one or more subpaths of points.
struct WbPath {
    std::vector<std::vector<WbPoint>> subpaths;
    bool operator==(const WbPath&) const = default;
};

// A picture the record holds; its pixels belong to the canvas, which decodes it.
struct WbPicture {
    std::string file;  // where it is kept in the media folder, when it came from the relay
    std::string bytes; // encoded bytes, when held in memory
    bool operator==(const WbPicture&) const = default;
};

class PathCell {
public:
    PathCell() = default;

    void setPathColor(const WbColor& color) { mPathColor_ = color; }
    const WbColor& getPathColor() const { return mPathColor_; }
    // The record's path becomes a copy of the outline (a second call replaces the first).
    void setPath(const WbPath& path) { mPath_ = path; }
    const WbPath& getPath() const { return mPath_; }
    // Appends a further outline to the record's path.
    void addPath(const WbPath& path) {
        mPath_.subpaths.insert(mPath_.subpaths.end(), path.subpaths.begin(), path.subpaths.end());
    }
    // The width is kept in whole points: a float width is cut toward zero.
    void setLineWidth(int32_t width) { mLineWidth_ = width; }
    void setLineWidth(double width) { mLineWidth_ = wholeNumber(width); }
    int32_t getLineWidth() const { return mLineWidth_; }

    const std::string& mText() const { return mText_; }
    void setMText(std::string text) { mText_ = std::move(text); }
    const std::shared_ptr<const WbPicture>& image() const { return image_; }
    void setImage(std::shared_ptr<const WbPicture> picture) { image_ = std::move(picture); }
    // Points x, y alternately, each written "%.1f".
    const std::vector<std::string>& mPointArray() const { return mPointArray_; }
    void setMPointArray(std::vector<std::string> points) { mPointArray_ = std::move(points); }

    bool isText() const { return isText_; }
    void setIsText(bool v) { isText_ = v; }
    float textX() const { return textX_; }
    void setTextX(float v) { textX_ = v; }
    float textY() const { return textY_; }
    void setTextY(float v) { textY_ = v; }
    float textSize() const { return textSize_; }
    void setTextSize(float v) { textSize_ = v; }
    bool isClearPath() const { return isClearPath_; }
    void setIsClearPath(bool v) { isClearPath_ = v; }
    bool isBackGround() const { return isBackGround_; }
    void setIsBackGround(bool v) { isBackGround_ = v; }
    WbRect imageFrame() const { return imageFrame_; }
    void setImageFrame(const WbRect& frame) { imageFrame_ = frame; }
    bool isImage() const { return isImage_; }
    void setIsImage(bool v) { isImage_ = v; }
    float movingX() const { return movingX_; }
    void setMovingX(float v) { movingX_ = v; }
    float movingY() const { return movingY_; }
    void setMovingY(float v) { movingY_ = v; }
    int32_t mLineMode() const { return mLineMode_; } // 0 normal, 1 emboss, 2 blur
    void setMLineMode(int32_t v) { mLineMode_ = v; }
    int32_t mode() const { return mode_; } // the paint mode it was recorded under
    void setMode(int32_t v) { mode_ = v; }
    int32_t fillMode() const { return fillMode_; } // 0 stroke, 1 fill, 2 fill and stroke
    void setFillMode(int32_t v) { fillMode_ = v; }
    int32_t textFont() const { return textFont_; } // above 0 "Courier", else "Arial"
    void setTextFont(int32_t v) { textFont_ = v; }
    int32_t mPathType() const { return mPathType_; } // 1 line, 2 stroke, 3 circle, 4 ellipse, 5 rect
    void setMPathType(int32_t v) { mPathType_ = v; }

    // The outline type a shape word records: line 1, brush and eraser 2, circle and oval 4 (circles
    // are recorded as ellipses), rect 5; 0 for a word that draws nothing.
    static int32_t pathTypeForShapeWord(const std::string& word);

private:
    WbColor mPathColor_ = WbColor::rgb(0, 0, 0, 0);
    WbPath mPath_;
    int32_t mLineWidth_ = 0;
    std::string mText_;
    bool isText_ = false;
    float textX_ = 0, textY_ = 0, textSize_ = 0;
    std::shared_ptr<const WbPicture> image_;
    bool isClearPath_ = false;
    bool isBackGround_ = false;
    WbRect imageFrame_;
    std::vector<std::string> mPointArray_;
    float movingX_ = 0, movingY_ = 0;
    int32_t mLineMode_ = 0;
    int32_t mode_ = 0;
    int32_t fillMode_ = 0;
    int32_t textFont_ = 0;
    bool isImage_ = false;
    int32_t mPathType_ = 0;
};

} // namespace zavrel::whiteboard
