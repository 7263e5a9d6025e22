// What the video call tests share: the synthetic camera set up for a call, and a shown window with the
// remote pictures above the local preview.
#pragma once

#include <memory>

#include "platform/ui/Ui.h"
#include "platform/ui/VideoView.h"

namespace sip_test {

// The synthetic camera, the video plugins, 640 x 480 at 1 Mbit/s on the (wired) network.
void useSyntheticVideo();

// A window with the remote pictures (640 x 480 points) above the local preview.
struct CallViews {
    std::shared_ptr<ui::View> root;
    std::shared_ptr<ui::VideoView> remote;
    std::shared_ptr<ui::View> local;
    CallViews();
};

} // namespace sip_test
