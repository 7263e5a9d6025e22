// What the video call tests share: the synthetic camera set up for a call, and a shown window with the
// remote pictures above the local preview.
#pragma once

#include <memory>

#include "platform/ui/Ui.h"
#include "platform/ui/VideoView.h"

namespace sip_test {

// The synthetic camera, the video plugins, 640 x 480 at 1 Mbit/s on the (wired) network. The video size
// setting picks the camera's capture size; the size the codec negotiates and encodes is the preferred
// video size (VGA here), into which the camera's frames are scaled.
void useSyntheticVideo();

// A window with the remote pictures (640 x 480 points) above the local preview.
struct CallViews {
    std::shared_ptr<ui::View> root;
    std::shared_ptr<ui::VideoView> remote;
    std::shared_ptr<ui::View> local;
    CallViews();
};

} // namespace sip_test
