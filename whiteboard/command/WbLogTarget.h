// A replay target that writes every replayed command as one line of text: what
// `zavrel --whiteboard-log` prints while no whiteboard screen exists, and a readable trace elsewhere.
#pragma once

#include <functional>
#include <string>

#include "whiteboard/command/WbReplayTarget.h"

namespace zavrel::whiteboard {

class WbLogTarget : public WbReplayTarget {
public:
    // line is called on the session's strand, one line per call.
    explicit WbLogTarget(std::function<void(const std::string&)> line) : line_(std::move(line)) {}
    // Called after the document information has been printed (the caller goes live there).
    std::function<void()> onDocumentInformation;

    void setLineWidthPartyy(double width) override;
    void setRemoteColor(const WbColor& color) override;
    void setMLineMode(int style) override;
    void setRemoteFill(int fill) override;
    void drawLineFromPoint(const WbPoint& from, const WbPoint& to) override;
    void drawRectFromPoint(const WbPoint& from, const WbPoint& to) override;
    void drawCircleFromPoint(const WbPoint& from, const WbPoint& to) override;
    void drawEllipseFromPoint(const WbPoint& from, const WbPoint& to) override;
    void brushArrayX(const std::vector<std::string>& xs, const std::vector<std::string>& ys,
                     int mode) override;
    void addText(const std::string& text, const WbColor& color, double x, double y, double size,
                 int font) override;
    void clear() override;
    void receiveUndo() override;
    void receiveRedo() override;
    void movingObject(int index, double x, double y) override;
    void changeObjectProperties(int index, const WbColor& color, double width, int fill, int style) override;
    void regionMark(const WbRect& rect) override;
    void fingerMark(const WbPoint& point) override;
    void setContentOffset(double x, double y) override;
    void placePicture(const WbPictureItem& item) override;
    void removePage(const std::string& document, int pageIndex) override;
    void processNavigationPage(const std::string& document, int page, int drawIndex) override;
    void processNewDocument(const std::string& document, const std::string& name, int pages) override;
    void openWebPage(const std::string& url) override;
    void attachCurrentPage() override;
    void afterPageGet() override;
    void showServerMessage(const std::string& message) override;
    void doNewPage() override;
    void getDocumentPdfFileWithString(const std::vector<std::string>& values) override;
    void documentInformation(const std::string& json) override;

private:
    std::function<void(const std::string&)> line_;
};

} // namespace zavrel::whiteboard
