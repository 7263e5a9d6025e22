#include "screens/call/MeetingSharing.h"

#include "screens/call/DBDownloadFile.h"

#include <algorithm>
#include <filesystem>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"
#include "screens/call/CallScreenStyle.h"
#include "screens/call/MeetingInvitations.h"
#include "screens/call/VideoCallViewController.h"

namespace zavrel::call {

namespace {

constexpr double kPanelRow = 44;
constexpr double kPanelTitle = 40;

std::vector<std::string> documentNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(foundation::documentsDirectory(), ec)) {
        std::error_code kind;
        if (entry.is_regular_file(kind)) names.push_back(entry.path().filename().string());
    }
    if (ec) TSK_DEBUG_WARN("Documents folder not listed: %s", ec.message().c_str());
    // The desktop lists by name.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

MeetingSharing::MeetingSharing(VideoCallViewController& screen) : screen_(screen) {
    const double W = style::kScreenWidth, H = style::kPageHeight;
    viewWS_ = std::make_shared<ui::View>(ui::Rect{0, 0, W, H});
    viewWS_->setBackgroundColor(ui::Color::gray());
    imgView_ = std::make_shared<ui::ImageView>(ui::Rect{0, 0, W, H});
    imgView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    movieShow_ = std::make_shared<ui::WebView>(ui::Rect{0, 0, W, H});
    movieShow_->setBackgroundColor(ui::Color::white());
    txtf_ = std::make_shared<ui::TextField>(ui::Rect{60, 15, 260, 40});
    txtf_->setDelegate(this);
    txtf_->setKeyboardType(ui::KeyboardType::URL);
    txtf_->setCornerRadius(5);
    txtf_->setBackgroundColor(ui::Color::white());
    buildPanel();
}

MeetingSharing::~MeetingSharing() = default;

void MeetingSharing::buildPanel() {
    const double W = style::kScreenWidth;
    panel_ = std::make_shared<ui::View>(ui::Rect{0, 0, W, kPanelTitle});
    panel_->setBackgroundColor(ui::Color::white(0.97));
    auto title = std::make_shared<ui::Label>(ui::Rect{12, 0, W - 24, kPanelTitle});
    title->setText(ui::localized("Shareable files"));
    title->setFont(ui::Font::boldSystemFont(17));
    panel_->addSubview(title);
    panelRows_ = std::make_shared<ui::ScrollView>(ui::Rect{0, kPanelTitle, W, 0});
    panel_->addSubview(panelRows_);
    panel_->setHidden(true);
}

std::shared_ptr<ui::Button> MeetingSharing::makeBack(const ui::Rect& frame, double radius,
                                                     void (MeetingSharing::*action)()) {
    auto b = std::make_shared<ui::Button>(frame);
    b->setTitle(ui::localized("Back"));
    b->setTitleColor(ui::Color::black());
    b->setBackgroundColor(ui::Color::rgb(0, 122, 255));
    b->setAlpha(0.7);
    b->setCornerRadius(radius);
    // The button lives on the work surface, which this object owns.
    b->addTarget([this, action](ui::Control&) { (this->*action)(); }, ui::TouchUpInside);
    back_ = b;
    return b;
}

void MeetingSharing::showMenu() {
    FileLocal();
}

void MeetingSharing::FileLocal() {
    Allfiles_ = shareableDocuments(documentNames());
    for (auto& r : rows_)
        r->removeFromSuperview();
    rows_.clear();
    const double W = style::kScreenWidth;
    std::vector<std::string> titles = Allfiles_;
    titles.push_back(ui::localized("More"));
    for (size_t i = 0; i < titles.size(); ++i) {
        auto row = std::make_shared<ui::Button>(ui::Rect{0, double(i) * kPanelRow, W, kPanelRow});
        row->setTitle(titles[i]);
        row->setTitleColor(ui::Color::rgb(0, 122, 255));
        row->setTitleFont(ui::Font::systemFont(16));
        row->setBorderWidth(0.5);
        row->setBorderColor(ui::Color::white(0.85));
        const bool more = i == Allfiles_.size();
        row->addTarget(
            [this, i, more](ui::Control&) {
                if (more)
                    ShowMoreMenu();
                else
                    menuItemSelected(i);
            },
            ui::TouchUpInside);
        panelRows_->addSubview(row);
        rows_.push_back(row);
    }
    // At most the page's height under the top bar; the rest scrolls.
    const double rowsHeight = double(titles.size()) * kPanelRow;
    const double shown = std::min(rowsHeight, style::kPageHeight - 2 * kPanelTitle - kPanelTitle);
    panelRows_->setFrame({0, kPanelTitle, W, shown});
    panelRows_->setContentSize({W, rowsHeight});
    panel_->setFrame({0, kPanelTitle, W, kPanelTitle + shown});
    if (panel_->superview() != screen_.view()) screen_.view()->addSubview(panel_);
    screen_.view()->bringSubviewToFront(panel_.get());
    loadMenuFileLocal();
}

void MeetingSharing::loadMenuFileLocal() {
    const bool open = !isPanelOpen();
    panel_->setHidden(!open);
    TSK_DEBUG_INFO(open ? "Pull down menu open!" : "Pull down menu closed!");
}

bool MeetingSharing::isPanelOpen() const {
    return panel_->superview() && !panel_->isHidden();
}

ui::Button* MeetingSharing::panelRow(size_t index) const {
    return index < rows_.size() ? rows_[index].get() : nullptr;
}

void MeetingSharing::showWorkSurface() {
    viewWS_->setFrame(screen_.view()->bounds());
    if (viewWS_->superview() != screen_.view()) screen_.view()->addSubview(viewWS_);
    screen_.view()->bringSubviewToFront(viewWS_.get());
    viewWS_->setHidden(false);
}

void MeetingSharing::removeallsubview() {
    const auto shown = viewWS_->subviews(); // a copy: removing changes the list
    for (const auto& v : shown)
        v->removeFromSuperview();
}

void MeetingSharing::menuItemSelected(size_t index) {
    if (index >= Allfiles_.size()) return;
    removeallsubview();
    auto back = makeBack({2, 0, 60, 60}, 30, &MeetingSharing::hideweb);
    loadMenuFileLocal();
    movieShow_->setFrame(screen_.view()->bounds());
    movieShow_->loadURL("file://" + foundation::documentsDirectory() + "/" + Allfiles_[index]);
    viewWS_->addSubview(movieShow_);
    viewWS_->addSubview(back);
    showWorkSurface();
}

void MeetingSharing::ShowMoreMenu() {
    OPenTMenu();
}

void MeetingSharing::OPenTMenu() {
    // The icon menu of the more row: photos, a web page, and Dropbox when a Dropbox client is set.
    std::vector<std::string> items{ui::localized("photos"), ui::localized("Share Web")};
    if (DropboxHost::shared()) items.push_back(ui::localized("Dropbox"));
    auto sheet = ui::ActionSheet::create({}, this, ui::localized("Cancel"), {}, items);
    sheet->setPresenter(*this);
    sheet->showInView(screen_.view());
}

void MeetingSharing::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (index == sheet.cancelButtonIndex()) return;
    if (isPanelOpen()) loadMenuFileLocal();
    if (index == 0)
        getPhoto();
    else if (index == 1)
        openWeb();
    else if (index == 2)
        handleDropBox();
}

