// The presentation viewer: a PDF shown page by page in the page-curl view, kept in step with the
// other viewers of a meeting. An incoming "DL" presentation message binds it to a document and a
// meeting; the user's page turns go out as "GP" messages, and the meeting's "GP" messages turn it.
// The document is fetched off the main thread into the media folder before it opens.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"
#include "screens/call/FolvetView.h"

namespace graphics {
class PdfDocument;
}

namespace zavrel::call {

// A chat history event carrying a presentation body.
struct PresentationEvent {
    long long id = 0;
    std::string remoteParty;
    std::string body;
    std::string contentType = "application/presentation+xml";
    int status = 2; // 2 incoming
};

// What the viewer needs of the engine.
class PresentationHost {
public:
    virtual ~PresentationHost() = default;
    static PresentationHost* shared();
    static void setShared(std::shared_ptr<PresentationHost> host);

    virtual bool sendPresentationMessage(const std::string& uri, const std::string& body,
                                         const std::string& contentType) = 0;
    // The stored history event with that id, when it is a presentation message.
    virtual std::optional<PresentationEvent> presentationEventWithId(long long id) = 0;
    virtual std::string makeValidSipUri(const std::string& party) = 0;
};

class FolvetViewController : public ui::ViewController,
                             public FolvetViewDataSource,
                             public FolvetViewDelegate {
public:
    FolvetViewController();
    ~FolvetViewController() override;

    FolvetView& folvetView() const { return *folvetView_; }
    void setRemoteParty(const std::string& party);
    // Landscape shows facing pages, portrait single ones.
    void willRotateToOrientation(bool landscape);
    // A page named by the presenter; false (and no turn) past the document's last page.
    bool gotoPageByRemote(unsigned index);

    std::string getRemoteParty() override { return remoteParty_; }
    std::string getRemotePartyUri() override { return remotePartyUri_; }
    std::string getMeetingId() override { return meetingId_; }
    void setMeetingId(const std::string& id) { meetingId_ = id; }
    unsigned numberOfPagesInFolvetView(FolvetView&) override { return 0; }
    ui::Image renderPageAtIndex(unsigned, ui::Size) override { return {}; }
    bool sendPresentationMessage(const std::string& uri, const std::string& body,
                                 const std::string& contentType) override;

    void loadView() override;
    void viewDidLoad() override;

protected:
    std::shared_ptr<FolvetView> folvetView_;
    // Whether a message of `party` comes from the presenter the document came from: only the presenter
    // turns the pages.
    bool fromPresenter(const std::string& party) const;
    std::string remoteParty_, remotePartyUri_, meetingId_;
};

class PDFExampleViewController : public FolvetViewController {
public:
    // Largest document fetched, in bytes.
    static constexpr int64_t kMaxDocumentBytes = 64ll * 1024 * 1024;
    // The folder presented documents are kept in (the documents folder's "Quillstream/root/media/").
    static std::string mediaFolder();

    // initWithEvent: binds the viewer to the "DL" event's document and meeting, then fetches it.
    static std::shared_ptr<PDFExampleViewController> initWithEvent(const PresentationEvent& event);
    ~PDFExampleViewController() override;

    // Applies a presentation body: "DL" rebinds the party, document URL and meeting; an incoming
    // "GP" of this meeting turns the page.
    void setEvent(const PresentationEvent& event);
    void onHistoryEvent(long long eventId, int mediaType);
    void displayPageNumber(unsigned n);

    const std::string& mediaUrl() const { return mediaUrl_; }
    const std::string& localMediaUrl() const { return localMediaUrl_; }
    bool isLoading() const { return loading_; }
    // Why the document did not open (empty while loading or once open).
    const std::string& loadError() const { return loadError_; }
    bool hasDocument() const { return pdf_ != nullptr; }

    unsigned numberOfPagesInFolvetView(FolvetView&) override;
    ui::Image renderPageAtIndex(unsigned index, ui::Size size) override;
    void folvetViewDidTurnToPageAtIndex(FolvetView&, unsigned index) override;

    void viewDidLoad() override;

    PDFExampleViewController() = default;

private:
    void load();
    void opened(std::shared_ptr<graphics::PdfDocument> pdf, std::string error);

    std::shared_ptr<graphics::PdfDocument> pdf_;
    unsigned addpage_ = 0;
    std::string mediaUrl_, localMediaUrl_, loadError_;
    bool loading_ = false;
};

} // namespace zavrel::call
