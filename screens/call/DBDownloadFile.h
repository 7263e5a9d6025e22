// The call's Dropbox picker: one Dropbox folder's entries; a file row's button downloads the file
// into the data folder's Library, and a row opens its shareable link in the browser engine's web view
// over the list, under a bar with one "Hide" button.
// A listing, download or link that fails says so; an expired sign-in asks to relink.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/cloud/Dropbox.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/ScriptedWebView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace zavrel::call {

// The Dropbox calls, with the token of the signed-in account. Blocking: called off the main thread.
class DropboxHost {
public:
    virtual ~DropboxHost() = default;
    static DropboxHost* shared();
    static std::shared_ptr<DropboxHost> sharedPtr();
    static void setShared(std::shared_ptr<DropboxHost> host);

    virtual cloud::DropboxResult listFolder(const std::string& path,
                                            std::vector<cloud::DropboxEntry>* entries) = 0;
    virtual cloud::DropboxResult download(const std::string& path, const std::string& destination) = 0;
    virtual cloud::DropboxResult sharedLink(const std::string& path, std::string* url) = 0;
    // Forgets the token and signs in again in the browser (off the main thread); true when signed in.
    virtual bool relink() = 0;
    // Whether an account is signed in already (quick: no sign-in is started).
    virtual bool isLinked() { return true; }
    // Signs in in the browser when no account is (off the main thread); true when signed in.
    virtual bool link() { return isLinked(); }
    // From any thread: a sign-in under way gives up at once (link and relink return).
    virtual void cancelSignIn() {}
};

class DBDownloadFile : public ui::ViewController,
                       public ui::TableViewDataSource,
                       public ui::TableViewDelegate,
                       public ui::AlertViewDelegate,
                       public ui::ScriptedWebViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "DB_cell";
    static constexpr int kHideTag = 214;

    // The folder listed ("" is the root); set before the view loads.
    std::string loadData;
    // Where downloads go: the data folder's "Library".
    static std::string libraryFolder();

    ~DBDownloadFile() override;

    void fetchAllDropboxData();
    void downloadFileFromDropBox(const std::string& path);
    void btnDownloadPress(const std::string& path);
    void back();
    void hidWebView();

    ui::TableView& tbDownload() const { return *tbDownload_; }
    const std::vector<cloud::DropboxEntry>& marrDownloadData() const { return marrDownloadData_; }
    // The link's pane (its bar and the web view), and the web view in it.
    ui::View* linkPane() const { return linkPane_.get(); }
    ui::ScriptedWebView* reader() const { return reader_.get(); }
    bool isBusy() const { return pending_ > 0; }
    // The message shown when the listing failed (empty otherwise).
    const std::string& listingError() const { return listingError_; }

    void loadView() override;
    void viewDidLoad() override;

    int numberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
    // Only web pages load in the link's view (a shared page may link anywhere, but not to local files
    // or scripts).
    bool webViewShouldStartLoad(ui::ScriptedWebView&, const std::string& url,
                                ui::ScriptedNavigationType) override;

private:
    void failed(const cloud::DropboxResult& result, const std::string& message);
    void showLink(const std::string& url);

    std::shared_ptr<ui::TableView> tbDownload_;
    std::shared_ptr<ui::Label> emptyLabel_;
    std::vector<cloud::DropboxEntry> marrDownloadData_;
    std::shared_ptr<ui::View> linkPane_;
    std::shared_ptr<ui::ScriptedWebView> reader_;
    std::string listingError_;
    int pending_ = 0;
};

} // namespace zavrel::call
