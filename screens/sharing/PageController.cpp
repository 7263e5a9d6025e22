/*
 * Runs a video screen of three 320-wide pages in one paging scroll view: settings, recorded
 * videos, pending uploads. reloadVideoData is the hub: it loads the lists, feeds the table, the
 * grid and the upload controller, and sets the edit button for the page in view. Choosing a video
 * opens a movie player that is built once and reused, while the recording observer raises and
 * removes a recorder view. Both cover the page and hide the navigation bar, so closing either
 * brings it back. viewDidLoad has to build the views before the page methods use them; the queued
 * redraw and the recording timer check alive_ first.
 */
#include "screens/sharing/PageController.h"

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/location/LocationText.h"
#include "platform/ui/Ui.h"
#include "screens/sharing/VideoFiles.h"
#include "screens/sharing/VideoPageLayout.h"

namespace zavrel::sharing {

namespace {

const ui::Color kDarkGray(0.333, 0.333, 0.333);

// The text goes through ui::localized here, so callers pass the plain key. The clear background
// lets the colour chosen on the settings page show through.
std::shared_ptr<ui::Label> label(const ui::Rect& frame, const std::string& text, const ui::Font& font,
                                 const ui::Color& colour) {
    auto l = std::make_shared<ui::Label>(frame);
    l->setText(ui::localized(text));
    l->setFont(font);
    l->setTextColor(colour);
    l->setBackgroundColor(ui::Color(0, 0, 0, 0));
    return l;
}

// A check box: a bordered box with a tick while selected, and its title beside it, wrapping at any
// character; the whole frame takes the touch.
class VideoCheckBox : public ui::Button {
public:
    VideoCheckBox(const ui::Rect& frame, const std::string& title, ui::LineBreakMode wrap)
        : ui::Button(frame) {
        // Centres the 22-high box in the frame: a height of 40 puts it at y = 9.
        box_ = std::make_shared<ui::View>(ui::Rect(0, (frame.size.height - 22) / 2, 22, 22));
        box_->setBackgroundColor(ui::Color(1, 1, 1));
        box_->setBorderColor(ui::Color(0.4, 0.4, 0.4));
        box_->setBorderWidth(1);
        box_->setCornerRadius(3);
        // The box and the title let touches pass, so a tap on either one counts as a tap on the
        // whole button.
        box_->setUserInteractionEnabled(false);
        addSubview(box_);
        mark_ = label(ui::Rect(0, 0, 22, 22), "\u2713", ui::Font::boldSystemFont(17), ui::Color(0, 0, 0));
        mark_->setTextAlignment(ui::TextAlignment::Center);
        mark_->setHidden(true);
        box_->addSubview(mark_);
        // The title starts at 30, which is the 22 of the box and a gap of 8, and takes the
        // remaining width: 220 in a frame 250 wide.
        auto text = label(ui::Rect(30, 0, frame.size.width - 30, frame.size.height), title,
                          ui::Font::systemFont(14), ui::Color(0, 0, 0));
        text->setNumberOfLines(0);
        text->setLineBreakMode(wrap);
        text->setUserInteractionEnabled(false);
        addSubview(text);
    }
    // Keeps the tick in step with the selected state. A tap does not toggle anything by itself:
    // the handlers in buildPage0 call this.
    void setSelected(bool on) override {
        ui::Button::setSelected(on);
        mark_->setHidden(!on);
    }

private:
    std::shared_ptr<ui::View> box_;
    std::shared_ptr<ui::Label> mark_;
};

std::shared_ptr<ui::Button> checkBox(const ui::Rect& frame, const std::string& title,
                                     ui::LineBreakMode wrap = ui::LineBreakMode::WordWrap) {
    return std::make_shared<VideoCheckBox>(frame, title, wrap);
}

// Gives an empty string when there is no configuration service, so a caller cannot tell that case
// from a value stored empty.
std::string setting(const char* key) {
    const auto config = engine::NgnEngine::getInstance()->getConfigurationService();
    return config ? config->getStringWithKey(key) : std::string();
}

// Call it with the record's lock held, as the grid and both tables do: it reads the thumbnail's
// size and pixels, which have to belong together.
ui::Image thumbOf(const MVideoInfo& video) {
    const auto& thumb = video.details()._thumb;
    return ui::Image::fromRgba(thumb.width, thumb.height, thumb.pixels);
}

} // namespace

// Only connects callbacks; the views come later in viewDidLoad. A callback may therefore run while
// the view pointers are still null, which is why the redraws here and rebuildGrid test them.
PageController::PageController() {
    videoUtils_.setVideoDelegate(this);
    videoUtils_.setRecordingObserver([this](bool recording) {
        if (recording)
            showRecorder();
        else
            hideRecorder();
    });
    videoUtils_.setAlertPresenter([this](const VideoAlert& alert) { presentAlert(alert); });
    uploads_->setPage(
        this, [this](const VideoAlert& alert) { presentAlert(alert); },
        [this] {
            if (uploadTableView_) uploadTableView_->reloadData();
        });
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, kFinishThumNail, [this](const foundation::Notification&) {
            // The redraw waits for the main loop, and the page may be destroyed by then. The block
            // keeps a weak reference to the flag and looks at it before it touches a member.
            std::weak_ptr<bool> alive = alive_;
            foundation::dispatchMain([this, alive] {
                if (auto live = alive.lock(); !live || !*live) return;
                if (tableView_) tableView_->reloadData();
                rebuildGrid();
                if (uploadTableView_) uploadTableView_->reloadData();
            });
        });
}

