// Camera look-up by position and the call screen's local preview.
#include "engine/media/NgnCamera.h"
#include "platform/ui/CameraPreview.h"
#include "tests/engine/media/video_fixture.h"

using namespace zavrel::engine;
using mediatest::waitFor;
using zavrel::av::CameraConfiguration;
using zavrel::av::CameraKind;
using zavrel::av::CameraPosition;

namespace {

// Each row selects a camera kind through the static configuration, then looks up both positions.
// The flags say whether a camera must be found, and the ids are compared only when one was, since
// an empty optional must not be dereferenced.
TEST(NgnCameraLookup, FrontBackAndNone) {
    struct Case {
        CameraKind kind;
        bool hasFront, hasBack;
        const char* front;
        const char* back;
    } cases[] = {
        {CameraKind::Synthetic, true, true, "synthetic:front", "synthetic:back"},
        {CameraKind::None, false, false, "", ""},
    };
    for (const auto& c : cases) {
        CameraConfiguration::setCurrent({c.kind});
        const auto front = NgnCamera::frontFacingCamera();
        const auto back = NgnCamera::backCamera();
        ASSERT_EQ(front.has_value(), c.hasFront);
        ASSERT_EQ(back.has_value(), c.hasBack);
        if (front) {
            EXPECT_EQ(front->uniqueId, c.front);
        }
        if (back) {
            EXPECT_EQ(back->uniqueId, c.back);
        }
    }
    // The configuration outlives the test, so the environment's choice is put back for the tests
    // that follow.
    CameraConfiguration::setCurrent(CameraConfiguration::fromEnvironment());
}

TEST(NgnCameraLookup, RealDevicesWhenPresent) {
    CameraConfiguration::setCurrent({CameraKind::V4l2});
    // The device list and both look-ups are taken while V4L2 is selected. The configuration is
    // restored before the first check, because the skip and a failed ASSERT both return early.
    const auto devices = zavrel::av::v4l2CameraDevices();
    const auto front = NgnCamera::frontFacingCamera();
    const auto back = NgnCamera::backCamera();
    CameraConfiguration::setCurrent(CameraConfiguration::fromEnvironment());
    // The skip returns from the test, so devices[0] below is reached only with at least one
    // device.
    if (devices.empty()) {
        EXPECT_FALSE(front.has_value());
        GTEST_SKIP() << "no V4L2 camera on this machine";
    }
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(*front, devices[0]);
    // With one camera only, the back camera is the system's default: the same one.
    ASSERT_TRUE(back.has_value());
    // With three devices the back camera is still devices[1]; with one, front and back are both
    // devices[0].
    EXPECT_EQ(*back, devices.size() > 1 ? devices[1] : devices[0]);
}

class NgnCameraPreviewTest : public mediatest::VideoTest {
protected:
    // The preview is held through static calls, not by the fixture, so it is detached before the
    // base class tears down.
    void TearDown() override {
        NgnCamera::setPreview(nullptr);
        VideoTest::TearDown();
    }
    // Searches direct subviews only and returns the first preview, so it cannot reveal a second
    // one; null means none.
    static std::shared_ptr<ui::CameraPreview> previewIn(const ui::View& view) {
        for (const auto& sub : view.subviews())
            if (auto p = std::dynamic_pointer_cast<ui::CameraPreview>(sub)) return p;
        return nullptr;
    }
};

TEST_F(NgnCameraPreviewTest, ShowsTheFrontCameraAndMovesBetweenViews) {
    EXPECT_TRUE(NgnCamera::setPreview(nullptr)) << "nothing shown yet: nothing to do";
    auto first = add<ui::View>(ui::Rect(0, 0, 90, 120));
    ASSERT_TRUE(NgnCamera::setPreview(first));
    auto shown = previewIn(*first);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(waitFor([&] { return shown->framesShown() >= 2; }));
    EXPECT_EQ(shown->frameSize().width, 352) << "the preview's own capture of the front camera";
    EXPECT_TRUE(shown->isMirrored());
    // The same view again: no second preview.
    ASSERT_TRUE(NgnCamera::setPreview(first));
    // Counted rather than searched, because previewIn would stop at the first preview and miss a
    // duplicate.
    EXPECT_EQ(first->subviews().size(), 1u);
    // Another view: the preview leaves the first.
    auto second = add<ui::View>(ui::Rect(100, 0, 90, 120));
    ASSERT_TRUE(NgnCamera::setPreview(second));
    EXPECT_EQ(previewIn(*first), nullptr);
    ASSERT_NE(previewIn(*second), nullptr);
    EXPECT_EQ(NgnCamera::previewView(), second);
    // Looked up again in the second view, since shown was taken from the first.
    ASSERT_TRUE(waitFor([&] { return previewIn(*second)->framesShown() >= 1; }));
    EXPECT_TRUE(NgnCamera::setPreview(nullptr));
    EXPECT_EQ(previewIn(*second), nullptr);
    EXPECT_EQ(NgnCamera::previewView(), nullptr);
}

TEST_F(NgnCameraPreviewTest, WithoutACameraThePreviewFails) {
    CameraConfiguration::setCurrent({CameraKind::None});
    auto view = add<ui::View>(ui::Rect(0, 0, 90, 120));
    // A failed call must leave nothing behind: no subview added and no view remembered as the
    // preview's.
    EXPECT_FALSE(NgnCamera::setPreview(view));
    EXPECT_EQ(previewIn(*view), nullptr);
    EXPECT_EQ(NgnCamera::previewView(), nullptr);
}

} // namespace
