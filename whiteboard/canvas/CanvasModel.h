// The drawing objects of one whiteboard page without a view: the object list, the undo cursor, the
// start index, the tool settings of local and received drawing, the selection and the marker. Every
// change of the page is one small function here; DrawingPad paints the model and DrawBuffer feeds it.
//
// One owner: the model changes only on the main thread (CanvasReplayTarget hands the commands the
// session replays on its strand over to it, in order), so the point list and the object list need no
// locks of their own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "whiteboard/canvas/DrawingDelegate.h"
#include "whiteboard/command/PathCell.h"

namespace zavrel::whiteboard {

// Paint modes shared by the screen, the canvas and the overlay.
enum WbPaintMode {
    kModeLine = 0,
    kModeBrush = 1,
    kModeEraser = 2,
    kModeRect = 3,
    kModeCircle = 4,
    kModeEllipse = 5,
    kModeMove = 7,
    kModeText = 8,
    kModeZoom = 10,
    kModeSelect = 11,
    kModeEdit = 12,
    kModeMark = 13
};

// Path types of stored objects.
enum WbPathType { kPathLine = 1, kPathStroke = 2, kPathCircle = 3, kPathEllipse = 4, kPathRect = 5 };

// An outline in page points: moves, lines, quadratic and cubic curves, closes. The painter hands it
// to the UI layer; the model stays free of any view code.
class CanvasPath {
public:
    enum class Op { Move, Line, Quad, Cubic, Close };
    // Move and Line use p[0]; Quad: control p[0], end p[1]; Cubic: p[0], p[1] controls, p[2] end.
    struct Element {
        Op op;
        WbPoint p[3];
    };
    void moveTo(WbPoint p);
    void lineTo(WbPoint p);
    void quadTo(WbPoint control, WbPoint end);
    void curveTo(WbPoint c1, WbPoint c2, WbPoint end);
    void closeSubpath();
    void addRect(const WbRect& r);
    void addEllipse(const WbRect& r);
    bool isEmpty() const { return elements_.empty(); }
    const std::vector<Element>& elements() const { return elements_; }
    // The elements from `from` on (a path that starts with a move stays the same piece).
    CanvasPath slice(size_t from) const {
        CanvasPath p;
        if (from < elements_.size()) p.elements_.assign(elements_.begin() + long(from), elements_.end());
        return p;
    }
    // The box around every point and control point; zero for an empty path.
    WbRect boundingBox() const;

private:
    std::vector<Element> elements_;
};

// One object of the page: the record, the outline it is drawn with, and the move applied to the points
// it was made with (the outline is always rebuilt from those points minus that move).
struct CanvasObject {
    PathCell cell;
    CanvasPath path;
    WbPoint applied;
};

// Geometry of the canvas, shared with the overlay.
namespace canvas_geometry {
// x, y the smaller coordinates cut toward zero; width, height the differences cut, then made positive.
WbRect rectFromPoints(WbPoint a, WbPoint b);
// The closed rectangle (radius 0 gives plain corners).
CanvasPath newPathForRoundedRect(const WbRect& rect, double radius);
CanvasPath newPathForEllipse(const WbRect& rect);
// Through the midpoints of successive points; the piece from the first point to the first midpoint is
// not drawn, and one point draws nothing.
CanvasPath freeHandPath(const std::vector<WbPoint>& points);
// The outline of a path type from its values (x, y alternately) less the displacement; empty for a
// type without an outline.
CanvasPath pathForType(int pathType, const std::vector<double>& values, WbPoint minus = {});
double distance(WbPoint a, WbPoint b);
// "%.1f" values of a point list read back (what is not a number reads 0).
std::vector<double> readValues(const std::vector<std::string>& list);
// The platform's rectangle test: left and top edges inside, right and bottom outside.
bool contains(const WbRect& r, WbPoint p);
} // namespace canvas_geometry

class CanvasModel {
public:
    // Measures a text in a font at a size (the view layer's metrics); without one, texts measure 0.
    using TextMeasure = std::function<WbPoint(const std::string& text, const std::string& font, double size)>;
    // A redraw request: a rectangle, or none for the whole canvas.
    using Invalidate = std::function<void(const std::optional<WbRect>&)>;