// The flag is cleared first, so a redraw still queued on the main loop returns without using the
// page. The callbacks that hold this page are disconnected after that.
PageController::~PageController() {
    *alive_ = false;
    // Left by any road, the upload list goes on sending what it was given.
    VideoUploads::detach(uploads_, this);
    if (recordingTimer_) recordingTimer_->invalidate();
    // From here on, a change in the recording state no longer reaches showRecorder or
    // hideRecorder, which work on this page's views.
    videoUtils_.setRecordingObserver(nullptr);
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

// Title, message and button are localized here, so the recorder and the uploads hand over
// untranslated texts.
void PageController::presentAlert(const VideoAlert& alert) {
    auto shown = ui::AlertView::create(ui::localized(alert.title), ui::localized(alert.message), nullptr,
                                       ui::localized(alert.button));
    shown->setPresenter(*this);
    shown->show();
}

// The order matters: the scroll view must exist before the build methods add to it, and the
// tables, the search bar and the edit button must exist before reloadVideoData, which uses them
// without null checks.
void PageController::viewDidLoad() {
    ui::View* root = view();
    root->setBackgroundColor(ui::Color(0.83, 0.83, 0.83));
    const ui::Rect bounds = root->bounds();
    scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, bounds.size.height));
    // Three pages of 320 make 960. The content is lower than the frame, which leaves nothing to
    // scroll vertically.
    scrollView_->setContentSize({960, bounds.size.height - 100});
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setPagingEnabled(true);
    scrollView_->setDelegate(this);
    scrollView_->setBackgroundColor(ui::Color(0.83, 0.83, 0.83));
    // The root is laid out under the navigation bar after this: the dots keep to its bottom.
    scrollView_->setAutoresizingMask(ui::FlexibleHeight);
    root->addSubview(scrollView_);
    pageControl_ = std::make_shared<ui::PageControl>();
    pageControl_->setNumberOfPages(3);
    pageControl_->setCurrentPage(1);
    pageControl_->setFrame(ui::Rect(0, bounds.size.height - 36, 320, 36));
    pageControl_->setAutoresizingMask(ui::FlexibleTopMargin);
    pageControl_->setPageIndicatorTintColor(ui::Color(0.6, 0.6, 0.6));
    pageControl_->setCurrentPageIndicatorTintColor(ui::Color(0.2, 0.2, 0.2));
    pageControl_->addTarget([this] { changePage(pageControl_->currentPage()); }, ui::ValueChanged);
    root->addSubview(pageControl_);

    engine::NgnFileUtils::createDirectory(kUploadedFolder);
    buildPage0();
    buildPage1();
    buildPage2();
    btnEdit_ = std::make_shared<ui::BarButtonItem>("Edit", ui::BarButtonItemStyle::Bordered,
                                                   [this] { editBtnPress(); });
    // Opens on the middle page. This comes before reloadVideoData because that method works out
    // the current page from the offset.
    scrollView_->setContentOffset({320, 0}, false);
    reloadVideoData();
}

// Builds the settings page, at x 0 to 320 of the scroll view. Its controls are added straight to
// the scroll view, so their frames are in scroll view coordinates.
void PageController::buildPage0() {
    playerCheck_ = checkBox(ui::Rect(20, 100, 250, 40), "Disable zavrel player from playing single video",
                            ui::LineBreakMode::CharWrap);
    playerCheck_->addTarget([this] { playerCheck_->setSelected(!playerCheck_->isSelected()); },
                            ui::TouchUpInside);
    scrollView_->addSubview(playerCheck_);
    serverCheck_ = checkBox(ui::Rect(20, 150, 220, 40), "Use following server for uploading");
    serverCheck_->addTarget(
        [this] {
            // isServerEditEnable_ holds the state; the tick, the field's visibility and the stored
            // flag are all set from it, so they cannot drift apart.
            isServerEditEnable_ = !isServerEditEnable_;
            serverCheck_->setSelected(isServerEditEnable_);
            serverField_->setHidden(!isServerEditEnable_);
            if (const auto config = engine::NgnEngine::getInstance()->getConfigurationService())
                config->setBoolWithKey(kServerShownKey, isServerEditEnable_);
        },
        ui::TouchUpInside);
    scrollView_->addSubview(serverCheck_);
    serverField_ = std::make_shared<ui::TextField>(ui::Rect(50, 200, 200, 35));
    serverField_->setText(setting(kServerAddressKey));
    serverField_->setBackgroundColor(ui::Color(1, 1, 1));
    serverField_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    serverField_->setReturnKeyType(ui::ReturnKeyType::Done);
    serverField_->setTag(105);
    // The box is kept as it was left, as its address is: ticked, it shows the address uploads use.
    const auto config = engine::NgnEngine::getInstance()->getConfigurationService();
    // Without a configuration service the box starts unticked and the field hidden.
    isServerEditEnable_ = config && config->getBoolWithKey(kServerShownKey);
    serverCheck_->setSelected(isServerEditEnable_);
    serverField_->setHidden(!isServerEditEnable_);
    serverField_->setDelegate(this);
    scrollView_->addSubview(serverField_);
    const ui::Font bold = ui::Font{"Helvetica", 17, true, false};
    scrollView_->addSubview(label(ui::Rect(20, 240, 400, 21), "Video quality :", bold, kDarkGray));
    qualityButton_ = std::make_shared<ui::Button>(ui::Rect(20, 270, 256, 47));
    qualityButton_->setBackgroundColor(ui::Color(0.2, 0.45, 0.75));
    qualityButton_->setCornerRadius(6);
    qualityButton_->addTarget([this] { chooseQuality(); }, ui::TouchUpInside);
    scrollView_->addSubview(qualityButton_);
    qualityLabel_ = label(ui::Rect(30, 270, 256, 47), "Medium", bold, ui::Color(1, 1, 1));
    qualityLabel_->setTag(101);
    // The label is a sibling lying over the button, not its child. It must let touches through, or
    // the button would not react where the text is. The colour label below works the same way.
    qualityLabel_->setUserInteractionEnabled(false);
    scrollView_->addSubview(qualityLabel_);
    scrollView_->addSubview(label(ui::Rect(20, 330, 300, 21), "Change background color:", bold, kDarkGray));
    colourButton_ = std::make_shared<ui::Button>(ui::Rect(20, 360, 256, 47));
    colourButton_->setBackgroundColor(ui::Color(0.2, 0.45, 0.75));
    colourButton_->setCornerRadius(6);
    colourButton_->addTarget([this] { chooseColour(); }, ui::TouchUpInside);
    scrollView_->addSubview(colourButton_);
    colourLabel_ = label(ui::Rect(30, 360, 256, 47), "default", bold, ui::Color(1, 1, 1));
    colourLabel_->setTag(102);
    colourLabel_->setUserInteractionEnabled(false);
    scrollView_->addSubview(colourLabel_);
}

