// The file and sharing area of a meeting's video page: the "Shareable files" panel listing the
// documents of the documents folder, and overlays over the video on a grey work surface (a document, a
// photo from the picture folder, a web page, a finished screen recording), each with a Back button.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Alert.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/TextInput.h"
#include "screens/sharing/PulldownMenu.h"

namespace ui {
class ActivityIndicator;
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
                       public ui::ActionSheetDelegate,
                       public sharing::PulldownMenuDelegate {
public:
    // The web overlay's address field starts with this page.
    static constexpr const char* kDefaultStartPage = "about:blank";

    explicit MeetingSharing(VideoCallViewController& screen);
    ~MeetingSharing() override;

    // The panel: the documents listed afresh and slid down over the page.
    void showMenu();
    void FileLocal();
    // Slides the panel up or down.
    void loadMenuFileLocal();
    // A row of the panel (its index in the list as shown, filtered or not): that document over the
    // video.
    void menuItemSelected(const ui::IndexPath& indexPath) override;
    void pullDownAnimated(bool open) override;
    // The panel's "More" button: photos, a web page and Dropbox.
    void ShowMoreMenu() override;
    // The Dropbox picker over the call; without a linked account, the sign-in first (one at a time).
    void handleDropBox();
    // The call ends: a Dropbox sign-in under way gives up, and its thread is done when this returns.
    void endDropboxSignIn();
    bool isSigningInToDropbox() const { return dropboxSignIn_.joinable() && !*dropboxSignedIn_; }
    DBDownloadFile* dropboxPicker() const { return dropboxPicker_.get(); }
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
    // Null until the panel was first shown.
    sharing::PulldownMenu* panel() const { return panel_.get(); }
    ui::View& viewWS() const { return *viewWS_; }
    ui::WebView& movieShow() const { return *movieShow_; }
    ui::ImageView& imgView() const { return *imgView_; }
    ui::TextField& txtf() const { return *txtf_; }
    ui::Button* backButton() const { return back_.get(); }
    // The spinner shown while a document's pages are drawn (null when none is being drawn).
    ui::ActivityIndicator* pagesSpinner() const { return spinner_.get(); }
    // Documents whose pages were shown (for tests: pages are drawn off the main thread).
    int documentsShown() const { return documentsShown_; }
    ui::ImagePickerController* photoPicker() const { return picker_.get(); }

private:
    std::shared_ptr<DBDownloadFile> dropboxPicker_;
    // The browser sign-in to Dropbox, off the main thread; set when it has returned.
    std::thread dropboxSignIn_;
    std::shared_ptr<std::atomic<bool>> dropboxSignedIn_ = std::make_shared<std::atomic<bool>>(false);
    void showWorkSurface();
    std::shared_ptr<ui::Button> makeBack(const ui::Rect& frame, double radius,
                                         void (MeetingSharing::*action)());
    // A PDF or Office document as pictures of its pages in movieShow, drawn off the main thread.
    void loadDocumentPages(const std::string& path);

    VideoCallViewController& screen_;
    std::vector<std::string> Allfiles_;
    std::shared_ptr<sharing::PulldownMenu> panel_;
    std::shared_ptr<ui::View> viewWS_;
    std::shared_ptr<ui::ImageView> imgView_;
    std::shared_ptr<ui::WebView> movieShow_;
    std::shared_ptr<ui::TextField> txtf_;
    std::shared_ptr<ui::Button> back_;
    std::shared_ptr<ui::ActivityIndicator> spinner_;
    int documentRequest_ = 0; // the document being drawn; a later choice makes earlier ones stale
    int documentsShown_ = 0;
    std::shared_ptr<ui::ImagePickerController> picker_;
};

} // namespace zavrel::call