    CanvasModel();

    void setDrawingDelegate(DrawingDelegate* d) { delegate_ = d; }
    void setTextMeasure(TextMeasure m) { measure_ = std::move(m); }
    void setInvalidate(Invalidate i) { invalidate_ = std::move(i); }
    // Called when an object is stored: the overlay drops its preview.
    void setReleaseBuffer(std::function<void()> f) { releaseBuffer_ = std::move(f); }

    // Tool settings of the local user.
    void setPaintMode(int mode) { mPaintMode_ = mode; }
    int mPaintMode() const { return mPaintMode_; }
    void setLineWidth(float w) { myLineWidth_ = w; }
    float myLineWidth() const { return myLineWidth_; }
    void setMLineColor(const WbColor& c) { lineColor_ = c; }
    const WbColor& lineColor() const { return lineColor_; }
    void setPaintStyle(int s) { mPaintStyle_ = s; }
    int mPaintStyle() const { return mPaintStyle_; }
    void setFillMode(int f) { mFillMode_ = f; }
    int mFillMode() const { return mFillMode_; }

    // Settings of received drawing, kept until the next received ones.
    void setRemoteColor(const WbColor& c) { remoteColor_ = c; }
    void setLineWidthParty(float w) { lineWidthParty_ = w; }
    void setRemoteFill(int f) { remoteFillMode_ = f; }
    void setMLineMode(int s) { mLineMode_ = s; }
    int mLineMode() const { return mLineMode_; }
    void setMPathType(int t) { mPathType_ = t; }

    // The object list.
    const std::vector<CanvasObject>& objects() const { return list_; }
    int getTrackCount() const { return int(list_.size()); }
    // Installs a page's objects; their outlines are rebuilt from their points and applied moves.
    void setTrackPath(std::vector<CanvasObject> objects);
    // Hands the objects over to be kept elsewhere (a page left), leaving the list empty until the
    // next setTrackPath.
    std::vector<CanvasObject> takeTrackPath();
    void addPath(const CanvasPath& path, const WbColor& color, float width);
    void addText(const std::string& text, const WbColor& color, float x, float y, float size, int font);
    void addImagePath(std::shared_ptr<const WbPicture> picture, const WbRect& frame, bool background,
                      int index);
    void releaseBGImage();

    // Received drawing (the replay of other members' commands).
    void drawLineFromPoint(WbPoint from, WbPoint to);
    void drawRectFromPoint(WbPoint from, WbPoint to);
    void drawEllipseFromPoint(WbPoint from, WbPoint to);
    void drawCircleFromPoint(WbPoint centre, WbPoint edge);
    void brushArrayX(std::vector<std::string> xs, std::vector<std::string> ys, int mode);

    // The local user's finished gestures (the overlay's reports): stored with the local settings and
    // reported to the delegate.
    void lineFromPoint(const std::vector<std::string>& list);
    void rectangleFromPoint(const std::vector<std::string>& list);
    void ellipseFromPoint(const std::vector<std::string>& list);
    void circleFromPoint(WbPoint centre, WbPoint edge);
    void brushWithArrayX(const std::vector<std::string>& list, int mode);

    // Undo and redo: the local buttons only report; the cursor moves when the command comes back.
    void undo();
    void redo();
    void receiveUndo();
    void receiveRedo();
    void clear();
    int getDrawIndex() const { return drawIndex_; }
    void setDrawIndex(int i) { drawIndex_ = i; }
    int getStartIndex() const { return startIndex_; }
    void setStartIndex(int i) { startIndex_ = i; }
    // How often the page has been cleared: a picture asked for before a clear is not placed after it.
    // Kept with each page as the indexes are.
    int clearCount() const { return clearCount_; }
    void setClearCount(int n) { clearCount_ = n; }
    // How many leading objects are drawn.
    int inForce() const;
    // Changes with every change of the stored objects other than a new one added at the end (a kept
    // picture of the objects then only needs the new ones drawn on it).
    uint64_t editRevision() const { return editRevision_; }

