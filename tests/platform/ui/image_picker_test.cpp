extern "C" {
#include <libavutil/pixfmt.h>
}

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/av/Camera.h"
#include "platform/av/SyntheticCamera.h"
#include "platform/foundation/FileLocations.h"
#include "platform/ui/Alert.h"
#include "platform/ui/CameraPreview.h"
#include "platform/ui/Control.h"
#include "platform/ui/GraphicsPrivate.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/VideoFramePrivate.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace ui;
using uitest::UiTest;

namespace {

// Stands in for the file dialog: remembers the question and answers when the test says.
struct ScriptedChooser : ImageFileChooser {
    std::vector<std::string> titles;
    // Set while a question is open and empty otherwise, which is how the tests tell whether a file
    // was asked for.
    std::function<void(const std::string&)> pending;
    void chooseImageFile(const std::string& title, std::function<void(const std::string&)> done) override {
        titles.push_back(title);
        pending = std::move(done);
    }
    void answer(const std::string& path) {
        // The callback is taken out and the member emptied before the call, so a callback that
        // leads to a new question can store its own without it being wiped afterwards. A
        // moved-from std::function has no defined content, hence the explicit nullptr. With no
        // question open this does nothing, and an empty path means the dialog was cancelled.
        auto done = std::move(pending);
        pending = nullptr;
        if (done) done(path);
    }
};

// A screen with a "photo" button's work: present the picker, take the picture, dismiss the picker.
struct PhotoScreen : ViewController, ImagePickerControllerDelegate {
    std::vector<ImagePickerMediaInfo> picked;
    int cancels = 0;
    std::shared_ptr<ImagePickerController>
    choosePhoto(bool editing = false,
                ImagePickerControllerSourceType source = ImagePickerControllerSourceType::PhotoLibrary,
                ImagePickerControllerCameraDevice camera = ImagePickerControllerCameraDevice::Rear) {
        auto picker = std::make_shared<ImagePickerController>();
        // The picker is fully set up before it is presented, since presenting is what makes it ask
        // for a file or start on the camera.
        picker->setDelegate(this);
        picker->setAllowsEditing(editing);
        picker->setSourceType(source);
        picker->setCameraDevice(camera);
        presentViewController(picker, true);
        return picker;
    }
    void didFinishPickingMediaWithInfo(ImagePickerController&, const ImagePickerMediaInfo& info) override {
        // Keeps a copy, so the tests can look at the result after the picker has been dismissed.
        picked.push_back(info);
        dismissViewController(true);
    }
    void imagePickerControllerDidCancel(ImagePickerController&) override {
        ++cancels;
        dismissViewController(true);
    }
};

class ImagePickerTest : public UiTest {
protected:
    // The chooser and the camera configuration are shared settings, not part of one picker. The
    // chooser is therefore in place before a test can present anything, and the configuration
    // found at the start is kept for TearDown.
    void SetUp() override {
        UiTest::SetUp();
        clearAlertLog();
        chooser = std::make_shared<ScriptedChooser>();
        ImagePickerController::setFileChooser(chooser);
        screen = std::make_shared<PhotoScreen>();
        window = std::make_shared<Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        dir = zavrel::test::makeTempDir("pictures");
        cameras = zavrel::av::CameraConfiguration::current();
    }
    // Puts the shared settings back and closes alerts a failed test may have left open, so that
    // the next test starts without them. The window goes before the screen it shows, and the base
    // fixture comes last.
    void TearDown() override {
        zavrel::av::CameraConfiguration::setCurrent(cameras);
        for (auto& a : AlertView::visibleAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        ImagePickerController::setFileChooser(nullptr);
        window.reset();
        screen.reset();
        UiTest::TearDown();
    }
    // The suffix of the name decides the file format. A failed save is only recorded, because an
    // ASSERT cannot be used in a function that returns a value.
    std::string writePicture(const std::string& name, int w, int h) {
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(QColor(200, 30, 30));
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(img.save(QString::fromStdString(path)));
        return path;
    }
    // Changes only the kind; the other settings are those of a freshly made configuration, not
    // those of the one in use before.
    static void useCameras(zavrel::av::CameraKind kind) {
        zavrel::av::CameraConfiguration c;
        c.kind = kind;
        zavrel::av::CameraConfiguration::setCurrent(c);
    }
    std::shared_ptr<ScriptedChooser> chooser;
    std::shared_ptr<PhotoScreen> screen;
    std::shared_ptr<Window> window;
    std::string dir;
    zavrel::av::CameraConfiguration cameras;
};

// The luma of an RGB picture (BT.601, video range), as a camera would have encoded it.
std::vector<uint8_t> lumaOf(const QImage& rgb) {
    const QImage img = rgb.convertToFormat(QImage::Format_RGB32);
    // One byte per pixel with no padding, so the row stride is simply the width.
    std::vector<uint8_t> y(size_t(img.width()) * size_t(img.height()));
    for (int row = 0; row < img.height(); ++row)
        for (int col = 0; col < img.width(); ++col) {
            const QRgb p = img.pixel(col, row);
            // Black gives 16 and white gives 16 + 0.859 * 255, which rounds to 235, the two ends
            // of the video range.
            const double v = 16 + 0.257 * qRed(p) + 0.504 * qGreen(p) + 0.098 * qBlue(p);
            y[size_t(row) * size_t(img.width()) + size_t(col)] =
                uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
    return y;
}

TEST_F(ImagePickerTest, APictureChosenReachesTheDelegateUnedited) {
    const std::string path = writePicture("beach.png", 64, 48);
    for (bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "editing allowed" : "no editing");
        // Both rounds use the same screen, so the earlier result must go or the count of one below
        // would fail.
        screen->picked.clear();
        screen->choosePhoto(editing);
        ASSERT_NE(screen->presentedViewController(), nullptr);
        ASSERT_TRUE(chooser->pending) << "presenting the picker asks for a file";
        EXPECT_EQ(chooser->titles.back(), "Choose a Photo");
        chooser->answer(path);
        ASSERT_EQ(screen->picked.size(), 1u);
        const ImagePickerMediaInfo& info = screen->picked.front();
        EXPECT_EQ(info.mediaType, "public.image");
        EXPECT_EQ(info.originalImage.size(), (Size{64, 48}));
        // The edited image is there exactly when editing was allowed; the original is delivered in
        // both rounds.
        EXPECT_EQ(info.editedImage.isNull(), !editing);
        EXPECT_EQ(info.referenceURL, "file://" + path);
        EXPECT_EQ(screen->presentedViewController(), nullptr) << "the delegate dismissed it";
    }
}

// The library is the folder where the application's "Save" writes (the data folder's own here, as
// ZAVREL_HOME is set), not the folder the program was started in; the dialog fits the window.
TEST_F(ImagePickerTest, TheDesktopDialogOpensInThePicturesFolderWithinTheWindow) {
    const std::string pictures = zavrel::foundation::picturesDirectory();
    // Must stay an ASSERT ahead of the removal: it makes sure that the folder about to be deleted
    // is the one in the test's own home.
    ASSERT_EQ(pictures, zavrel::test::testHome() + "/Pictures");
    std::filesystem::remove_all(pictures);
    // Without a scripted chooser the picker opens the real file dialog. The folder was removed
    // first, so finding it later shows that opening the dialog made it.
    ImagePickerController::setFileChooser(nullptr);
    screen->choosePhoto();
    QFileDialog* dialog = nullptr;
    // The dialog appears through the event loop and the test has no handle to it, so it is looked
    // for among the application's top-level widgets until one is visible.
    ASSERT_TRUE(zavrel::test::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), pictures);
    EXPECT_TRUE(std::filesystem::is_directory(pictures)) << "made for the dialog";
    ASSERT_NE(dialog->parentWidget(), nullptr);
    EXPECT_LE(dialog->width(), dialog->parentWidget()->window()->width());
    EXPECT_LE(dialog->height(), dialog->parentWidget()->window()->height());
    // Rejecting is what the dialog's own cancel does; the events are then run so that the picker's
    // answer reaches the screen before the count is read.
    dialog->reject();
    QApplication::processEvents();
    EXPECT_EQ(screen->cancels, 1);
    ImagePickerController::setFileChooser(chooser);
}

TEST_F(ImagePickerTest, CancellingOrAFileThatIsNoPictureEndsInCancel) {
    screen->choosePhoto();
    // An empty path is a plain cancel: the delegate hears of it, but no alert is shown, since the
    // person chose this.
    chooser->answer({});
    EXPECT_EQ(screen->cancels, 1);
    EXPECT_TRUE(screen->picked.empty());
    EXPECT_TRUE(alertLog().empty());

    const std::string notes = dir + "/notes.png";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the picker reads it. The name ends in .png, so only the content can give it away.
    std::ofstream(notes) << "not a picture at all";
    screen->choosePhoto();
    chooser->answer(notes);
    EXPECT_EQ(screen->cancels, 2);
    EXPECT_TRUE(screen->picked.empty());
    ASSERT_EQ(alertLog().size(), 1u) << "the person is told why nothing came";
    EXPECT_EQ(alertLog().front().title, "Cannot Open Photo");
    EXPECT_TRUE(ut::answerAlert("OK"));
}

TEST_F(ImagePickerTest, TheCameraShowsItsPictureAndTheShutterGivesTheStillToTheDelegate) {
    useCameras(zavrel::av::CameraKind::Synthetic);
    ASSERT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::Camera));
    struct Case {
        ImagePickerControllerCameraDevice device;
        zavrel::av::CameraPosition position;
        bool mirrored;
    } cases[] = {{ImagePickerControllerCameraDevice::Rear, zavrel::av::CameraPosition::Back, false},
                 {ImagePickerControllerCameraDevice::Front, zavrel::av::CameraPosition::Front, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mirrored ? "front camera" : "back camera");
        EXPECT_TRUE(ImagePickerController::isCameraDeviceAvailable(c.device));
        screen->picked.clear();
        auto picker = screen->choosePhoto(false, ImagePickerControllerSourceType::Camera, c.device);
        EXPECT_FALSE(chooser->pending) << "no file dialog for the camera";
        CameraPreview* preview = picker->cameraPreview();
        // The first picture may already have arrived by now, so the waiting state is checked only
        // while the preview has shown none.
        ASSERT_TRUE(preview && picker->shutterButton());
        // Until the camera's first picture the shutter is off: a press would take nothing.
        if (preview->framesShown() == 0) {
            EXPECT_FALSE(picker->shutterButton()->isEnabled());
            EXPECT_TRUE(picker->isWaitingForCamera());
        }
        // The live picture moves on: several pictures reach the preview.
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return preview->framesShown() >= 3; }, 10000));
        EXPECT_TRUE(picker->shutterButton()->isEnabled());
        EXPECT_FALSE(picker->isWaitingForCamera());
        // Mirroring belongs to the live preview of the front camera alone; the still compared
        // below is not mirrored.
        EXPECT_EQ(preview->isMirrored(), c.mirrored);
        EXPECT_TRUE(screen->picked.empty());

        ut::tap(*picker->shutterButton());
        ASSERT_EQ(screen->picked.size(), 1u);
        const ImagePickerMediaInfo& info = screen->picked.front();
        EXPECT_EQ(info.mediaType, "public.image");
        // A picture from the camera has no file behind it, so there is no address to report.
        EXPECT_TRUE(info.referenceURL.empty());
        EXPECT_TRUE(info.editedImage.isNull());
        EXPECT_EQ(screen->presentedViewController(), nullptr) << "the delegate dismissed it";

        // The still is the camera's picture as taken (not mirrored, not scaled): its stamp names the
        // frame, and its pixels are that frame's, drawn again here and turned into colours.
        const QImage still = qimageOf(info.originalImage).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(still.size(), QSize(352, 288));
        // The frame number is written into the picture's brightness, and the still is RGB, so the
        // luma has to be worked out again before the stamp can be read.
        const std::vector<uint8_t> luma = lumaOf(still);
        const auto index = zavrel::av::readSyntheticFrameStamp(luma.data(), 352, 352, 288);
        ASSERT_TRUE(index.has_value()) << "the still carries the synthetic camera's frame stamp";
        // 352 * 288 = 101376 bytes of luma, followed by two chroma planes of 176 * 144 = 25344
        // bytes each, 152064 in all.
        std::vector<uint8_t> i420(352 * 288 * 3 / 2);
        zavrel::av::drawSyntheticFrame(c.position, *index, 352, 288, i420.data());
        // As the camera hands it over: NV12, the two chroma planes interleaved.
        std::vector<uint8_t> nv12(i420.begin(), i420.begin() + 352 * 288);
        // The first chroma plane starts at 101376 and the second a quarter of the luma size later,
        // at 126720. Each step appends one byte from each, giving the pairs that NV12 stores.
        for (size_t k = 0; k < 176 * 144; ++k) {
            nv12.push_back(i420[352 * 288 + k]);
            nv12.push_back(i420[352 * 288 * 5 / 4 + k]);
        }
        // NV12 has two planes, so the third stays null. A chroma row holds 176 pairs of two bytes,
        // which is why its stride is 352 as well.
        const uint8_t* planes[3] = {nv12.data(), nv12.data() + 352 * 288, nullptr};
        const int strides[3] = {352, 352, 0};
        const QImage expected = YuvConverter()
                                    .convert(352, 288, AV_PIX_FMT_NV12, planes, strides)
                                    .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(expected.size(), still.size());
        int differing = 0;
        for (int y = 0; y < 288; ++y)
            for (int x = 0; x < 352; ++x) {
                const QRgb a = still.pixel(x, y), b = expected.pixel(x, y);
                // Adds one for a pixel in which at least one channel is off by more than 1; a
                // difference of a single step is let through as rounding.
                differing += std::abs(qRed(a) - qRed(b)) > 1 || std::abs(qGreen(a) - qGreen(b)) > 1 ||
                             std::abs(qBlue(a) - qBlue(b)) > 1;
            }
        EXPECT_EQ(differing, 0) << "frame " << *index;
    }
}

