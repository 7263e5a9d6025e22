// Adding a document to a group: the office files of the documents folder; a tap uploads the file to
// Google Drive with conversion, opens it to anyone with the link as a writer and registers it with
// the document server under the group. "complete!" only when all three succeeded. Every result alert
// closes the screen. The wait has Cancel: an abandoned browser sign-in or a stalled upload must not
// hold the window (over a call, its End) for minutes; the screen going gives the upload up the same
// way. Presented by the group documents list.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/GoogleDrive.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/sharing/DocumentServerClient.h"

namespace zavrel::sharing {

// What the upload needs from the application. The Drive calls are made off the main thread.
class DriveUploadHost {
public:
    virtual ~DriveUploadHost() = default;
    virtual std::string documentsFolder() = 0;
    virtual std::string userName() = 0; // the signed-in user, the documents' Owner
    // The Drive client with a current access token (signing in in the browser when there is none);
    // none when there is no authorisation. Called off the main thread.
    virtual std::optional<cloud::GoogleDriveClient> driveClient() = 0;
    // After Drive refused the token: a client with a renewed one, or none. Off the main thread.
    virtual std::optional<cloud::GoogleDriveClient> refreshedDriveClient() { return std::nullopt; }
    virtual std::shared_ptr<const DocumentServerClient> documentServer() = 0;
    // The person gave the upload up, or its screen went: a browser sign-in that driveClient() waits
    // on ends at once, and its alert with it. From the main thread.
    virtual void cancelSignIn() {}
    // The screen the sign-in's alerts belong to (they end with it). From the main thread.
    virtual void setSignInScreen(std::weak_ptr<ui::ViewController>) {}
};

class popupfileViewController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public ui::AlertViewDelegate {
public:
    static constexpr double kBarHeight = 44;

    explicit popupfileViewController(std::shared_ptr<DriveUploadHost> host);
    ~popupfileViewController() override;

    std::string groupname;

    void loadView() override;
    void viewDidLoad() override;
    // The screen going (closed, or every screen closed at a call's end) gives its upload up.
    void viewDidDisappear(bool animated) override;
    void loaddata();
    void Refresh();
    void Back();
    // Starts the upload of the file of that row.
    void upload(size_t row);
    // The wait's Cancel: the sign-in wait ends, the steps not yet begun are not taken, no result
    // alert follows and the list stays for another try.
    void cancelUpload();

    const std::vector<std::string>& nfile() const { return nfile_; }
    ui::TableView* tableView() const { return table_.get(); }
    ui::NavigationBar* navigationBar() const { return bar_.get(); }
    bool isUploading() const { return uploading_; }
    ui::AlertView* waitAlert() const { return wait_.get(); }

    // Table
    int numberOfRowsInSection(ui::TableView&, int) override { return int(nfile_.size()); }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::string titleForHeaderInSection(ui::TableView&, int) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    // AlertViewDelegate: a result alert closes the screen.
    void willDismissWithButtonIndex(ui::AlertView& alert, int index) override;

private:
    void showWaitIndicator(const std::string& title);
    void showAlert(const std::string& title, const std::string& message);

    std::shared_ptr<DriveUploadHost> host_;
    std::vector<std::string> nfile_; // file paths, by name
    std::shared_ptr<ui::NavigationBar> bar_;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<ui::AlertView> wait_, result_;
    bool uploading_ = false;
    std::shared_ptr<std::atomic<bool>> cancelled_; // of the upload under way
};

} // namespace zavrel::sharing
