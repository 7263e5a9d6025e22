// The video page: three pages side by side in a paged scroll view. Page 0 holds the settings of
// recording and upload (address, quality, background colour), page 1 the recorded videos as a grid of
// pictures or a list with search, recording and delete, page 2 the upload list. The page owns the
// recording and upload utility and the upload list and rebuilds its lists from the two folders
// whenever something changes. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Timer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/CameraPreview.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/MoviePlayer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "screens/sharing/UploadTableViewController.h"
#include "screens/sharing/VideoManagerUtil.h"
#include "screens/sharing/VideoUploads.h"
#include "whiteboard/ColorPickerController.h"

namespace zavrel::sharing {

class PageController : public ui::ViewController,
                       public ui::TableViewDataSource,
                       public ui::TableViewDelegate,
                       public ui::SearchBarDelegate,
                       public ui::TextFieldDelegate,
                       public ui::MoviePlayerDelegate,
                       public whiteboard::ColorPickerDelegate,
                       public VideoDelegate {
public:
    // The setting that holds the upload address the page starts with (host and path, no scheme); an
    // address typed on page 0 holds until the page closes.
    static constexpr const char* kServerAddressKey = "VIDEO_UPLOAD_SERVER";
    // Whether "Use following server for uploading" is ticked, kept with the address.
    static constexpr const char* kServerShownKey = "VIDEO_UPLOAD_SERVER_SHOWN";
    // The setting that holds the device's position ("lat,lon"), sent with every upload.
    static constexpr const char* kPositionKey = "LOCATION_POSITION";

    PageController();
    ~PageController() override;

    void viewDidLoad() override;
    void videoRecordComplete() override;

    // Rebuilds both lists from the folders (also run after every scroll that comes to rest).
    void reloadVideoData();
    void editBtnPress();
    void setRightBarbutton();
    // Shows page 0, 1 or 2 (the page control's action).
    void changePage(int page);
    int currentPage() const;

    // The page's recorder (uploads are sent by the upload list's own utility, which outlives the page).
    VideoManagerUtil& videoUtils() { return videoUtils_; }
    UploadTableViewController& uploadList() { return uploadTableController_; }
    const std::vector<std::shared_ptr<MVideoInfo>>& videoInfo() const { return _videoInfo; }
    int videoQuality() const { return videoQuality_; }
    bool searching() const { return searching_; }

    // Parts a test drives as a person would.
    ui::ScrollView* scrollView() const { return scrollView_.get(); }
    ui::TableView* tableView() const { return tableView_.get(); }
    ui::TableView* uploadTableView() const { return uploadTableView_.get(); }
    ui::ScrollView* gridView() const { return grid_.get(); }
    ui::SearchBar* searchBar() const { return searchBar_.get(); }
    ui::SegmentedControl* segmentedControl() const { return segmented_.get(); }
    ui::Button* serverCheckBox() const { return serverCheck_.get(); }
    ui::Button* playerCheckBox() const { return playerCheck_.get(); }
    ui::TextField* serverField() const { return serverField_.get(); }
    ui::Button* qualityButton() const { return qualityButton_.get(); }
    ui::Label* qualityLabel() const { return qualityLabel_.get(); }
    ui::Button* colourButton() const { return colourButton_.get(); }
    ui::Label* colourLabel() const { return colourLabel_.get(); }
    ui::Button* recordButton() const { return recordButton_.get(); }
    // The recorder over the page while a recording runs: the camera's picture, the recording state,
    // the time against the limit and the stop button; null when no recording runs.
    ui::View* recorderView() const { return recorder_ && recorder_->superview() ? recorder_.get() : nullptr; }
    ui::CameraPreview* recorderPreview() const { return recorderPreview_.get(); }
    ui::Label* recordingStateLabel() const { return recordingState_.get(); }
    ui::Label* recordingTimeLabel() const { return recordingTime_.get(); }
    ui::Button* stopRecordingButton() const { return stopRecording_.get(); }
    bool isEditing() const { return isInEdit_; }
    // Plays "app/video/<name>", else "uploaded/<name>", full screen over the page with its controls
    // (play, pause, scrub) and "Done"; the player, or null.
    ui::MoviePlayer* playMovieWithName(const std::string& name);
    ui::MoviePlayer* moviePlayer() const { return player_ && player_->superview() ? player_.get() : nullptr; }
    ui::Button* playerDoneButton() const { return playerDone_.get(); }
    // The player ended, or "Done" or Escape closed it: the page with its bar and Edit button again.
    void moviePlayerDidFinish(ui::MoviePlayer&, ui::MovieFinishReason) override;
    void closeMoviePlayer();
    bool escapeKeyPressed() override;
    // Out of sight by any road, or a call started: the player pauses and a recording ends, what it
    // recorded kept and listed.
    void screenInterrupted() override;
    // The navigation bar the player or the recorder hid comes back for the screens that follow, and
    // goes again when the page shows its player once more.
    void viewWillDisappear(bool animated) override;
    void viewWillAppear(bool animated) override;

    // The colour picker that "Select a color" pushed: a saved colour becomes the background and its
    // six hexadecimal digits the label; either button pops the picker.
    void colorPickerSaved(whiteboard::ColorPickerController& picker) override;
    void colorPickerCancelled(whiteboard::ColorPickerController& picker) override;

    // Table service of both tables (the upload table's rows come from the upload list).
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
    std::string titleForHeaderInSection(ui::TableView& table, int section) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    void commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                            const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 60; }
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;

