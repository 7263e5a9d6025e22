// The page view: the one view on which the page shown is drawn, its background picture below and the
// canvas (the main pad) above. It hands the screen's drawing requests down to the canvas and the
// canvas's reports up to the screen, and loads the page's background: the page's own image file, or
// the picture its download item names. Main thread; a download runs on a thread of its own and its
// result comes back to the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "whiteboard/canvas/DrawingDelegate.h"
#include "whiteboard/canvas/DrawingPad.h"
#include "whiteboard/pages/NSPageObj.h"

namespace zavrel::whiteboard {

class UIFGView : public ui::View, public DrawingDelegate {
public:
    explicit UIFGView(const ui::Rect& frame = ui::Rect(0, 0, 900, 750), WbFetch fetch = wbHttpFetch());
    ~UIFGView() override;

    DrawingPad& mainPad() { return *mainPad_; }
    // The screen, not owned; it clears it before it goes.
    void setDrawwingDelegate(DrawingDelegate* d) { drawwingDelegate_ = d; }
    DrawingDelegate* drawwingDelegate() const { return drawwingDelegate_; }

    // The background picture of the page shown, by download; none for a page without one.
    void setDownloadItem(std::optional<DownloadQueue> item) { downloadItem_ = std::move(item); }
    const std::optional<DownloadQueue>& downloadItem() const { return downloadItem_; }
    bool isNeedDownload() const { return isNeedDownload_; }
    void setIsNeedDownload(bool v) { isNeedDownload_ = v; }
    bool dowloading() const { return dowloading_; }

    // The page shown: its document id and index (from 0), which name its own image file.
    void setCurrentDocId(const std::string& id) { currentDocId_ = id; }
    void setCurrentPageId(int page) { currentPage_ = page; }
    const std::string& currentDocId() const { return currentDocId_; }
    int currentPage() const { return currentPage_; }

    // The canvas's objects and indexes of the page shown.
    void setTrackPath(std::vector<CanvasObject> objects) {
        mainPad_->model().setTrackPath(std::move(objects));
    }
    std::vector<CanvasObject> getTrackPath() const { return mainPad_->model().objects(); }
    std::vector<CanvasObject> takeTrackPath() { return mainPad_->model().takeTrackPath(); }
    void setDrawIndex(int i) { mainPad_->model().setDrawIndex(i); }
    int getDrawIndex() const { return mainPad_->model().getDrawIndex(); }
    void setStartIndex(int i) { mainPad_->model().setStartIndex(i); }
    int getStartIndex() const { return mainPad_->model().getStartIndex(); }
    int getTrackCount() const { return mainPad_->model().getTrackCount(); }
    int getPaintMode() const { return mainPad_->mPaintMode(); }
    void setIsEditImageMode(bool on) { mainPad_->setEditImageMode(on); }
    void setLineWidthPartyy(float w) { mainPad_->model().setLineWidthParty(w); }

    // Loads the background: nothing when one is held and none is due; the download item's picture
    // when there is one; else the page's own image file.
    void downloadImage();
    void setBGImage(const ui::Image& image, const ui::Rect& rect);
    void releaseBGImage();
    const ui::Image& bgImage() const { return bgImage_; }
    // Drops the background, loads it again and redraws the page and its canvas.
    void redrawAll();
    void setNeedsDisplayInDispatch();

    // DrawingDelegate: the canvas's reports, passed up.
    void synDrawLine(const Values& v, const WbColor& c, float w, int s) override;
    void synDrawRect(const Values& v, const WbColor& c, float w, int s, int f) override;
    void synDrawCircle(const Values& v, const WbColor& c, float w, int s, int f) override;
    void synDrawEllipse(const Values& v, const WbColor& c, float w, int s, int f) override;
    void synBrush(const Values& v, const WbColor& c, float w, int s) override;
    void synERASE(const Values& v) override;
    void synUndoControl() override;
    void synRedoControl() override;
    void updateUndoUI(int count, int atIndex) override;
    void wb_edit(int index) override;
    void synEditProperties(const WbColor& c, float w, int index) override;
    void synMoving(int index, float x, float y) override;
    void synMarker(const Values& v) override;
    void textInput() override;
    void endImageEdit() override;
    // Reports about the background itself only redraw.
    void movingBacground(int, int) override { setNeedsDisplay(); }
    void redoBackground() override { setNeedsDisplay(); }

protected:
    void drawRect(ui::GraphicsContext& g, const ui::Rect& rect) override;

private:
    void loadOwnImage();
    void downloadItemImage(const DownloadQueue& item);
    void placeDownloaded(const DownloadQueue& item, const ui::Image& image, bool downloaded);
    bool showsPage(const DownloadQueue& item) const;

    std::shared_ptr<DrawingPad> mainPad_;
    DrawingDelegate* drawwingDelegate_ = nullptr;
    WbFetch fetch_;
    ui::Image bgImage_;
    std::optional<DownloadQueue> downloadItem_;
    std::optional<DownloadQueue> waitingItem_; // asked for while another download ran
    bool dowloading_ = false;
    bool isNeedDownload_ = false;
    std::string currentDocId_;
    int currentPage_ = 0;
    std::thread download_;
    // Page images decoded lately, the latest first: turning back to a page shows its image without
    // decoding the file again while the file stays as it was read.
    struct DecodedPageImage {
        std::string path;
        uintmax_t bytes = 0;
        int64_t written = 0; // the file's modification time when read
        ui::Image image;
    };
    static constexpr size_t kDecodedPageImages = 3;
    std::vector<DecodedPageImage> decoded_;
};

} // namespace zavrel::whiteboard