// Offers the background colours in a sheet. The first two are applied at once; the third opens the
// colour picker, whose result comes back through colorPickerSaved.
void PageController::chooseColour() {
    // The page dots are hidden while the sheet is up. The click handler shows them again before it
    // looks at the choice, so cancelling brings them back too.
    pageControl_->setHidden(true);
    std::vector<std::string> options;
    for (const char* option : kVideoColourOptions)
        options.push_back(ui::localized(option));
    sheet_ = ui::ActionSheet::create(ui::localized("Users"), nullptr, ui::localized("Cancel"), "", options);
    // The handler reads sheet_ when it runs, so the member must still hold this sheet at that
    // time.
    sheet_->onClick = [this](int index) {
        pageControl_->setHidden(false);
        // Turns the sheet's button index into a position in kVideoColourOptions. If the first
        // option had index 1, a click on index 2 would give choice 1, which is white. The branches
        // rely on the order of that table.
        const int choice = index - sheet_->firstOtherButtonIndex();
        if (choice == 0)
            applyBackground(ui::Color(0.83, 0.83, 0.83));
        else if (choice == 1)
            applyBackground(ui::Color(1, 1, 1));
        else if (choice == 2) {
            auto picker = std::make_shared<whiteboard::ColorPickerController>(ui::Color(1, 0, 0),
                                                                              ui::localized("Color Picker"));
            picker->setDelegate(this);
            if (auto* nav = navigationController())
                nav->pushViewController(picker, true);
            else
                presentViewController(picker, true);
            // Leaves the label alone: colorPickerSaved writes the hex value once a colour is
            // saved, and a cancelled picker keeps the old text.
            return;
        } else {
            // Cancel, or any index outside the three options, changes neither the colour nor the
            // label.
            return;
        }
        colourLabel_->setText(ui::localized(kVideoColourOptions[choice]));
    };
    sheet_->setPresenter(*this);
    sheet_->showInView(scrollView_.get());
}

// The colour is copied out before the picker is closed, then shown on the page. Closing is shared
// with the cancel path.
void PageController::colorPickerSaved(whiteboard::ColorPickerController& picker) {
    const ui::Color colour = picker.selectedColor();
    colorPickerCancelled(picker);
    applyBackground(colour);
    colourLabel_->setText(whiteboard::ColorPickerController::hexValueFromColor(colour));
}

// Closes the picker after a save as well as after a cancel. The delegate is cleared first, so the
// picker cannot report to the page again while it is going away.
void PageController::colorPickerCancelled(whiteboard::ColorPickerController& picker) {
    picker.setDelegate(nullptr);
    // The picker's own button called here: it lives until that call has returned.
    foundation::dispatchMain([keep = picker.shared_from_this()] {});
    // Mirrors the two ways chooseColour opens the picker: pop it if it is on top of the navigation
    // stack, otherwise dismiss it if it was presented.
    if (auto* nav = navigationController(); nav && nav->topViewController() == &picker)
        nav->popViewController(true);
    else if (picker.presentingViewController())
        picker.dismissViewController(true);
}

// Needs all four views, so it may run only after viewDidLoad. The casts give the braced list a
// single element type, without which the loop would not compile.
void PageController::applyBackground(const ui::Color& colour) {
    for (ui::View* v : {static_cast<ui::View*>(scrollView_.get()), static_cast<ui::View*>(tableView_.get()),
                        static_cast<ui::View*>(uploadTableView_.get()), static_cast<ui::View*>(grid_.get())})
        v->setBackgroundColor(colour);
}

