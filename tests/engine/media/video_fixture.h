// Video tests: the synthetic camera, the proxy plugins registered, views on the offscreen platform.
#pragma once

#include <QApplication>
#include <functional>
#include <gtest/gtest.h>

#include "engine/media/NgnProxyPluginMgr.h"
#include "platform/av/Camera.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "platform/ui/testing/UiTesting.h"

namespace mediatest {

// Runs events until done() holds or the time is up; what done() says at the end.
inline bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    for (int i = 0; i < ms / 10 && !done(); ++i)
        ui::testing::wait(10);
    return done();
}

class VideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        zavrel::av::CameraConfiguration::setCurrent({zavrel::av::CameraKind::Synthetic});
        zavrel::engine::NgnProxyPluginMgr::initialize();
        root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
        root->setBackgroundColor(ui::Color::white());
        ui::testing::ensureShown(*root);
    }
    void TearDown() override {
        root.reset();
        QApplication::processEvents();
        EXPECT_TRUE(zavrel::engine::NgnProxyPluginMgr::getAllPlugins().empty())
            << "a plugin outlived its test";
        zavrel::av::CameraConfiguration::setCurrent(zavrel::av::CameraConfiguration::fromEnvironment());
    }
    template <class T> std::shared_ptr<T> add(const ui::Rect& frame) {
        auto v = std::make_shared<T>();
        v->setFrame(frame);
        root->addSubview(v);
        return v;
    }
    std::shared_ptr<ui::View> root;
};

} // namespace mediatest
