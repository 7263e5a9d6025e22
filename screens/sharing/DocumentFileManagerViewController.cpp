/*
 * Lists the documents of a group and opens the chosen one in a viewer. The group has to be set
 * before the view loads, because the title and the first request both use its name. loaddata asks
 * the client for the list; the reply replaces filelist_ as a whole and reloads the table, whose
 * cell and selection callbacks look documents up in it by row. The viewer, the office page and the
 * upload screen are presented over this one, and returning from them asks for the list again.
 */
#include "screens/sharing/DocumentFileManagerViewController.h"

#include "engine/services/DataApp.h"
#include "kit/base/tsk_debug.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "screens/sharing/DocumentEditorForGroupViewController.h"
#include "screens/sharing/DocumentEditorViewController.h"
#include "screens/sharing/DocumentPicture.h"

namespace zavrel::sharing {

namespace {

// The cell's constructor, the table's registration and the dequeue call must all use this same
// identifier; the cast to MofileCell rests on it.
constexpr const char* kCellIdentifier = "mofileCellIdentifier";

// mofileCell: the picture on the left, the name over the uploader, the size on the right.
class MofileCell : public ui::TableViewCell {
public:
    // The columns are laid out for a width of 320: the picture spans 8 to 48, the texts 56 to 236
    // and the size 236 to 312, which leaves a margin of 8 on each side.
    MofileCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kCellIdentifier) {
        image_ = std::make_shared<ui::ImageView>(ui::Rect(8, 6, 40, 40));
        image_->setContentMode(ui::ContentMode::ScaleAspectFit);
        lbNameFile_ = std::make_shared<ui::Label>(ui::Rect(56, 6, 180, 22));
        lbNameFile_->setFont(ui::Font::boldSystemFont(15));
        lbUserName_ = std::make_shared<ui::Label>(ui::Rect(56, 28, 180, 18));
        lbUserName_->setFont(ui::Font::systemFont(12));
        lbUserName_->setTextColor(ui::Color::darkGray());
        lbSize_ = std::make_shared<ui::Label>(ui::Rect(236, 16, 76, 20));
        lbSize_->setFont(ui::Font::systemFont(12));
        lbSize_->setTextColor(ui::Color::darkGray());
        lbSize_->setTextAlignment(ui::TextAlignment::Right);
        for (const auto& v :
             {std::static_pointer_cast<ui::View>(image_), std::static_pointer_cast<ui::View>(lbNameFile_),
              std::static_pointer_cast<ui::View>(lbUserName_), std::static_pointer_cast<ui::View>(lbSize_)})
            contentView()->addSubview(v);
    }
    // Sets all four views at each call, so a reused cell keeps nothing of the row it showed
    // before.
    void show(const GroupDocumentRow& row) {
        lbNameFile_->setText(row.fileName);
        lbUserName_->setText(row.userName);
        lbSize_->setText(row.size);
        image_->setImage(documentPicture(row.picture));
    }

private:
    std::shared_ptr<ui::ImageView> image_;
    std::shared_ptr<ui::Label> lbNameFile_, lbUserName_, lbSize_;
};

} // namespace

// The client must not be null: loaddata calls it without a check, for the first time in
// viewDidLoad.
DocumentFileManagerViewController::DocumentFileManagerViewController(
    std::shared_ptr<const DocumentServerClient> client)
    : call::CallSharingScreen(call::SharingKind::Documents), client_(std::move(client)) {}

DocumentFileManagerViewController::~DocumentFileManagerViewController() = default;

// Call it before the view loads: viewDidLoad copies groupname into the title once, while each
// request reads it afresh.
void DocumentFileManagerViewController::setGroup(const call::WhiteboardGroup& group) {
    call::CallSharingScreen::setGroup(group);
    server = group.host;
    port = group.port;
    groupname = group.group;
    groupPass = group.password;
}

void DocumentFileManagerViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::white());
    setView(root);
}

