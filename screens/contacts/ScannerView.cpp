/*
 * Draws a scanner overlay whose sweep line is moved by a step function chosen at construction.
 * Each tick advances the line's state, places the line from it, and then copies the reader's
 * latest grey picture into a frame for the preview. The step functions take and return the state
 * by value, so they can run without a view.
 */
#include "screens/contacts/ScannerView.h"

#include <vector>

#include "platform/qr/QrCode.h"
#include "platform/ui/Font.h"
#include "platform/ui/Ui.h"

namespace zavrel::contacts {

ScanLine nextScanLine(ScanLine line) {
    if (!line.up) {
        // The position is taken before the step, so num 0 gives y 20 and num 125 gives 270; that
        // step reaches 130 and turns the line. Going up, y runs from 260 to 10.
        line.y = 2.0 * line.num + 20;
        line.num += 5;
        if (2 * line.num >= 260) line.up = true;
    } else {
        line.y = 2.0 * line.num;
        line.num -= 5;
        if (line.num <= 0) {
            line.num = 0;
            line.up = false;
        }
    }
    return line;
}

ScanLine nextAddUserScanLine(ScanLine line) {
    // Here the step comes first, so y is 20 after the first call, 270 at the lower turn and 10 at
    // the upper one.
    line.num += line.up ? -5 : 5;
    if (line.num >= 130) {
        line.num = 130;
        line.up = true;
    } else if (line.num <= 0) {
        line.num = 0;
        line.up = false;
    }
    line.y = 10.0 + 2.0 * line.num;
    return line;
}

ScannerView::ScannerView(const ui::Rect& frame, Step step) : ui::View(frame), step_(step) {
    setBackgroundColor(ui::Color::black());
    preview_ = std::make_shared<ui::CameraPreview>(bounds());
    addSubview(preview_);
    frame_ = std::make_shared<ui::View>(ui::Rect(20, 0, 280, 280));
    frame_->setBorderWidth(2);
    frame_->setBorderColor(ui::Color::white().withAlpha(0.8));
    frame_->setCornerRadius(8);
    addSubview(frame_);
    line_ = std::make_shared<ui::View>(ui::Rect(30, 0, 220, 2));
    line_->setBackgroundColor(ui::Color::rgb(76, 217, 100));
    // A child of the frame, so the y of ScanLine needs no offset.
    frame_->addSubview(line_);
    hint_ = std::make_shared<ui::Label>(ui::Rect(20, 280, 280, 40));
    hint_->setText(ui::localized("Align the QR Code within the frame to scan!"));
    hint_->setTextColor(ui::Color::white());
    hint_->setTextAlignment(ui::TextAlignment::Center);
    hint_->setNumberOfLines(2);
    hint_->setLineBreakMode(ui::LineBreakMode::WordWrap);
    hint_->setBackgroundColor(ui::Color::black().withAlpha(0.45)); // readable over any picture
    hint_->setCornerRadius(6);
    hint_->setFont(ui::Font::systemFont(15));
    addSubview(hint_);
}

void ScannerView::tick(const qr::QrCameraReader* reader) {
    state_ = step_(state_);
    line_->setFrame(ui::Rect(30, state_.y, 220, 2));
    // The line has already moved by now, so it sweeps even without a reader or a usable picture.
    if (!reader) return;
    const auto picture = reader->latestPicture();
    if (picture.width < 2 || picture.height < 2) return;
    // The reader keeps the grey picture it reads; shown with neutral colour.
    const int cw = (picture.width + 1) / 2, ch = (picture.height + 1) / 2;
    const std::vector<uint8_t> chroma(size_t(cw) * size_t(ch), 128);
    ui::PlanarFrame f;
    f.width = picture.width;
    f.height = picture.height;
    f.format = ui::PlanarFormat::I420;
    // The planes are bare pointers into picture and chroma, which both live until tick returns.
    f.planes[0] = picture.pixels.data();
    f.planes[1] = f.planes[2] = chroma.data();
    f.strides[0] = picture.width;
    f.strides[1] = f.strides[2] = cw;
    preview_->showFrame(f);
}

} // namespace zavrel::contacts