// Builds the middle page, at x 320 to 640. The table and the grid share one frame; the code
// switches between them by hiding or showing the table, and the grid itself is never hidden.
void PageController::buildPage1() {
    recordButton_ = std::make_shared<ui::Button>(ui::Rect(330, 95, 40, 40));
    recordButton_->setImage(ui::Image::icon("camera-video-symbolic", 30));
    recordButton_->addTarget(
        [this] {
            // One button both starts and stops, depending on whether a recording is running.
            if (videoUtils_.recording()) {
                videoUtils_.stopRecording();
                return;
            }
            searchBar_->textField()->resignFirstResponder();
            // With the flag cleared, the next reloadVideoData does not filter the videos by the
            // search text.
            searching_ = false;
            videoUtils_.RecordVideo(videoQuality_);
        },
        ui::TouchUpInside);
    scrollView_->addSubview(recordButton_);
    searchBar_ = std::make_shared<ui::SearchBar>(ui::Rect(320, 140, 320, 40));
    searchBar_->setShowsCancelButton(true);
    searchBar_->setDelegate(this);
    scrollView_->addSubview(searchBar_);
    segmented_ = std::make_shared<ui::SegmentedControl>();
    segmented_->insertSegment(ui::Image::icon("view-list-symbolic", 20), 0);
    segmented_->insertSegment(ui::Image::icon("view-grid-symbolic", 20), 1);
    segmented_->setTintColor(ui::Color(0.2, 0.6, 0.2));
    segmented_->setSelectedSegmentIndex(0);
    segmented_->setFrame(ui::Rect(645 - 90, 95, 90, 40));
    segmented_->addTarget([this] { applySegment(); }, ui::ValueChanged);
    scrollView_->addSubview(segmented_);
    grid_ = std::make_shared<ui::ScrollView>(ui::Rect(320, 180, 320, 260));
    grid_->setBackgroundColor(ui::Color(0.83, 0.83, 0.83));
    scrollView_->addSubview(grid_);
    // Puts the grid beneath its siblings, so the table covers it until applySegment hides the
    // table.
    scrollView_->sendSubviewToBack(grid_.get());
    tableView_ = std::make_shared<ui::TableView>(ui::Rect(320, 180, 320, 260), ui::TableViewStyle::Plain);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    scrollView_->addSubview(tableView_);
}

// Builds the upload page, at x 640 to 960. The upload controller gets the stored address now;
// later edits reach it through textFieldDidEndEditing.
void PageController::buildPage2() {
    uploadTableController_.setServerAddress(setting(kServerAddressKey));
    // The position the location services are set to, read when each upload starts.
    uploadTableController_.initLocation([]() -> std::optional<std::pair<double, double>> {
        const auto position = location::parseLocationText(setting(kPositionKey));
        // A stored text that does not parse as a position gives no position at all, not a pair of
        // zeros.
        if (!position) return std::nullopt;
        // The pair holds longitude first and latitude second; swapping them would still compile.
        return std::make_pair(position->longitude, position->latitude);
    });
    uploadTableView_ =
        std::make_shared<ui::TableView>(ui::Rect(640, 90, 320, 350), ui::TableViewStyle::Plain);
    uploadTableView_->setDataSource(this);
    uploadTableView_->setDelegate(this);
    scrollView_->addSubview(uploadTableView_);
}

// A finished recording adds a video, so the lists are loaded again to show it.
void PageController::videoRecordComplete() {
    reloadVideoData();
}

// Loads the lists anew and brings every view that depends on them up to date. Call it after
// anything that adds or removes a video. On page 0 the navigation button is left as it is;
// scrollCameToRest clears it there.
void PageController::reloadVideoData() {
    VideoLists lists = loadVideoLists();
    _videoInfo = lists.videoInfo;
    // A running search is repeated on the new records; otherwise the results would still hold the
    // old ones, such as a video just deleted.
    if (searching_) copyListOfitem_ = searchVideos(_videoInfo, searchBar_->text());
    tableView_->reloadData();
    rebuildGrid();
    // The controller gets its rows before the table reloads, because the table asks it for the row
    // count and the row states.
    uploadTableController_.setData(lists.pending);
    uploadTableView_->reloadData();
    const int page = currentPage();
    const bool hasVideos = !_videoInfo.empty();
    if (page == 1) {
        if (hasVideos) {
            navigationItem().setRightBarButtonItem(btnEdit_);
        } else {
            // With no videos left the edit button disappears, so edit mode has to end here: there
            // would be no button to leave it with. The upload page does the same.
            tableView_->setEditing(false, false);
            isInEdit_ = false;
            btnEdit_->setTitle("Edit");
            navigationItem().setRightBarButtonItem(nullptr);
        }
        searchBar_->setHidden(!hasVideos);
        ui::Rect frame = tableView_->frame();
        // The table's top depends on whether the search bar above it is showing.
        frame.origin.y = videoTableY(hasVideos);
        tableView_->setFrame(frame);
    } else if (page == 2) {
        if (!lists.pending.empty()) {
            navigationItem().setRightBarButtonItem(btnEdit_);
        } else {
            uploadTableView_->setEditing(false, false);
            isInEdit_ = false;
            btnEdit_->setTitle("Edit");
            navigationItem().setRightBarButtonItem(nullptr);
        }
    }
}

