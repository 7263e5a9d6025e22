// A call's paged window: the call page (audio or video, by the call's media) and, for a one-to-one
// call, the chat page with the peer beside it, in a horizontally paged scroll view. On the desktop it
// is a window of the main scene, 568 points high ("ConferencePageViewIPRetina").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "screens/call/CallViewController.h"

namespace ui {
class Window;
class PageControl;
} // namespace ui

namespace zavrel::call {

class AudioCallViewController;
class VideoCallViewController;
class CallPageController;
class ChatPage;

class ConferencePageView : public CallViewController, public ui::ScrollViewDelegate {
public:
    static constexpr const char* kInterfaceName = "ConferencePageViewIPRetina";

    // initWithAVSession: the call page chosen by the call's media, and the chat page for a one-to-one
    // call. Use `create`: the pages keep a weak pointer to their container.
    static std::shared_ptr<ConferencePageView> create(std::shared_ptr<ActiveCall> session);
    ~ConferencePageView() override;

    void changeAVSession(std::shared_ptr<ActiveCall> session);
    void changeMediaType();
    void show();
    void hide();
    // Whether the container's view is on screen in its window.
    bool isOnScreen() const;
    ui::Window* window() const { return window_.get(); }

    void changeIndexPage(int page);
    void changeContentPage();
    void setupContentViews();
    void reSetupContentViews();
    void enableScroll();
    void disableScroll();
    bool isScrollEnabled() const;
    void showMessageTipWhenNeeded(const std::string& title, const std::string& subtitle);
    // Forwarded to the call page of the call's media, when that page exists.
    void showWhiteboardView(bool show, bool send);
    void showDocumentFileManagerView(bool show, bool send);

    AudioCallViewController& audioCallController();
    VideoCallViewController& videoCallController();
    ChatPage& chatViewController();
    bool hasAudioCallController() const { return audioCallController_ != nullptr; }
    bool hasVideoCallController() const { return videoCallController_ != nullptr; }
    // The page shown first (the call page of the held call).
    CallPageController* callPage() const;

    // User part of the call's remote party; the call's meeting id, else its conference id.
    std::string remoteParty() const;
    std::string meetingId() const;
    std::string chatRemoteParty() const;
    int numberOfPages() const { return static_cast<int>(contentVCs_.size()); }
    int currentPage() const;
    ui::ScrollView* contentScrollView() const { return contentScrollView_.get(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    // On the chat page the key is the page's: what lies over its conversation, else back to the call.
    bool escapeKeyPressed() override;

    void scrollViewDidScroll(ui::ScrollView& scroll) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scroll) override;
    void scrollViewDidEndDragging(ui::ScrollView& scroll, bool willDecelerate) override;

    // Used by `create`; call `create` instead.
    ConferencePageView() = default;

private:
    void bind(std::shared_ptr<ActiveCall> session);
    void swapCallPage();
    void settleOnPage();
    double pageHeight() const;

    std::shared_ptr<ui::ScrollView> contentScrollView_;
    std::shared_ptr<ui::PageControl> mlkPageControl_;
    std::vector<std::shared_ptr<ui::ViewController>> contentVCs_;
    std::shared_ptr<AudioCallViewController> audioCallController_;
    std::shared_ptr<VideoCallViewController> videoCallController_;
    std::shared_ptr<ChatPage> chatViewController_;
    std::shared_ptr<ui::Window> window_;
    // A hide's fade under way, and the number of the latest fade (a show during one cancels its end).
    bool hiding_ = false;
    unsigned fade_ = 0;
};

} // namespace zavrel::call