    // Selecting, moving, editing.
    // Oldest object first, undone ones included; sets the selection (-1 with no hit).
    WbRect getObjectBounds(WbPoint p);
    // Newest first, as the overlay picks what to drag; touches no state.
    int pickNewestAt(WbPoint p, WbRect* bounds) const;
    // The bounds a hit test gives an object (path box, measured text plus 5, picture frame).
    WbRect boundsOf(const CanvasObject& o) const;
    void selectForEdit(WbPoint p);
    int movingObjectIndex() const { return movingObjectIndex_; }
    const WbRect& objectBounds() const { return objectBounds_; }
    void movingObject(int index, float x, float y);
    // The outline just stored was drawn from points that a move (x, y) had taken from where they were
    // made (a page the relay kept with its moves): the object keeps the points it was made with and
    // that move, as every other canvas keeps them, so that a later move, counted from where the object
    // was made, lands alike on every page. The outline stays where it is.
    void keepMoveOfLast(float x, float y);
    // The overlay keeps a dragged object's total displacement on the object.
    void setMovingOffsets(int index, float x, float y);
    void editWithColor(const WbColor& c);
    void editLineWidth(float w);
    void cancelEdit();
    void changeObjectProperties(int index, const WbColor& c, float width, int fill, int style);

    // The marker.
    void regionMark(const WbRect& r);
    void fingerMark(WbPoint p) { regionMark({p.x, p.y, 2, 2}); }
    // The overlay's finished marking: shown and reported.
    void markStart(const WbRect& r);
    const WbRect& markRect() const { return markRect_; }
    int markCount() const { return markCount_; }
    // A redraw flips the blink phase; returns the new phase.
    int flipBlink() { return markCount_ = 1 - markCount_; }

    // Image-edit mode.
    void setEditImageMode(bool on) { isEditImageMode_ = on; }
    bool isEditImageMode() const { return isEditImageMode_; }
    void endImageEdit();

    // Cursor at -1 or above, no background picture stored, selection in range, every outline the
    // one its points and applied move give. Empty when sound, else what is wrong.
    std::string checkConsistency() const;
    // One line: each object (kind/path type, colour, width, mode, fill, style), then how many are in
    // force and the cursor.
    std::string summary() const;

    WbPoint measureText(const std::string& text, const std::string& font, double size) const;

private:
    void applyCursorRule();
    void edited() { ++editRevision_; }
    void storeShape(int pathType, const CanvasPath& path, WbRect box, int receivedMode);
    void redraw(const std::optional<WbRect>& r) {
        if (invalidate_) invalidate_(r);
    }

    DrawingDelegate* delegate_ = nullptr;
    TextMeasure measure_;
    Invalidate invalidate_;
    std::function<void()> releaseBuffer_;

    float myLineWidth_ = 3.0f;
    WbColor lineColor_ = WbColor::rgb(1, 0, 0);
    WbColor remoteColor_ = WbColor::rgb(1, 0, 0);
    int mPaintMode_ = kModeBrush;
    std::vector<CanvasObject> list_;
    int drawIndex_ = -1;
    std::vector<std::string> mPointArray_;
    bool isEditImageMode_ = false;
    WbRect objectBounds_;
    int movingObjectIndex_ = -1;
    WbRect markRect_;
    int markCount_ = 0;
    bool isBufferDraw_ = false;
    bool isLocalERASE_ = false;
    int mPaintStyle_ = 0;
    int mFillMode_ = 0;
    int remoteFillMode_ = 0;
    int startIndex_ = 0;
    int clearCount_ = 0;
    float lineWidthParty_ = 3.0f;
    int mPathType_ = 0;
    int mLineMode_ = 0;
    uint64_t editRevision_ = 0;
};

} // namespace zavrel::whiteboard