TEST_F(ImagePickerTest, CancellingTheCameraAndAMachineWithoutOne) {
    useCameras(zavrel::av::CameraKind::Synthetic);
    auto picker = screen->choosePhoto(false, ImagePickerControllerSourceType::Camera);
    ASSERT_TRUE(picker->cancelButton());
    ut::tap(*picker->cancelButton());
    EXPECT_EQ(screen->cancels, 1);
    EXPECT_TRUE(screen->picked.empty());
    // The local pointer keeps the picker alive after its dismissal, so a late press of the shutter
    // can still be tried on it.
    EXPECT_FALSE(picker->takePicture()) << "nothing is taken after the cancel";
    EXPECT_TRUE(screen->picked.empty());

    useCameras(zavrel::av::CameraKind::None);
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::Camera));
    EXPECT_FALSE(ImagePickerController::isCameraDeviceAvailable(ImagePickerControllerCameraDevice::Rear));
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::PhotoLibrary));
    // Asks for the camera although it was just reported as unavailable. The screen must get a
    // cancel, the second in this test, and the person an alert, with no fall back to the file
    // dialog.
    screen->choosePhoto(false, ImagePickerControllerSourceType::Camera);
    EXPECT_EQ(screen->cancels, 2);
    EXPECT_TRUE(screen->picked.empty());
    EXPECT_FALSE(chooser->pending) << "no file dialog instead of the camera";
    ASSERT_EQ(alertLog().size(), 1u) << "the person is told why nothing came";
    EXPECT_EQ(alertLog().front().title, "Camera Not Available");
    EXPECT_TRUE(ut::answerAlert("OK"));
}

TEST_F(ImagePickerTest, ALatePickerAnswersNobody) {
    // The screen closes the picker itself while the dialog is still open.
    screen->choosePhoto();
    ASSERT_TRUE(chooser->pending);
    // Closed by the screen and not by an answer, so the chooser still holds the picker's callback.
    // The short wait lets the dismissal run its course.
    screen->dismissViewController(false);
    ut::wait(50);
    // The file is a valid picture, so nothing about it can explain the silence: the callback must
    // notice that its picker is no longer shown and report neither a picture nor a cancel.
    chooser->answer(writePicture("late.png", 8, 8));
    EXPECT_TRUE(screen->picked.empty());
    EXPECT_EQ(screen->cancels, 0);
}

} // namespace
