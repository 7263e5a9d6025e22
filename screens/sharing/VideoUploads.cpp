#include "screens/sharing/VideoUploads.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"

namespace zavrel::sharing {

namespace {

constexpr char kWillTerminate[] = "UIApplicationWillTerminateNotification";

// Never destroyed: a transfer still under way at exit is not joined while the program's statics go.
std::shared_ptr<VideoUploads>& kept() {
    static auto* slot = new std::shared_ptr<VideoUploads>();
    return *slot;
}

// A warning with no page to show it: over whatever screen is in front.
void showOverWindow(const VideoAlert& alert) {
    ui::AlertView::create(ui::localized(alert.title), ui::localized(alert.message), nullptr,
                          ui::localized(alert.button))
        ->show();
}

} // namespace

std::shared_ptr<VideoUploads> VideoUploads::attach() {
    auto& slot = kept();
    if (!slot || !slot->busy()) slot = std::make_shared<VideoUploads>();
    return slot;
}

void VideoUploads::detach(const std::shared_ptr<VideoUploads>& uploads, const VideoDelegate* page) {
    if (!uploads) return;
    // A page opened meanwhile over the same list keeps it.
    if (uploads->page_ == page) uploads->setPage(nullptr, nullptr, nullptr);
    kept() = uploads;
}

VideoUploads::VideoUploads() {
    list.setManager(&utils);
    utils.setAlertPresenter(showOverWindow);
    // The end of the application ends the transfer: nothing waits for it.
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, kWillTerminate, [this](const foundation::Notification&) { utils.cancelUpload(); });
}

VideoUploads::~VideoUploads() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void VideoUploads::setPage(VideoDelegate* page, VideoManagerUtil::AlertPresenter alerts,
                           std::function<void()> reload) {
    page_ = page;
    utils.setVideoDelegate(page);
    utils.setAlertPresenter(alerts ? std::move(alerts) : VideoManagerUtil::AlertPresenter(showOverWindow));
    list.setReloadHandler(std::move(reload));
}

} // namespace zavrel::sharing