// Throws away the whole grid and builds it from _videoInfo, so it shows all videos even during a
// search. A record that is not loaded yet gets a plain dark cell; the kFinishThumNail handler
// rebuilds the grid later.
void PageController::rebuildGrid() {
    if (!grid_) return;
    // Takes a copy of the children, because removing a view changes the list it would otherwise be
    // walking through.
    const auto old = grid_->subviews();
    for (const auto& sub : old)
        sub->removeFromSuperview();
    grid_->setContentSize({320, videoGridContentHeight(int(_videoInfo.size()))});
    for (size_t i = 0; i < _videoInfo.size(); ++i) {
        const auto& video = _videoInfo[i];
        const VideoGridCell cell = videoGridCell(int(i));
        auto button = std::make_shared<ui::Button>(cell.button);
        button->setTag(cell.tag);
        button->setCornerRadius(8);
        button->setBackgroundColor(ui::Color(0.2, 0.2, 0.2));
        // The handler keeps its own copy of the name, so a tap does not depend on the record or
        // its index still being in _videoInfo.
        const std::string name = video->name();
        button->addTarget([this, name] { playVideo(name); }, ui::TouchUpInside);
        grid_->addSubview(button);
        auto play = std::make_shared<ui::ImageView>(cell.playMark);
        play->setImage(ui::Image::icon("media-playback-start-symbolic", 30).tinted(ui::Color(1, 1, 1)));
        grid_->addSubview(play);
        auto title = label(cell.name, name, ui::Font::systemFont(11), kDarkGray);
        title->setTextAlignment(ui::TextAlignment::Center);
        grid_->addSubview(title);
        auto info = label(cell.info, "", ui::Font::systemFont(11), kDarkGray);
        info->setTextAlignment(ui::TextAlignment::Center);
        grid_->addSubview(info);
        bool start = false;
        {
            // Status, thumbnail and details are read under one lock, so they come from the same
            // state of the record.
            std::lock_guard guard(video->lock());
            start = shouldStartLoading(*video);
            if (video->status() == MVideoInfo::Loaded) {
                if (ui::Image picture = thumbOf(*video); !picture.isNull())
                    button->setBackgroundImage(picture);
                info->setText(videoInfoText(video->details()));
            }
        }
        // Decided under the lock but called after the guard is gone, so start() never runs from
        // here with the record's lock held.
        if (start) video->start();
    }
}

// The list segment lays the table over the grid, and the grid segment hides it. During editing the
// table stays, because rows can be deleted only there; editBtnPress hides it when editing ends.
void PageController::applySegment() {
    if (segmented_->selectedSegmentIndex() == 0) {
        tableView_->setHidden(false);
        rebuildGrid();
    } else if (!tableView_->isEditing()) {
        tableView_->setHidden(true);
    }
}

// Works like chooseColour: the dots are hidden while the sheet is up, and the choice is looked up
// by its position in the option table. The quality takes effect with the next RecordVideo call.
void PageController::chooseQuality() {
    pageControl_->setHidden(true);
    std::vector<std::string> options;
    for (const auto& option : kVideoQualityOptions)
        options.push_back(ui::localized(option.title));
    sheet_ = ui::ActionSheet::create(ui::localized("Users"), nullptr, ui::localized("Cancel"), "", options);
    sheet_->onClick = [this](int index) {
        pageControl_->setHidden(false);
        const int first = sheet_->firstOtherButtonIndex();
        // Cancel and any other index fall outside this range and keep the old quality. The 3 is
        // fixed while the buttons come from the table, so an option added there needs a higher
        // bound here. If first were 1, index 3 would pick entry 2.
        if (index >= first && index < first + 3) {
            videoQuality_ = kVideoQualityOptions[index - first].quality;
            qualityLabel_->setText(ui::localized(kVideoQualityOptions[index - first].title));
        }
    };
    sheet_->setPresenter(*this);
    sheet_->showInView(scrollView_.get());
}

void PageController::playVideo(const std::string& name) {
    playMovieWithName(name);
}

// Creates the player and its Done button on first use and keeps them for later videos. The pointer
// returned belongs to player_; the caller must not delete it.
ui::MoviePlayer* PageController::playMovieWithName(const std::string& name) {
    if (!player_) {
        player_ = std::make_shared<ui::MoviePlayer>();
        player_->setDelegate(this);
        player_->setBackgroundColor(ui::Color(0, 0, 0));
        player_->setControlStyle(ui::MovieControlStyle::Embedded);
        player_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        playerDone_ = std::make_shared<ui::Button>(ui::Rect(8, 8, 72, 32), ui::ButtonType::System);
        playerDone_->setTitle(ui::localized("Done"));
        playerDone_->setTitleColor(ui::Color(1, 1, 1));
        playerDone_->setBackgroundColor(ui::Color(0, 0, 0, 0.5));
        playerDone_->setCornerRadius(6);
        playerDone_->addTarget(
            *this, [this] { closeMoviePlayer(); }, ui::TouchUpInside);
        player_->addSubview(playerDone_);
    }
    // Comes before any change to the page: if the video cannot be set, the bar and the edit button
    // stay as they were and the caller gets null.
    if (!player_->setContentURL(videoPathForName(name))) return nullptr;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, false);
    // The bounds are read after the navigation bar is hidden, since hiding it can change the space
    // the page has.
    player_->setFrame(view()->bounds());
    view()->addSubview(player_);
    navigationItem().setRightBarButtonItem(nullptr);
    player_->play();
    player_->setControlsShown(true);
    return player_.get();
}

// The reason is ignored: however playback finishes, the player closes.
void PageController::moviePlayerDidFinish(ui::MoviePlayer&, ui::MovieFinishReason) {
    closeMoviePlayer();
}

