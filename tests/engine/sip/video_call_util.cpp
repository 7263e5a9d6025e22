/*
 * Sets up what a video call test needs before it dials: a synthetic camera made current before the
 * plugins are initialized, media settings stored before they are recomputed, and a shown window.
 */
#include "tests/engine/sip/video_call_util.h"

#include "engine/media/NgnProxyPluginMgr.h"
#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "platform/av/Camera.h"
#include "platform/ui/testing/UiTesting.h"

namespace sip_test {

void useSyntheticVideo() {
    ui::setTestMode(true);
    zavrel::av::CameraConfiguration camera;
    camera.kind = zavrel::av::CameraKind::Synthetic;
    zavrel::av::CameraConfiguration::setCurrent(camera);
    zavrel::engine::NgnProxyPluginMgr::initialize();
    auto config = zavrel::engine::NgnEngine::getInstance()->getConfigurationService();
    config->setIntWithKey("WLAN_MEDIA_VIDEO_SIZE", 3);
    config->setIntWithKey("WLAN_MEDIA_VIDEO_BANDWIDTH", 1024);
    config->setIntWithKey("MEDIA_PREFERRED_VIDEO_SIZE", 5);
    config->computeMedia();
}

// The preview starts at y 480, where the remote picture ends, and its 120 points fill the root's
// height of 600.
CallViews::CallViews()
    : root(std::make_shared<ui::View>(ui::Rect(0, 0, 640, 600))),
      remote(std::make_shared<ui::VideoView>(ui::Rect(0, 0, 640, 480))),
      local(std::make_shared<ui::View>(ui::Rect(0, 480, 160, 120))) {
    root->addSubview(remote);
    root->addSubview(local);
    ui::testing::ensureShown(*root);
}

} // namespace sip_test
