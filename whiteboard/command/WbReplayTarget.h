// What the replay of received commands acts on: the current page's canvas, the page view, the
// documents and the screen. The canvas, page and screen issues implement it; tests record the calls.
// Calls come from the session's command strand, one at a time, in arrival order.
#pragma once

#include <string>
#include <vector>

#include "whiteboard/command/FileUtils.h"
#include "whiteboard/command/PathCell.h"

namespace zavrel::whiteboard {

// A picture to fetch and place: on a page as an object, or as a page's background.
struct WbPictureItem {
    std::string imageLink;
    std::string documentId;
    int pageIndex = 0; // from 1
    std::string imageName;
    bool isBackGround = false;
    int imageX = 0, imageY = 0, imageWidth = 0, imageHeight = 0;
    int atIndex = -1; // a stored entry's position on the page; -1: after the page's objects
    int clears = 0;   // how often its page had been cleared when the command came
    bool operator==(const WbPictureItem&) const = default;
};

class WbReplayTarget {
public:
    virtual ~WbReplayTarget() = default;

    // The canvas of the current page.
    virtual void setLineWidthPartyy(double width) = 0;
    virtual void setRemoteColor(const WbColor& color) = 0;
    virtual void setMLineMode(int style) = 0;
    virtual void setRemoteFill(int fill) = 0;
    virtual void drawLineFromPoint(const WbPoint& from, const WbPoint& to) = 0;
    virtual void drawRectFromPoint(const WbPoint& from, const WbPoint& to) = 0;
    virtual void drawCircleFromPoint(const WbPoint& from, const WbPoint& to) = 0;
    virtual void drawEllipseFromPoint(const WbPoint& from, const WbPoint& to) = 0;
    // Point lists written "%f"; mode 1 brush, 2 eraser.
    virtual void brushArrayX(const std::vector<std::string>& xs, const std::vector<std::string>& ys,
                             int mode) = 0;
    virtual void addText(const std::string& text, const WbColor& color, double x, double y, double size,
                         int font) = 0;
    virtual void clear() = 0;
    virtual void receiveUndo() = 0;
    virtual void receiveRedo() = 0;
    virtual void movingObject(int index, double x, double y) = 0;
    // The shape just drawn came with an origin (x, y), a move made before it was told (a page kept by
    // the relay): its points were drawn less that move. A canvas that counts later moves from where
    // objects were made keeps it.
    virtual void keepMoveOfLast(double /*x*/, double /*y*/) {}
    virtual void changeObjectProperties(int index, const WbColor& color, double width, int fill,
                                        int style) = 0;
    virtual void regionMark(const WbRect& rect) = 0;
    virtual void fingerMark(const WbPoint& point) = 0;

    // The page view, the documents and the screen.
    virtual void setContentOffset(double x, double y) = 0;
    virtual void placePicture(const WbPictureItem& item) = 0;
    virtual void removePage(const std::string& document, int pageIndex) = 0;
    virtual void processNavigationPage(const std::string& document, int page, int drawIndex) = 0;
    virtual void processNewDocument(const std::string& document, const std::string& name, int pages) = 0;
    // Only http and https addresses get here.
    virtual void openWebPage(const std::string& url) = 0;
    // Before a stored list is replayed: the current page's objects become the page view's.
    virtual void attachCurrentPage() = 0;
    // After a stored list: move to the page the synchronisation left pending, if any.
    virtual void afterPageGet() = 0;
    virtual void showServerMessage(const std::string& message) = 0;
    virtual void doNewPage() = 0;
    virtual void getDocumentPdfFileWithString(const std::vector<std::string>& values) = 0;
    // The document information of the group (JSON text), fetched on the relay's "sync_data".
    virtual void documentInformation(const std::string& json) = 0;
    // True when a page change (processNavigationPage, doNewPage) takes effect later, elsewhere, and
    // hands its stored history back to the session before it reports the documents synchronised:
    // what came after the page change then waits for that history.
    virtual bool turnsPagesLater() const { return false; }
};

} // namespace zavrel::whiteboard
