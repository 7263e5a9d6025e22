// The shared documents of one group: one row per document the document server lists (who uploaded it,
// how big it is), a tap opens the document viewer, Add opens the upload screen. Presented modally by a
// call's pages (it is their document screen) or by a document invitation.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Bars.h"
#include "platform/ui/TableView.h"
#include "screens/call/CallSharingScreen.h"
#include "screens/sharing/DocumentServerClient.h"
#include "screens/sharing/GroupDocumentRow.h"

namespace zavrel::sharing {

class DocumentEditorForGroupViewController;
class DocumentEditorViewController;

class DocumentFileManagerViewController : public call::CallSharingScreen,
                                          public ui::TableViewDataSource,
                                          public ui::TableViewDelegate {
public:
    static constexpr double kRowHeight = 52; // mofileCell::getHeight
    static constexpr double kBarHeight = 44;

    explicit DocumentFileManagerViewController(std::shared_ptr<const DocumentServerClient> client);
    ~DocumentFileManagerViewController() override;

    // The opener's values; only groupname is read here.
    std::string server, groupname, groupPass;
    int port = 0;
    // The group of a call's web API record sets the four values.
    void setGroup(const call::WhiteboardGroup& group) override;
    // The upload screen for the group (unset or null: not available here).
    std::function<std::shared_ptr<ui::ViewController>(const std::string& groupname)> makeUploadScreen;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The group list request; the rows are replaced in one step when its answer arrives.
    void loaddata();
    void Refresh();
    void Back();
    void ItemAdd();
    // "Office": the document server's office page for the signed-in user.
    void OpenOffice();

    const std::vector<GroupDocument>& filelist() const { return filelist_; }
    // List requests sent and answered so far.
    int requestsSent() const { return sent_; }
    int requestsAnswered() const { return answered_; }
    ui::TableView* tbfile() const { return tbfile_.get(); }
    ui::NavigationBar* navigationBar() const { return bar_.get(); }
    DocumentEditorForGroupViewController* viewer() const { return viewer_.get(); }
    DocumentEditorViewController* officeViewer() const { return office_.get(); }

    // Table
    int numberOfRowsInSection(ui::TableView&, int) override { return int(filelist_.size()); }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

private:
    std::shared_ptr<const DocumentServerClient> client_;
    std::vector<GroupDocument> filelist_;
    std::shared_ptr<ui::NavigationBar> bar_;
    std::shared_ptr<ui::TableView> tbfile_;
    std::shared_ptr<DocumentEditorForGroupViewController> viewer_;
    std::shared_ptr<DocumentEditorViewController> office_;
    int sent_ = 0, answered_ = 0;
};

} // namespace zavrel::sharing
