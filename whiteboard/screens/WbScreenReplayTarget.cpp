/*
 * Turns relay commands arriving on the session's strand into closures queued for the main thread,
 * where they act on the page controller or call the screen's hooks. Arguments are captured by
 * value, as the caller's may be gone by then. onMain is the common path and drops the work if the
 * controller no longer exists.
 */
#include "whiteboard/screens/WbScreenReplayTarget.h"

#include "platform/foundation/RunLoop.h"

namespace zavrel::whiteboard {

WbScreenReplayTarget::WbScreenReplayTarget(WbPageController& controller)
    : CanvasReplayTarget(controller.getCurrenPad().mainPad().model(), true), controller_(controller),
      life_(controller.lifetime()) {}

void WbScreenReplayTarget::onMain(std::function<void(WbPageController&)> f) {
    foundation::dispatchMain([life = life_, c = &controller_, f = std::move(f)] {
        // Tested when the closure runs, not when it is queued: the controller may be destroyed in
        // between. As that also happens on the main thread, it cannot go between this test and the
        // call.
        if (!life.expired()) f(*c);
    });
}

void WbScreenReplayTarget::placePicture(const WbPictureItem& item) {
    onMain([item](WbPageController& c) { c.placePicture(item); });
}

void WbScreenReplayTarget::removePage(const std::string& document, int page) {
    onMain([=](WbPageController& c) { c.removePage(document, page); });
}

void WbScreenReplayTarget::processNavigationPage(const std::string& document, int page, int drawIndex) {
    onMain([=](WbPageController& c) { c.processNavigationPage(document, page, drawIndex); });
}

void WbScreenReplayTarget::processNewDocument(const std::string& document, const std::string& name,
                                              int pages) {
    onMain([=](WbPageController& c) { c.processNewDocument(document, name, pages); });
}

void WbScreenReplayTarget::doNewPage() {
    onMain([](WbPageController& c) { c.doNewPage(); });
}

void WbScreenReplayTarget::getDocumentPdfFileWithString(const std::vector<std::string>& values) {
    onMain([values](WbPageController& c) { c.getDocumentPdfFileWithString(values); });
}

void WbScreenReplayTarget::afterPageGet() {
    onMain([](WbPageController& c) { c.afterPageGet(); });
}

void WbScreenReplayTarget::regionMark(const WbRect& rect) {
    onMain([rect](WbPageController& c) { c.receivedMark(rect); });
}

void WbScreenReplayTarget::fingerMark(const WbPoint& point) {
    // A finger mark is a region of 2 x 2 at the point: (30, 40) becomes {30, 40, 2, 2}, and
    // replaces the last mark like any other.
    onMain([point](WbPageController& c) { c.receivedMark({point.x, point.y, 2, 2}); });
}

void WbScreenReplayTarget::setContentOffset(double x, double y) {
    // The hook is read from this target, while onMain tests the controller's life, so the target
    // must not go before the controller.
    onMain([this, x, y](WbPageController&) {
        if (onContentOffset) onContentOffset(x, y);
    });
}

void WbScreenReplayTarget::showServerMessage(const std::string& message) {
    onMain([this, message](WbPageController&) {
        if (onServerMessage) onServerMessage(message);
    });
}

void WbScreenReplayTarget::openWebPage(const std::string& url) {
    onMain([this, url](WbPageController&) {
        if (onWebPage) onWebPage(url);
    });
}

void WbScreenReplayTarget::documentInformation(const std::string& json) {
    // Read here, where it arrived; applied where the views live.
    auto info = std::make_shared<WbDocInfo>(parseDocInfo(json));
    // The shared pointer lets copies of the closure share one parsed result.
    onMain([info](WbPageController& c) { c.handleChatMessageReceivedDocInfo(*info); });
}

} // namespace zavrel::whiteboard