void DocumentFileManagerViewController::viewDidLoad() {
    ui::View& root = *view();
    const ui::Rect bounds = root.bounds();
    // Presented on its own, the screen carries its bar: Back, Office, the group, Refresh and Add.
    navigationItem().setTitle(groupname);
    navigationItem().setLeftBarButtonItems(
        {std::make_shared<ui::BarButtonItem>(ui::localized("Back"), ui::BarButtonItemStyle::Plain,
                                             ui::tiedTo(*this, [this] { Back(); })),
         std::make_shared<ui::BarButtonItem>(ui::localized("Office"), ui::BarButtonItemStyle::Plain,
                                             ui::tiedTo(*this, [this] { OpenOffice(); }))});
    // Right-hand items run from the edge inwards, so Add is outermost and Refresh sits beside it.
    navigationItem().setRightBarButtonItems(
        {std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Add,
                                             ui::tiedTo(*this, [this] { ItemAdd(); })),
         std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Refresh,
                                             ui::tiedTo(*this, [this] { Refresh(); }))});
    bar_ = std::make_shared<ui::NavigationBar>();
    bar_->setFrame(ui::Rect(0, 0, bounds.width(), kBarHeight));
    bar_->showItem(&navigationItem(), "", nullptr);
    root.addSubview(bar_);

    tbfile_ = std::make_shared<ui::TableView>(
        ui::Rect(0, kBarHeight, bounds.width(), bounds.height() - kBarHeight), ui::TableViewStyle::Plain);
    tbfile_->setDataSource(this);
    tbfile_->setDelegate(this);
    tbfile_->setRowHeight(kRowHeight);
    // The factory has to be registered before a row is asked for, and has to make MofileCell,
    // since cellForRowAtIndexPath casts to that type without a check.
    tbfile_->registerCell(kCellIdentifier, [] { return std::make_shared<MofileCell>(); });
    root.addSubview(tbfile_);
    // Comes last because the reply reloads tbfile_, which must exist by then.
    loaddata();
}

void DocumentFileManagerViewController::viewWillAppear(bool) {
    // As on the phone, a first display asks twice, and each return to the screen once more.
    loaddata();
    // Redraws the rows already held; the answer to the request above brings its own reload.
    tbfile_->reloadData();
}

// sent_ goes up with the request and answered_ with its reply, so their difference is the number
// still open: 2 sent and 0 answered right after a first display means two replies to come.
// Requests may overlap, and the reply that arrives last decides the list.
void DocumentFileManagerViewController::loaddata() {
    ++sent_;
    client_->loadGroupDocuments(groupname, ui::tiedTo(*this, [this](DocumentListReply reply) {
                                    ++answered_;
                                    if (!reply.ok())
                                        TSK_DEBUG_WARN("Documents of %s: %s", groupname.c_str(),
                                                       reply.error.c_str());
                                    // Runs for a failed reply too: the old rows go, and the list
                                    // becomes whatever documents that reply carries.
                                    filelist_ = std::move(reply.documents);
                                    tbfile_->reloadData();
                                }));
}

// The table first redraws the old list; new rows appear only when the reply comes in.
void DocumentFileManagerViewController::Refresh() {
    loaddata();
    tbfile_->reloadData();
}

void DocumentFileManagerViewController::Back() {
    dismissViewController(true);
}

// makeUploadScreen is an optional hook. If it is not set, or returns null for this group, the user
// gets a notice and stays on the list.
void DocumentFileManagerViewController::ItemAdd() {
    auto upload = makeUploadScreen ? makeUploadScreen(groupname) : nullptr;
    if (!upload) {
        ui::AlertView::create("", ui::localized("Uploading documents is not available in this window."),
                              nullptr, ui::localized("OK"))
            ->show();
        return;
    }
    presentViewController(upload, false);
}

// Makes a new page screen at each press, so the user name is the one signed in at that moment.
void DocumentFileManagerViewController::OpenOffice() {
    office_ = std::make_shared<DocumentEditorViewController>(client_->host(),
                                                             engine::DataApp::getInstance().username());
    presentViewController(office_, false);
}

// A row outside the list leaves the cell as it was dequeued instead of reading past the end: with
// 3 documents, rows 0 to 2 are filled and row 3 is not.
ui::TableViewCellPtr DocumentFileManagerViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                              const ui::IndexPath& ip) {
    auto cell = std::static_pointer_cast<MofileCell>(table.dequeueReusableCell(kCellIdentifier, ip));
    if (ip.row >= 0 && size_t(ip.row) < filelist_.size())
        cell->show(groupDocumentRow(filelist_[size_t(ip.row)]));
    return cell;
}

void DocumentFileManagerViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                                const ui::IndexPath& ip) {
    // Done before the range check, so a tap on a row that no longer has a document still loses its
    // highlight.
    table.deselectRowAtIndexPath(ip, false);
    if (ip.row < 0 || size_t(ip.row) >= filelist_.size()) return;
    const GroupDocument& document = filelist_[size_t(ip.row)];
    viewer_ = std::make_shared<DocumentEditorForGroupViewController>();
    // Both addresses go in before the viewer is presented, because it loads ViewUrl as soon as it
    // appears. They are copied, so a reply that replaces filelist_ later does not disturb an open
    // viewer.
    viewer_->ViewUrl = document.viewURL;
    viewer_->EditUrl = document.editURL;
    presentViewController(viewer_, false);
}

} // namespace zavrel::sharing
