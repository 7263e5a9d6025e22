// Received commands onto a page's model: the canvas's part of the replay target, and a small driver
// that reads relay texts through the command parser and the replay. The page view implements the
// whole target later; until then the page and screen calls are only logged.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "whiteboard/canvas/CanvasModel.h"
#include "whiteboard/command/WbReplayTarget.h"
#include "whiteboard/command/WhiteBoardReplay.h"

namespace zavrel::whiteboard {

class CanvasReplayTarget : public WbReplayTarget {
public:
    // With onMain, every call is handed to the main thread in order (the session replays on a strand
    // of its own; the model has one owner, the main thread). Destroy the target on the main thread.
    explicit CanvasReplayTarget(CanvasModel& model, bool onMain = false);
    ~CanvasReplayTarget() override;

    void setLineWidthPartyy(double w) override {
        run([=](CanvasModel& m) { m.setLineWidthParty(float(w)); });
    }
    void setRemoteColor(const WbColor& c) override {
        run([=](CanvasModel& m) { m.setRemoteColor(c); });
    }
    void setMLineMode(int s) override {
        run([=](CanvasModel& m) { m.setMLineMode(s); });
    }
    void setRemoteFill(int f) override {
        run([=](CanvasModel& m) { m.setRemoteFill(f); });
    }
    void drawLineFromPoint(const WbPoint& a, const WbPoint& b) override {
        run([=](CanvasModel& m) { m.drawLineFromPoint(a, b); });
    }
    void drawRectFromPoint(const WbPoint& a, const WbPoint& b) override {
        run([=](CanvasModel& m) { m.drawRectFromPoint(a, b); });
    }
    void drawCircleFromPoint(const WbPoint& a, const WbPoint& b) override {
        run([=](CanvasModel& m) { m.drawCircleFromPoint(a, b); });
    }
    void drawEllipseFromPoint(const WbPoint& a, const WbPoint& b) override {
        run([=](CanvasModel& m) { m.drawEllipseFromPoint(a, b); });
    }
    void brushArrayX(const std::vector<std::string>& xs, const std::vector<std::string>& ys,
                     int mode) override {
        run([=](CanvasModel& m) { m.brushArrayX(xs, ys, mode); });
    }
    void addText(const std::string& text, const WbColor& color, double x, double y, double size,
                 int font) override {
        run([=](CanvasModel& m) { m.addText(text, color, float(x), float(y), float(size), font); });
    }
    void clear() override {
        run([](CanvasModel& m) { m.clear(); });
    }
    void receiveUndo() override {
        run([](CanvasModel& m) { m.receiveUndo(); });
    }
    void receiveRedo() override {
        run([](CanvasModel& m) { m.receiveRedo(); });
    }
    void movingObject(int index, double x, double y) override {
        run([=](CanvasModel& m) { m.movingObject(index, float(x), float(y)); });
    }
    void keepMoveOfLast(double x, double y) override {
        run([=](CanvasModel& m) { m.keepMoveOfLast(float(x), float(y)); });
    }
    void changeObjectProperties(int index, const WbColor& color, double width, int fill, int style) override {
        run([=](CanvasModel& m) { m.changeObjectProperties(index, color, float(width), fill, style); });
    }
    void regionMark(const WbRect& rect) override {
        run([=](CanvasModel& m) { m.regionMark(rect); });
    }
    void fingerMark(const WbPoint& point) override {
        run([=](CanvasModel& m) { m.fingerMark(point); });
    }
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
    void run(std::function<void(CanvasModel&)> f);

    CanvasModel& model_;
    bool onMain_;
    // Null once the target is gone; read and written on the main thread only.
    std::shared_ptr<CanvasModel*> alive_;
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