void MeetingSharing::handleDropBox() {
    if (!DropboxHost::shared()) return;
    dropboxPicker_ = std::make_shared<DBDownloadFile>();
    screen_.presentViewController(std::make_shared<ui::NavigationController>(dropboxPicker_), true);
}

void MeetingSharing::getPhoto() {
    if (!ui::ImagePickerController::isSourceTypeAvailable(
            ui::ImagePickerControllerSourceType::SavedPhotosAlbum))
        return;
    picker_ = std::make_shared<ui::ImagePickerController>();
    picker_->setSourceType(ui::ImagePickerControllerSourceType::PhotoLibrary);
    picker_->setAllowsEditing(false);
    picker_->setDelegate(this);
    screen_.presentViewController(picker_, true);
}

void MeetingSharing::didFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                                   const ui::ImagePickerMediaInfo& info) {
    picker.dismissViewController(true);
    if (info.mediaType != "public.image") return;
    removeallsubview();
    imgView_->setFrame(viewWS_->frame());
    imgView_->setImage(info.originalImage);
    viewWS_->addSubview(imgView_);
    viewWS_->addSubview(makeBack({2, 0, 60, 60}, 30, &MeetingSharing::hideImage));
    showWorkSurface();
}

void MeetingSharing::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    picker.dismissViewController(true);
}

void MeetingSharing::hideImage() {
    imgView_->removeFromSuperview();
    viewWS_->removeFromSuperview();
}

void MeetingSharing::openWeb() {
    removeallsubview();
    auto back = makeBack({0, 15, 60, 40}, 5, &MeetingSharing::hideweb);
    txtf_->setText(kDefaultStartPage);
    const auto bounds = screen_.view()->bounds();
    movieShow_->setFrame({0, 56, bounds.width(), 508});
    movieShow_->loadURL(txtf_->text());
    viewWS_->addSubview(movieShow_);
    viewWS_->addSubview(back);
    viewWS_->addSubview(txtf_);
    showWorkSurface();
}

bool MeetingSharing::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    movieShow_->loadURL(field.text());
    return true;
}

void MeetingSharing::hideweb() {
    movieShow_->removeFromSuperview();
    viewWS_->removeFromSuperview();
}

void MeetingSharing::hidemovide() {
    movieShow_->removeFromSuperview();
}

void MeetingSharing::recordCompleted() {
    const std::string docs = foundation::documentsDirectory();
    movieShow_->setFrame(screen_.view()->bounds());
    movieShow_->loadHTMLString("<video controls> <source src=\"mannewapi.mp4\"> </video>",
                               "file://" + docs + "/mannewapi.mp4");
    screen_.view()->addSubview(movieShow_);
}

} // namespace zavrel::call
