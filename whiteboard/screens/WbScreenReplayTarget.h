// What the relay's commands act on in the whiteboard screen: the canvas of the page shown (through the
// canvas's target) and the documents and pages (through the page controller). Calls arrive on the
// session's strand and run on the main thread in arrival order; the document information is read on
// the strand and applied on the main thread. Nothing reaches a controller that has gone.
#pragma once

#include <functional>
#include <memory>

#include "whiteboard/canvas/CanvasReplay.h"
#include "whiteboard/screens/WbPageController.h"

namespace zavrel::whiteboard {

class WbScreenReplayTarget : public CanvasReplayTarget {
public:
    // Main thread; `controller` must outlive the target or be destroyed with it on the main thread.
    explicit WbScreenReplayTarget(WbPageController& controller);

    void placePicture(const WbPictureItem& item) override;
    void removePage(const std::string& document, int page) override;
    void processNavigationPage(const std::string& document, int page, int drawIndex) override;
    void processNewDocument(const std::string& document, const std::string& name, int pages) override;
    void doNewPage() override;
    void getDocumentPdfFileWithString(const std::vector<std::string>& values) override;
    void documentInformation(const std::string& json) override;
    void afterPageGet() override;
    bool turnsPagesLater() const override { return true; }
    void regionMark(const WbRect& rect) override;
    void fingerMark(const WbPoint& point) override;
    void setContentOffset(double x, double y) override;
    void showServerMessage(const std::string& message) override;
    void openWebPage(const std::string& url) override;

    // What the screen itself shows, set by the screen before its session starts; run on the main
    // thread, in the order the commands came.
    std::function<void(double x, double y)> onContentOffset;
    std::function<void(const std::string& message)> onServerMessage;
    std::function<void(const std::string& url)> onWebPage;

private:
    void onMain(std::function<void(WbPageController&)> f);
    WbPageController& controller_;
    std::weak_ptr<const void> life_; // the controller's, taken on the main thread once
};

} // namespace zavrel::whiteboard
