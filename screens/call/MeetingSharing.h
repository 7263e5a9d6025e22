// The file and sharing area of a meeting's video page: a panel of the shareable documents of the
// documents folder, and overlays over the video on a grey work surface (a document, a photo from the
// picture folder, a web page, a finished screen recording), each with a Back button.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Alert.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/TextInput.h"

namespace ui {
class Button;
class ImageView;
class ScrollView;
class View;
class WebView;
} // namespace ui

namespace zavrel::call {

class VideoCallViewController;
class DBDownloadFile;

class MeetingSharing : public ui::TextFieldDelegate,
                       public ui::ImagePickerControllerDelegate,
                       public ui::ActionSheetDelegate {
public:
    // The web overlay's address field starts with this page.
    static constexpr const char* kDefaultStartPage = "about:blank";

    explicit MeetingSharing(VideoCallViewController& screen);
    ~MeetingSharing() override;

    // The panel: the documents listed afresh, opened or closed.
    void showMenu();
    void FileLocal();
    void loadMenuFileLocal();
    // A row of the panel: the document of Allfiles at that index, over the video.
    void menuItemSelected(size_t index);
    // The panel's "More" row: photos and a web page.
    // The Dropbox picker over the call.
    void handleDropBox();
    DBDownloadFile* dropboxPicker() const { return dropboxPicker_.get(); }
    void ShowMoreMenu();
    void OPenTMenu();
    void getPhoto();
    void hideImage();
    void openWeb();
    void hideweb();
    void hidemovide();
    void removeallsubview();
    // A screen recording finished: it plays over the video.
    void recordCompleted();

    bool textFieldShouldReturn(ui::TextField& field) override;
    void didFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                       const ui::ImagePickerMediaInfo& info) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override;
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;

    // What is shown, for the page and for tests.
    const std::vector<std::string>& Allfiles() const { return Allfiles_; }
    bool isPanelOpen() const;
    ui::View& panel() const { return *panel_; }
    ui::Button* panelRow(size_t index) const;
    ui::View& viewWS() const { return *viewWS_; }
    ui::WebView& movieShow() const { return *movieShow_; }
    ui::ImageView& imgView() const { return *imgView_; }
    ui::TextField& txtf() const { return *txtf_; }
    ui::Button* backButton() const { return back_.get(); }
    ui::ImagePickerController* photoPicker() const { return picker_.get(); }

private:
    std::shared_ptr<DBDownloadFile> dropboxPicker_;
    void buildPanel();
    void showWorkSurface();
    std::shared_ptr<ui::Button> makeBack(const ui::Rect& frame, double radius,
                                         void (MeetingSharing::*action)());

    VideoCallViewController& screen_;
    std::vector<std::string> Allfiles_;
    std::shared_ptr<ui::View> panel_;
    std::shared_ptr<ui::ScrollView> panelRows_;
    std::vector<std::shared_ptr<ui::Button>> rows_;
    std::shared_ptr<ui::View> viewWS_;
    std::shared_ptr<ui::ImageView> imgView_;
    std::shared_ptr<ui::WebView> movieShow_;
    std::shared_ptr<ui::TextField> txtf_;
    std::shared_ptr<ui::Button> back_;
    std::shared_ptr<ui::ImagePickerController> picker_;
};

} // namespace zavrel::call
