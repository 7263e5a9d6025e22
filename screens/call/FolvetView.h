// Pages of a document one at a time (or two facing pages), turned with a curl under the finger. The
// data source renders the pages and names the party and meeting that every page turn the user
// completes is sent to (a "GP" presentation message), so that a meeting's viewers stay in step.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "screens/call/FolvetCache.h"
#include "screens/call/PresentationModel.h"

namespace zavrel::foundation {
class Timer;
}

namespace zavrel::call {

class FolvetView;

class FolvetViewDataSource : public virtual ui::Object {
public:
    virtual unsigned numberOfPagesInFolvetView(FolvetView& view) = 0;
    // Any thread (the cache renders ahead on its worker): touch only the document.
    virtual ui::Image renderPageAtIndex(unsigned index, ui::Size size) = 0;
    virtual std::string getRemoteParty() = 0;
    virtual std::string getRemotePartyUri() = 0;
    virtual std::string getMeetingId() = 0;
    // Sends a presentation body as a SIP MESSAGE; false when it could not go.
    virtual bool sendPresentationMessage(const std::string& uri, const std::string& body,
                                         const std::string& contentType) = 0;
};

class FolvetViewDelegate : public virtual ui::Object {
public:
    virtual void folvetViewWillTurnToPageAtIndex(FolvetView&, unsigned) {}
    virtual void folvetViewDidTurnToPageAtIndex(FolvetView&, unsigned) {}
};

class FolvetView : public ui::View {
public:
    // The time a turn takes once the finger has let go.
    static constexpr double kTurnSeconds = 0.25;

    explicit FolvetView(const ui::Rect& frame);
    ~FolvetView() override;

    void setDataSource(FolvetViewDataSource* dataSource);
    void setDelegate(FolvetViewDelegate* delegate) { delegate_ = delegate; }
    void reloadData();

    int mode() const { return paging_.mode; }
    void setMode(int mode);
    unsigned numberOfPages() const { return paging_.numberOfPages; }
    unsigned numberOfVisiblePages() const { return paging_.numberOfVisiblePages(); }
    unsigned currentPageIndex() const { return paging_.currentPageIndex; }
    // Places the pages there at once and reports nothing (a remote turn is never echoed).
    void setCurrentPageIndex(unsigned index);
    bool hasPrevPage() const { return paging_.hasPrevPage(); }
    bool hasNextPage() const { return paging_.hasNextPage(); }
    double leafEdge() const { return leafEdge_; }
    // Inside View::animate the leaf moves there over the animation's time.
    void setLeafEdge(double edge);
    bool backgroundRendering() const { return backgroundRendering_; }
    void setBackgroundRendering(bool on) { backgroundRendering_ = on; }
    bool isInteractionLocked() const { return interactionLocked_; }
    FolvetCache& cache() { return *cache_; }
    ui::Size pageSize() const { return pageSize_; }
    // The status of the last page-turn message: 1 sent, 8 failed, 0 none yet.
    int lastTurnMessageStatus() const { return lastTurnStatus_; }

    void layoutSubviews() override;
    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    void touchesMoved(const std::vector<ui::Touch>& touches) override;
    void touchesEnded(const std::vector<ui::Touch>& touches) override;
    void touchesCancelled(const std::vector<ui::Touch>& touches) override;

private:
    void setUpLayers();
    void placeImages();
    void afterIndexChange();
    void turn(bool forward);
    void didTurnToPageAtIndex(unsigned index);
    ui::Rect pageRect() const;

    FolvetViewDataSource* dataSource() const { return dataSource_.get(); }
    ui::Weak<FolvetViewDataSource> dataSource_;
    ui::Weak<FolvetViewDelegate> delegate_;
    std::unique_ptr<FolvetCache> cache_;
    FolvetPaging paging_;
    double leafEdge_ = 1;
    bool backgroundRendering_ = false;
    ui::Size pageSize_;
    ui::Rect nextPageRect_, prevPageRect_;
    ui::Point touchBeganPoint_;
    bool touchIsActive_ = false, interactionLocked_ = false;
    bool touchDown_ = false; // a touch began while unlocked, in any zone
    int lastTurnStatus_ = 0;
    std::shared_ptr<foundation::Timer> turnTimer_;

    std::shared_ptr<ui::View> leftPage_, leftPageOverlay_, bottomPage_, bottomPageShadow_, topPage_,
        topPageOverlay_, topPageShadow_, topPageReverse_, topPageReverseOverlay_, topPageReverseShading_;
    std::shared_ptr<ui::ImageView> leftImage_, bottomImage_, topImage_, topPageReverseImage_;
};

} // namespace zavrel::call
