// The numbers of the whiteboard's commands as they come from outside (a peer's command, a page's
// stored list, the relay's texts): each is read with the bound of what it stands for, one a real page
// can use, so that the live and the stored path refuse the same values for the same reason and nothing
// beyond a page reaches the canvas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zavrel::whiteboard {

// The widest and highest a page grows: the 900 x 750 page, widened by a picture up to this side.
constexpr double kLargestPageSide = 4000;
// The largest zoom a member may scroll at (the screen's own range is 0.3 to 3).
constexpr double kLargestZoom = 10;
// Pages of one document.
constexpr int kLargestPageNumber = 1000;

enum class WbNumber {
    Coordinate,   // a point, an origin, a move, a mark, a text's or a picture's place
    PictureSide,  // a picture frame's width or height
    LineWidth,    // a stroke's width
    TextSize,     // a text's font size
    ScrollOffset, // a member's scroll ("direct"), at any zoom up to the largest
    Zoom,         // that member's zoom
    Page,         // a page number, from 1
    PageCount,    // the pages of a document
    ObjectIndex,  // an object's place in its page's list (a move, a paint)
    ValueCount,   // the values a shape announces
    DrawIndex,    // the relay's draw index of a "navi"
    FillMode,     // 0 stroke, 1 fill, 2 both
    LineStyle,    // 0 normal, 1 emboss, 2 blur
};

// Reads the numbers of one command or stored entry. The first value out of its bound (a field that
// does not fit the number at all, "inf" and "nan" included) is kept as the refusal; a field that does
// not begin with a number reads as 0, as the protocol has it.
class WbFieldReader {
public:
    double number(std::string_view field, WbNumber kind);
    int whole(std::string_view field, WbNumber kind);
    // A colour's 32 bits, written signed or unsigned (0xFFRRGGBB); no number: black.
    int32_t colour(std::string_view field);

    bool ok() const { return refusal_.empty(); }
    // Why, e.g. 'page number "99999999999999999999" out of range 1 .. 1000'.
    const std::string& refusal() const { return refusal_; }

private:
    void refuse(std::string_view field, const char* what, double low, double high);
    std::string refusal_;
};

} // namespace zavrel::whiteboard