    void scrollViewDidScroll(ui::ScrollView& scroll) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scroll) override;
    void scrollViewDidEndDragging(ui::ScrollView& scroll, bool willDecelerate) override;

    void textDidChange(ui::SearchBar& bar, const std::string& text) override;
    void searchButtonClicked(ui::SearchBar& bar) override;
    void cancelButtonClicked(ui::SearchBar& bar) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;

private:
    void buildPage0();
    void buildPage1();
    void buildPage2();
    void rebuildGrid();
    void applySegment();
    void chooseQuality();
    void chooseColour();
    void applyBackground(const ui::Color& colour);
    void playVideo(const std::string& name);
    void showRecorder();
    void hideRecorder();
    void showRecordingTime();
    void scrollCameToRest();
    // The typed upload address applies when its field is left, however it is left (Return, paging
    // away, a row tapped, the screen gone), and the hidden field keeps no keyboard.
    void endServerEditing();
    std::vector<std::shared_ptr<MVideoInfo>>& shownList() {
        return searching_ ? copyListOfitem_ : _videoInfo;
    }

    void presentAlert(const VideoAlert& alert);

    VideoManagerUtil videoUtils_;
    // Taken over from the page before when that one left an upload going; handed on when this goes.
    std::shared_ptr<VideoUploads> uploads_ = VideoUploads::attach();
    UploadTableViewController& uploadTableController_ = uploads_->list;
    std::vector<std::shared_ptr<MVideoInfo>> _videoInfo, copyListOfitem_;
    bool searching_ = false;
    int videoQuality_ = 1;
    bool isServerEditEnable_ = false;
    bool isInEdit_ = false;
    bool pageControlBeingUsed_ = false;
    std::shared_ptr<ui::ScrollView> scrollView_, grid_;
    std::shared_ptr<ui::PageControl> pageControl_;
    std::shared_ptr<ui::TableView> tableView_, uploadTableView_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::shared_ptr<ui::SegmentedControl> segmented_;
    std::shared_ptr<ui::Button> playerCheck_, serverCheck_, qualityButton_, recordButton_;
    std::shared_ptr<ui::TextField> serverField_;
    std::shared_ptr<ui::Label> qualityLabel_, colourLabel_;
    std::shared_ptr<ui::Button> colourButton_;
    std::shared_ptr<ui::ActionSheet> sheet_;
    ui::BarButtonItemPtr btnEdit_;
    std::shared_ptr<ui::MoviePlayer> player_; // made on first use, kept
    std::shared_ptr<ui::Button> playerDone_;
    std::shared_ptr<ui::View> recorder_;
    std::shared_ptr<ui::CameraPreview> recorderPreview_;
    std::shared_ptr<ui::Label> recordingState_, recordingTime_;
    std::shared_ptr<ui::Button> stopRecording_;
    std::shared_ptr<foundation::Timer> recordingTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zavrel::sharing