// Done, the end of the film and Escape all lead here. The check at the top makes a second call
// harmless when no player is showing.
void PageController::closeMoviePlayer() {
    if (!moviePlayer()) return;
    player_->stop();
    player_->removeFromSuperview();
    // The bar comes back only while this page is on top; a page pushed over it decides about the
    // bar itself.
    if (auto* nav = navigationController(); nav && nav->topViewController() == this)
        nav->setNavigationBarHidden(false, false);
    setRightBarbutton();
}

// Returns true when the key was used up here. A recording comes before a film, and with neither
// showing the key is left to the caller.
bool PageController::escapeKeyPressed() {
    // Escape stops a recording as its stop button does: what was recorded is kept.
    if (recorderView()) {
        videoUtils_.stopRecording();
        return true;
    }
    if (!moviePlayer()) return false;
    closeMoviePlayer();
    return true;
}

// Runs when the recording observer reports a start. The views are built once and kept; the frames,
// the camera session and the timer are set each time.
void PageController::showRecorder() {
    if (!recorder_) {
        recorder_ = std::make_shared<ui::View>();
        recorder_->setBackgroundColor(ui::Color(0, 0, 0));
        recorder_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        recorderPreview_ = std::make_shared<ui::CameraPreview>();
        recorderPreview_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        recorderPreview_->setMirrored(true);
        recorder_->addSubview(recorderPreview_);
        // The state and the time on a band over the picture's top.
        auto band = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 44));
        band->setBackgroundColor(ui::Color(0, 0, 0, 0.55));
        band->setAutoresizingMask(ui::FlexibleWidth);
        recorder_->addSubview(band);
        recordingState_ = label(ui::Rect(12, 0, 150, 44), "● " + ui::localized("Recording"),
                                ui::Font::boldSystemFont(16), ui::Color(1, 0.23, 0.19));
        band->addSubview(recordingState_);
        recordingTime_ =
            label(ui::Rect(160, 0, 148, 44), "", ui::Font::boldSystemFont(16), ui::Color(1, 1, 1));
        recordingTime_->setTextAlignment(ui::TextAlignment::Right);
        band->addSubview(recordingTime_);
        stopRecording_ = std::make_shared<ui::Button>(ui::Rect(0, 0, 72, 72));
        stopRecording_->setBackgroundColor(ui::Color(1, 1, 1, 0.9));
        // Half of 72, which makes the button a circle.
        stopRecording_->setCornerRadius(36);
        stopRecording_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin |
                                            ui::FlexibleTopMargin);
        // Centred in the button: (72 - 28) / 2 = 22.
        auto square = std::make_shared<ui::View>(ui::Rect(22, 22, 28, 28));
        square->setBackgroundColor(ui::Color(0.9, 0.1, 0.1));
        square->setCornerRadius(4);
        square->setUserInteractionEnabled(false);
        stopRecording_->addSubview(square);
        // Only asks for the stop. The recorder view goes away in hideRecorder, once the observer
        // reports that recording has ended.
        stopRecording_->addTarget(
            *this, [this] { videoUtils_.stopRecording(); }, ui::TouchUpInside);
        recorder_->addSubview(stopRecording_);
    }
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, false);
    const ui::Rect bounds = view()->bounds();
    recorder_->setFrame(bounds);
    recorderPreview_->setFrame(ui::Rect(0, 0, bounds.size.width, bounds.size.height));
    // Centred at the bottom with a margin of 20, since 92 - 72 = 20. In a view 320 wide, x is 124.
    stopRecording_->setFrame(ui::Rect((bounds.size.width - 72) / 2, bounds.size.height - 92, 72, 72));
    recorderPreview_->setSession(videoUtils_.recordingSession());
    view()->addSubview(recorder_);
    recordButton_->setSelected(true);
    // Fills in the time at once; the timer's first tick comes only after a quarter of a second.
    showRecordingTime();
    std::weak_ptr<bool> alive = alive_;
    // Four ticks a second keep the displayed second from lagging visibly. The weak flag stops a
    // late tick from using a destroyed page.
    recordingTimer_ = foundation::Timer::scheduledTimer(0.25, true, [this, alive](foundation::Timer&) {
        if (auto live = alive.lock(); live && *live) showRecordingTime();
    });
}

void PageController::showRecordingTime() {
    recordingTime_->setText(recordingTimeText(videoUtils_.recordingSeconds(), videoUtils_.recordingLimit()));
}

// Undoes showRecorder and can be called when the recorder is not up: the timer is tested, and the
// early return keeps the navigation bar untouched in that case.
void PageController::hideRecorder() {
    if (recordingTimer_) recordingTimer_->invalidate();
    recordingTimer_.reset();
    recordButton_->setSelected(false);
    if (!recorder_ || !recorder_->superview()) return;
    // Drops the session and clears the picture, so the kept preview does not open the next
    // recording with an old frame.
    recorderPreview_->setSession(nullptr);
    recorderPreview_->clear();
    recorder_->removeFromSuperview();
    // Only while the page is in front: gone, it gave the bar back already.
    if (auto* nav = navigationController(); nav && nav->topViewController() == this)
        nav->setNavigationBarHidden(false, false);
}

// A film is only paused and stays on screen, while a recording is stopped for good.
void PageController::screenInterrupted() {
    if (player_) player_->pause();
    if (videoUtils_.recording()) videoUtils_.stopRecording();
}

// Ending the edit saves the server address through textFieldDidEndEditing. The bar is shown again
// for the page that follows, even if a film or the recorder had hidden it.
void PageController::viewWillDisappear(bool) {
    endServerEditing();
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
}

