// The video page with the engine signed in at kamailio: the registrar's answer names the account
// (X-ID), the login screen takes it as the signed-in user on the registration, and the video tapped
// on the upload page reaches the video server fake with that user in every part, at the address and
// with the position the settings hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "engine/services/DataApp.h"
#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnSipService.h"
#include "platform/ui/Kit.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/sharing/PageController.h"
#include "tests/fixtures/video_server.h"
#include "tests/screens/sharing/signed_in_engine.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel::sharing;
using zavrel::engine::NgnEngine;
using zavrel::engine::NgnFileUtils;
namespace ut = ui::testing;

namespace {

std::string documents(const std::string& relative) {
    return NgnFileUtils::generateFilePathFromFileOrDirectory(relative);
}

class VideoPageSignedIn : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        zavrel::test::removeTree(documents("app"));
        zavrel::test::removeTree(documents("uploaded"));
        ASSERT_TRUE(NgnFileUtils::createDirectoryAndSubDirectory("app/video/"));
    }
    void TearDown() override {
        config()->setStringWithKey(PageController::kServerAddressKey, "videos.example.com/tolvane");
        config()->setStringWithKey(PageController::kPositionKey, "");
        if (window_) window_->setRootViewController(nullptr);
        nav_.reset();
        page_.reset();
        window_.reset();
        QApplication::processEvents();
    }

    static std::shared_ptr<zavrel::engine::NgnConfigurationService> config() {
        return NgnEngine::getInstance()->getConfigurationService();
    }
    void show() {
        window_ = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        page_ = std::make_shared<PageController>();
        nav_ = std::make_shared<ui::NavigationController>(page_);
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        ut::ensureShown(*window_);
    }
    void recordOne() {
        ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=s=160x120:r=10 "
                               "-t 3 -c:v libx264 -pix_fmt yuv420p " +
                               documents("app/video/12-11-2026-83015.mov") + " 2>&1")
                                  .c_str()),
                  0);
    }
    // Page 2: the one video tapped goes up; the part the server got.
    zavrel::test::FakeVideoServer::Part uploadTheVideo(zavrel::test::FakeVideoServer& server) {
        page_->changePage(2);
        ut::wait(100);
        page_->uploadList().setStartDelay(0.05);
        EXPECT_EQ(page_->uploadTableView()->numberOfRowsInSection(0), 1);
        page_->didSelectRowAtIndexPath(*page_->uploadTableView(), ui::IndexPath::forRow(0, 0));
        EXPECT_TRUE(zavrel::test::waitUntil(
            [] { return NgnFileUtils::isFileExist(documents("uploaded/12-11-2026-83015.mov")); }, 30000));
        EXPECT_EQ(server.partCount(), 1u);
        return server.partCount() == 1 ? server.parts()[0] : zavrel::test::FakeVideoServer::Part{};
    }

    sharing_test::SignedInEngine engine_{"04711"};
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::NavigationController> nav_;
    std::shared_ptr<PageController> page_;
};

} // namespace

TEST_F(VideoPageSignedIn, TheUploadCarriesTheSignedInUserAndTheTypedAddress) {
    // The login screen is up while the engine registers; the registration's success signs the user in.
    ASSERT_TRUE(engine_.signIn());
    EXPECT_EQ(zavrel::engine::DataApp::getInstance().username(), "04711");
    // The shipped default settings, as the application loads them at launch.
    ASSERT_TRUE(config()->loadDefaultSettingsList(
        zavrel::engine::NgnConfigurationService::defaultSettingsListPath()));
    recordOne();
    zavrel::test::FakeVideoServer server;
    ASSERT_TRUE(server.ok());
    show();
    // Page 0: the box, then the address typed over the configured one as a person types it.
    page_->changePage(0);
    ut::wait(100);
    ut::tap(*page_->serverCheckBox());
    ASSERT_FALSE(page_->serverField()->isHidden());
    EXPECT_EQ(page_->serverField()->text(), "videos.example.com/tolvane");
    ut::tap(*page_->serverField());
    ut::pressKey(*page_->serverField(), Qt::Key_End);
    for (size_t i = 0; i < std::string("videos.example.com/tolvane").size(); ++i)
        ut::pressKey(*page_->serverField(), Qt::Key_Backspace);
    ut::typeText(*page_->serverField(), server.address());
    ut::pressReturn(*page_->serverField());
    EXPECT_EQ(page_->uploadList().serverAddress(), "http://" + server.address());
    const auto part = uploadTheVideo(server);
    EXPECT_TRUE(part.valid) << part.problem;
    EXPECT_EQ(part.field("user_id"), "04711");
    // No position configured: the location services know none.
    EXPECT_EQ(part.field("gps_longitude"), "0.000000");
    EXPECT_EQ(part.field("gps_latitude"), "0.000000");

    // The typed address is kept: the page opened again shows it and uploads there.
    window_->setRootViewController(nullptr);
    show();
    EXPECT_EQ(page_->serverField()->text(), server.address());
    EXPECT_EQ(page_->uploadList().serverAddress(), "http://" + server.address());
}

// A deployment's address and the configured position: nothing typed, the upload goes there and
// carries the position.
TEST_F(VideoPageSignedIn, TheUploadGoesToTheConfiguredServerWithTheConfiguredPosition) {
    ASSERT_TRUE(engine_.signIn());
    recordOne();
    zavrel::test::FakeVideoServer server;
    ASSERT_TRUE(server.ok());
    config()->setStringWithKey(PageController::kServerAddressKey, server.address());
    config()->setStringWithKey(PageController::kPositionKey, "48.856613,2.352222");
    show();
    EXPECT_EQ(page_->serverField()->text(), server.address());
    EXPECT_EQ(page_->uploadList().serverAddress(), "http://" + server.address());
    const auto part = uploadTheVideo(server);
    EXPECT_TRUE(part.valid) << part.problem;
    EXPECT_EQ(part.field("gps_longitude"), "2.352222");
    EXPECT_EQ(part.field("gps_latitude"), "48.856613");
}
