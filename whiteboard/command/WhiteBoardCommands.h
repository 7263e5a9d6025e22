// The outbound builders: a local drawing action becomes a whiteboard command text. They belong to the
// whiteboard screen; here they live in a model class the screen owns, with the same names, and hand
// their texts to a sink (the session) and their local effects to the page.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "whiteboard/command/FileUtils.h"
#include "whiteboard/command/PathCell.h"
#include "whiteboard/command/WbCommand.h"

namespace zavrel::whiteboard {

// Where outgoing texts go. The session implements it. Every command goes through the one queue, so
// the group receives them in the order the user made them (a text never overtakes a queued stroke,
// which the index-based undo, move and paint of every member depend on).
class WbCommandSink {
public:
    virtual ~WbCommandSink() = default;
    // Queued; sent in order by the send thread.
    virtual void sendQueueMessage(const std::string& text) = 0;
    // A picture command: its text, then the picture's bytes, queued after what waits already.
    virtual void sendQueueImage(const std::string& text, const std::string& bytes) = 0;
};

// The builders' own effects on the page shown (the page view implements it).
class WbLocalPage {
public:
    virtual ~WbLocalPage() = default;
    virtual void clear() = 0;
    virtual void regionMark(const WbRect& rect) = 0;
};

class WhiteBoardCommands {
public:
    // currentPage gives the current document's id and page number (from 1). local may be null.
    WhiteBoardCommands(WbCommandSink& sink, std::function<WbPageRef()> currentPage,
                       WbLocalPage* local = nullptr);
    // Called by the scroll builder before it builds its text: the user scrolled (the replay then skips
    // the next received "direct").
    void setOnLocalScroll(std::function<void()> onLocalScroll) { onLocalScroll_ = std::move(onLocalScroll); }

    // Each builder returns the command it sent. Value lists are texts, x and y alternately.
    WbCommand synDrawLine(const std::vector<std::string>& values, const WbColor& color, double width,
                          int style);
    WbCommand synDrawRect(const std::vector<std::string>& values, const WbColor& color, double width,
                          int style, int fillMode);
    WbCommand synDrawCircle(const std::vector<std::string>& values, const WbColor& color, double width,
                            int style, int fillMode);
    WbCommand synDrawEllipse(const std::vector<std::string>& values, const WbColor& color, double width,
                             int style, int fillMode);
    // An odd list gets its last value once more, so the count is even.
    WbCommand synBrush(const std::vector<std::string>& values, const WbColor& color, double width, int style);
    WbCommand synERASE(const std::vector<std::string>& values);
    // Sends the clear, then clears the local page.
    WbCommand clear();
    WbCommand synUndoControl();
    WbCommand synRedoControl();
    WbCommand synMoving(int index, double x, double y);
    // With no values the mark is withdrawn; the local mark is cleared first.
    WbCommand synMarker(const std::vector<std::string>* values);
    WbCommand synEditProperties(const WbColor& color, double width, int index);
    // The end of a drag: minus the content offset, and the zoom.
    WbCommand scrollViewDidEndDragging(double contentOffsetX, double contentOffsetY, double zoomScale);
    WbCommand synDrawText(const std::string& text, const WbColor& color, double x, double y, double size);
    // A picture placed on the page (background false) or the page's background, with its bytes.
    WbCommand synDrawImage(bool background, const WbRect& frame, const std::string& bytes);
    WbCommand newPage();
    WbCommand newDocument();
    WbCommand navigate(const std::string& document, int page);
    WbCommand pageGet(const std::string& document, int page);

private:
    WbShape shape(WbShapeWord word, const std::vector<std::string>& values, const WbColor& color,
                  double width, int style, int fillMode);
    WbCommand queue(WbCommand command);

    WbCommandSink& sink_;
    std::function<WbPageRef()> currentPage_;
    WbLocalPage* local_;
    std::function<void()> onLocalScroll_;
};

} // namespace zavrel::whiteboard
