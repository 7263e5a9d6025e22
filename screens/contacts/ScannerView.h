// The contacts tab's own QR scanner on screen: the camera's picture over the whole list, a frame to
// hold the code in, a line that sweeps the frame and a hint. The reader's last picture is shown at
// each tick of the line.
#pragma once

#include <memory>

#include "platform/ui/CameraPreview.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace zavrel::qr {
class QrCameraReader;
}

namespace zavrel::contacts {

// The sweeping line: `num` counts its steps; moving down it is at 2 x num + 20, moving up at 2 x num;
// it turns at 2 x num = 260 and at 0.
struct ScanLine {
    int num = 0;
    bool up = false;
    double y = 0; // in the frame
};
ScanLine nextScanLine(ScanLine line);

class ScannerView : public ui::View {
public:
    static constexpr double kTickSeconds = 0.05;
    explicit ScannerView(const ui::Rect& frame);
    // One tick: the line moves and the reader's last picture is shown.
    void tick(const qr::QrCameraReader* reader);

    ui::CameraPreview* preview() const { return preview_.get(); }
    ui::View* scanFrame() const { return frame_.get(); }
    ui::View* line() const { return line_.get(); }
    ui::Label* hint() const { return hint_.get(); }
    const ScanLine& lineState() const { return state_; }

private:
    std::shared_ptr<ui::CameraPreview> preview_;
    std::shared_ptr<ui::View> frame_, line_;
    std::shared_ptr<ui::Label> hint_;
    ScanLine state_;
};

} // namespace zavrel::contacts
