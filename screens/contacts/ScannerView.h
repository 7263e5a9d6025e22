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
// The add-by-id screen's line: 10 + 2 x num after each step of 5, turning at num 130 and at 0.
ScanLine nextAddUserScanLine(ScanLine line);

class ScannerView : public ui::View {
public:
    static constexpr double kTickSeconds = 0.05;        // the contacts tab's line
    static constexpr double kAddUserTickSeconds = 0.01; // the add-by-id screen's
    using Step = ScanLine (*)(ScanLine);
    explicit ScannerView(const ui::Rect& frame, Step step = nextScanLine);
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
    Step step_;
};

} // namespace zavrel::contacts
