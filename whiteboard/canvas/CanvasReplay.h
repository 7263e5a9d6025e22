// Received commands onto a page's model: the canvas's part of the replay target, and a small driver
// that reads relay texts through the command parser and the replay. The page view implements the
// whole target later; until then the page and screen calls are only logged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "whiteboard/canvas/CanvasModel.h"
#include "whiteboard/command/WbReplayTarget.h"
#include "whiteboard/command/WhiteBoardReplay.h"

namespace zavrel::whiteboard {

class CanvasReplayTarget : public WbReplayTarget {
public:
    explicit CanvasReplayTarget(CanvasModel& model) : model_(model) {}

    void setLineWidthPartyy(double width) override { model_.setLineWidthParty(float(width)); }
    void setRemoteColor(const WbColor& color) override { model_.setRemoteColor(color); }
    void setMLineMode(int style) override { model_.setMLineMode(style); }
    void setRemoteFill(int fill) override { model_.setRemoteFill(fill); }
    void drawLineFromPoint(const WbPoint& a, const WbPoint& b) override { model_.drawLineFromPoint(a, b); }
    void drawRectFromPoint(const WbPoint& a, const WbPoint& b) override { model_.drawRectFromPoint(a, b); }
    void drawCircleFromPoint(const WbPoint& a, const WbPoint& b) override {
        model_.drawCircleFromPoint(a, b);
    }
    void drawEllipseFromPoint(const WbPoint& a, const WbPoint& b) override {
        model_.drawEllipseFromPoint(a, b);
    }
    void brushArrayX(const std::vector<std::string>& xs, const std::vector<std::string>& ys,
                     int mode) override {
        model_.brushArrayX(xs, ys, mode);
    }
    void addText(const std::string& text, const WbColor& color, double x, double y, double size,
                 int font) override {
        model_.addText(text, color, float(x), float(y), float(size), font);
    }
    void clear() override { model_.clear(); }
    void receiveUndo() override { model_.receiveUndo(); }
    void receiveRedo() override { model_.receiveRedo(); }
    void movingObject(int index, double x, double y) override {
        model_.movingObject(index, float(x), float(y));
    }
    void changeObjectProperties(int index, const WbColor& color, double width, int fill, int style) override {
        model_.changeObjectProperties(index, color, float(width), fill, style);
    }
    void regionMark(const WbRect& rect) override { model_.regionMark(rect); }
    void fingerMark(const WbPoint& point) override { model_.fingerMark(point); }
    // A picture becomes an object of its frame; its pixels are fetched by the page view.
    void placePicture(const WbPictureItem& item) override;

    void setContentOffset(double, double) override {}
    void removePage(const std::string&, int) override {}
    void processNavigationPage(const std::string&, int, int) override {}
    void processNewDocument(const std::string&, const std::string&, int) override {}
    void openWebPage(const std::string&) override {}
    void attachCurrentPage() override {}
    void afterPageGet() override {}
    void showServerMessage(const std::string&) override {}
    void doNewPage() override {}
    void getDocumentPdfFileWithString(const std::vector<std::string>&) override {}
    void documentInformation(const std::string&) override {}

private:
    CanvasModel& model_;
};

// Relay texts onto one model. Nothing is fetched.
class CanvasReplay {
public:
    explicit CanvasReplay(CanvasModel& model, std::vector<std::string> ownIds = {});
    // Every piece of a relay text; false when a piece did not parse (the others still apply).
    bool apply(std::string_view relayText);
    // One command text (received layout) from a sender, framed as the relay frames it.
    bool applyCommand(const std::string& command, const std::string& sender = "peer");
    // A page's stored command list.
    void applyStoredList(std::string_view body);

private:
    CanvasReplayTarget target_;
    WhiteBoardReplay replay_;
};

} // namespace zavrel::whiteboard
