#include <QImage>
#include <fstream>

#include "platform/ui/Alert.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_home.h"

using namespace ui;
using uitest::UiTest;

namespace {

// Stands in for the file dialog: remembers the question and answers when the test says.
struct ScriptedChooser : ImageFileChooser {
    std::vector<std::string> titles;
    std::function<void(const std::string&)> pending;
    void chooseImageFile(const std::string& title, std::function<void(const std::string&)> done) override {
        titles.push_back(title);
        pending = std::move(done);
    }
    void answer(const std::string& path) {
        auto done = std::move(pending);
        pending = nullptr;
        if (done) done(path);
    }
};

// A screen with a "photo" button's work: present the picker, take the picture, dismiss the picker.
struct PhotoScreen : ViewController, ImagePickerControllerDelegate {
    std::vector<ImagePickerMediaInfo> picked;
    int cancels = 0;
    void choosePhoto(bool editing = false,
                     ImagePickerControllerSourceType source = ImagePickerControllerSourceType::PhotoLibrary) {
        auto picker = std::make_shared<ImagePickerController>();
        picker->setDelegate(this);
        picker->setAllowsEditing(editing);
        picker->setSourceType(source);
        presentViewController(picker, true);
    }
    void didFinishPickingMediaWithInfo(ImagePickerController&, const ImagePickerMediaInfo& info) override {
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
    }
    void TearDown() override {
        for (auto& a : AlertView::visibleAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        ImagePickerController::setFileChooser(nullptr);
        window.reset();
        screen.reset();
        UiTest::TearDown();
    }
    std::string writePicture(const std::string& name, int w, int h) {
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(QColor(200, 30, 30));
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(img.save(QString::fromStdString(path)));
        return path;
    }
    std::shared_ptr<ScriptedChooser> chooser;
    std::shared_ptr<PhotoScreen> screen;
    std::shared_ptr<Window> window;
    std::string dir;
};

TEST_F(ImagePickerTest, APictureChosenReachesTheDelegateUnedited) {
    const std::string path = writePicture("beach.png", 64, 48);
    for (bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "editing allowed" : "no editing");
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
        EXPECT_EQ(info.editedImage.isNull(), !editing);
        EXPECT_EQ(info.referenceURL, "file://" + path);
        EXPECT_EQ(screen->presentedViewController(), nullptr) << "the delegate dismissed it";
    }
}

TEST_F(ImagePickerTest, CancellingOrAFileThatIsNoPictureEndsInCancel) {
    screen->choosePhoto();
    chooser->answer({});
    EXPECT_EQ(screen->cancels, 1);
    EXPECT_TRUE(screen->picked.empty());
    EXPECT_TRUE(alertLog().empty());

    const std::string notes = dir + "/notes.png";
    std::ofstream(notes) << "not a picture at all";
    screen->choosePhoto();
    chooser->answer(notes);
    EXPECT_EQ(screen->cancels, 2);
    EXPECT_TRUE(screen->picked.empty());
    ASSERT_EQ(alertLog().size(), 1u) << "the person is told why nothing came";
    EXPECT_EQ(alertLog().front().title, "Cannot Open Photo");
    EXPECT_TRUE(ut::answerAlert("OK"));
}

TEST_F(ImagePickerTest, TheCameraIsNotASourceYetAndALatePickerAnswersNobody) {
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::PhotoLibrary));
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::Camera));
    screen->choosePhoto(false, ImagePickerControllerSourceType::Camera);
    EXPECT_EQ(screen->cancels, 1);
    EXPECT_FALSE(chooser->pending) << "no file dialog for the camera";

    // The screen closes the picker itself while the dialog is still open.
    screen->choosePhoto();
    ASSERT_TRUE(chooser->pending);
    screen->dismissViewController(false);
    ut::wait(50);
    chooser->answer(writePicture("late.png", 8, 8));
    EXPECT_TRUE(screen->picked.empty());
    EXPECT_EQ(screen->cancels, 1);
}

} // namespace