// Coming back to a film or recorder that is still up hides the bar again, which viewWillDisappear
// had shown.
void PageController::viewWillAppear(bool) {
    if (moviePlayer() || recorderView())
        if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, false);
}

// Turns editing on or off for the table of the page in view. isInEdit_ and the button serve both
// tables, so the title is set from the flag at the end.
void PageController::editBtnPress() {
    if (currentPage() == 1) {
        const bool on = !tableView_->isEditing();
        // Deleting works on table rows, so the table is shown even if the grid is selected. When
        // editing ends, the grid is uncovered again.
        if (on) tableView_->setHidden(false);
        tableView_->setEditing(on, true);
        if (!on && segmented_->selectedSegmentIndex() == 1) tableView_->setHidden(true);
        isInEdit_ = on;
    } else if (currentPage() == 2) {
        isInEdit_ = !uploadTableView_->isEditing();
        uploadTableView_->setEditing(isInEdit_, true);
    }
    btnEdit_->setTitle(isInEdit_ ? "Done" : "Edit");
}

void PageController::setRightBarbutton() {
    navigationItem().setRightBarButtonItem(btnEdit_);
}

// Handles a tap on the page dots. Leaving the settings page ends the address edit, which also
// saves it. Page 2, for example, scrolls to offset 640.
void PageController::changePage(int page) {
    if (page != 0) endServerEditing();
    // While the scroll is animated, scrollViewDidScroll must not set the dots, or they would jump
    // back to the pages being passed. scrollCameToRest clears the flag.
    pageControlBeingUsed_ = true;
    scrollView_->setContentOffset({320.0 * page, 0}, true);
    pageControl_->setCurrentPage(page);
}

// Worked out from the scroll offset, not from the dots. Before the scroll view exists the answer
// is 1, the page the screen opens on.
int PageController::currentPage() const {
    return scrollView_ ? videoPageWhileDragging(scrollView_->contentOffset().x, 320) : 1;
}

// One data source serves two tables, told apart by their address. Any table other than the upload
// table is treated as the video list, here and in the methods below.
int PageController::numberOfRowsInSection(ui::TableView& table, int) {
    if (&table == uploadTableView_.get()) return uploadTableController_.numberOfRows();
    return int(shownList().size());
}

std::string PageController::titleForHeaderInSection(ui::TableView& table, int) {
    return &table == uploadTableView_.get() ? ui::localized(UploadTableViewController::sectionTitle()) : "";
}

// Builds a new cell for each call, so nothing is left over from another row. The upload branch
// takes its texts from the controller's row state, and the video branch reads the record itself.
ui::TableViewCellPtr PageController::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = std::make_shared<ui::TableViewCell>();
    ui::View* content = cell->contentView();
    auto name = label(ui::Rect(80, 10, 250, 20), "", ui::Font::systemFont(15), ui::Color(0, 0, 0));
    name->setTag(11);
    auto info = label(ui::Rect(80, 35, 250, 20), "N/A", ui::Font::systemFont(13), kDarkGray);
    info->setTag(12);
    auto picture = std::make_shared<ui::ImageView>(ui::Rect(5, 5, 70, 50));
    picture->setTag(13);
    picture->setBackgroundColor(ui::Color(0.2, 0.2, 0.2));
    content->addSubview(picture);
    content->addSubview(name);
    content->addSubview(info);
    if (&table == uploadTableView_.get()) {
        const auto state = uploadTableController_.rowState(ip.row);
        name->setText(state.name);
        info->setText(state.detail);
        auto upload = std::make_shared<ui::ImageView>(ui::Rect(275, 5, 40, 40));
        upload->setImage(ui::Image::icon("go-up-symbolic", 30));
        upload->setTag(15);
        upload->setHidden(!state.showsUploadImage);
        content->addSubview(upload);
        auto cancel = std::make_shared<ui::Button>(ui::Rect(258, 15, 65, 40));
        cancel->setImage(ui::Image::icon("process-stop-symbolic", 24));
        cancel->setTag(16);
        cancel->setHidden(!state.showsCancel);
        // The row number is fixed when the cell is built. The table must be reloaded when rows
        // shift, or the button would cancel a different upload.
        const int row = ip.row;
        cancel->addTarget([this, row] { uploadTableController_.cancelUpload(row); }, ui::TouchUpInside);
        content->addSubview(cancel);
        auto progress = label(ui::Rect(25, 20, 80, 37), "", ui::Font::boldSystemFont(15), ui::Color(1, 0, 0));
        progress->setText(state.progress);
        progress->setTag(14);
        content->addSubview(progress);
        // The row state gives a name and no record, so the thumbnail is found by comparing names
        // in _videoInfo. Without a match the dark box stays.
        if (ip.row < int(uploadTableController_.numberOfRows())) {
            // The picture of the row's record, when loaded.
            for (const auto& video : _videoInfo)
                if (video->name() == state.name) {
                    std::lock_guard guard(video->lock());
                    if (video->status() == MVideoInfo::Loaded) picture->setImage(thumbOf(*video));
                }
        }
        return cell;
    }
    const auto& list = shownList();
    // A row outside the list gets a cell with an empty name and "N/A" instead of an access past
    // the end.
    if (ip.row < 0 || ip.row >= int(list.size())) return cell;
    const auto& video = list[size_t(ip.row)];
    name->setText(video->name());
    auto play = std::make_shared<ui::ImageView>(ui::Rect(30, 20, 30, 30));
    play->setImage(ui::Image::icon("media-playback-start-symbolic", 24).tinted(ui::Color(1, 1, 1)));
    content->addSubview(play);
    auto mark = label(ui::Rect(240, 35, 100, 20), "Upload", ui::Font::systemFont(13), ui::Color(1, 0, 0));
    mark->setTag(15);
    content->addSubview(mark);
    bool start = false;
    {
        std::lock_guard guard(video->lock());
        start = shouldStartLoading(*video);
        // The upload mark is set whatever the loading status is. Picture and details wait for
        // Loaded, and until then the info line keeps "N/A".
        mark->setHidden(!video->details().isUploaded);
        if (video->status() == MVideoInfo::Loaded) {
            picture->setImage(thumbOf(*video));
            info->setText(videoInfoText(video->details()));
        }
    }
    if (start) video->start();
    return cell;
}

