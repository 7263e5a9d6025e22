// Video tests: the synthetic camera and the proxy plugins, over the UI tests' phone-sized root view.
#pragma once

#include "engine/media/NgnProxyPluginMgr.h"
#include "platform/av/Camera.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/platform/ui/ui_fixture.h"

namespace mediatest {

using uitest::waitFor;

class VideoTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        zavrel::av::CameraConfiguration::setCurrent({zavrel::av::CameraKind::Synthetic});
        zavrel::engine::NgnProxyPluginMgr::initialize();
    }
    void TearDown() override {
        UiTest::TearDown();
        EXPECT_TRUE(zavrel::engine::NgnProxyPluginMgr::getAllPlugins().empty())
            << "a plugin outlived its test";
        zavrel::av::CameraConfiguration::setCurrent(zavrel::av::CameraConfiguration::fromEnvironment());
    }
};

} // namespace mediatest