void PageController::commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                        const ui::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    if (&table == uploadTableView_.get()) {
        uploadTableController_.deleteRow(ip.row);
        return;
    }
    // The row counts in the list on display, the same one that gave the row count and the cells,
    // so the file deleted is the one the user sees.
    const auto& list = shownList();
    if (ip.row < 0 || ip.row >= int(list.size())) return;
    engine::NgnFileUtils::deleteFileWithPath(videoPathForName(list[size_t(ip.row)]->name()));
    // Replaces the records, so the list reference above must not be used after this call.
    reloadVideoData();
}

// Selecting a row also ends an address edit. An upload row is passed to the controller, and a
// video row opens the player.
void PageController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    endServerEditing();
    if (&table == uploadTableView_.get()) {
        uploadTableController_.didSelectRow(ip.row);
        return;
    }
    // The row only opens its video: it is not left highlighted behind the player.
    table.deselectRowAtIndexPath(ip, false);
    const auto& list = shownList();
    if (ip.row < 0 || ip.row >= int(list.size())) return;
    searchBar_->textField()->resignFirstResponder();
    playVideo(list[size_t(ip.row)]->name());
}

// The dots follow the finger during a drag. Other scroll views are ignored, and so is the animated
// scroll begun in changePage.
void PageController::scrollViewDidScroll(ui::ScrollView& scroll) {
    if (&scroll != scrollView_.get() || pageControlBeingUsed_) return;
    pageControl_->setCurrentPage(currentPage());
}

// Snaps to a page once a drag is over, then matches the dots, the edit button and the lists to it.
// A target of 640 gives page 2.
void PageController::scrollCameToRest() {
    pageControlBeingUsed_ = false;
    const double target = videoPageSnapOffset(scrollView_->contentOffset().x);
    scrollView_->setContentOffset({target, 0}, true);
    pageControl_->setCurrentPage(int(target / 320));
    if (target != 0) endServerEditing();
    // Set from the target page first; reloadVideoData can then take the button away again if that
    // page has nothing to edit.
    navigationItem().setRightBarButtonItem(target == 0 ? nullptr : btnEdit_);
    reloadVideoData();
}

void PageController::scrollViewDidEndDecelerating(ui::ScrollView& scroll) {
    if (&scroll == scrollView_.get()) scrollCameToRest();
}

// A drag either glides on, and scrollViewDidEndDecelerating reports its end, or stops at once and
// is handled here. The test keeps scrollCameToRest from running too early for a glide.
void PageController::scrollViewDidEndDragging(ui::ScrollView& scroll, bool willDecelerate) {
    if (&scroll == scrollView_.get() && !willDecelerate) scrollCameToRest();
}

// Giving up the focus leads to textFieldDidEndEditing, which stores the address. It does nothing
// before the field is built or when the field is not being edited.
void PageController::endServerEditing() {
    if (serverField_ && serverField_->isFirstResponder()) serverField_->resignFirstResponder();
}

// Filters on each change of the text. Results appear only in the table, so it is shown even if the
// grid is selected; clearing the text uncovers the grid again.
void PageController::textDidChange(ui::SearchBar&, const std::string& text) {
    if (text.empty()) {
        searching_ = false;
        if (segmented_->selectedSegmentIndex() == 1) tableView_->setHidden(true);
        searchBar_->textField()->resignFirstResponder();
    } else {
        searching_ = true;
        // Searches all videos and not the previous results, so shortening the text brings videos
        // back.
        copyListOfitem_ = searchVideos(_videoInfo, text);
        tableView_->setHidden(false);
    }
    // Editing cannot be started while a search is on.
    btnEdit_->setEnabled(!searching_);
    tableView_->reloadData();
}

// The filtering was already done while typing, so only the keyboard has to go.
void PageController::searchButtonClicked(ui::SearchBar&) {
    searchBar_->textField()->resignFirstResponder();
}

void PageController::cancelButtonClicked(ui::SearchBar&) {
    searchBar_->textField()->resignFirstResponder();
}

// Return ends the edit, and the address is then saved in textFieldDidEndEditing.
bool PageController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

// The one place where an edited address is taken over. The uploads get it straight away; the
// stored copy is read by buildPage0 and buildPage2 when the page is next built.
void PageController::textFieldDidEndEditing(ui::TextField& field) {
    uploadTableController_.setServerAddress(field.text());
    // Kept, so that the address is typed once, not each time the page opens.
    if (const auto config = engine::NgnEngine::getInstance()->getConfigurationService())
        config->setStringWithKey(kServerAddressKey, field.text());
}

} // namespace zavrel::sharing
