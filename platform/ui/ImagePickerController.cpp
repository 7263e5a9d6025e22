/*
 * Lets a person pick a picture or movie file, or take a still with a camera, and hands the result
 * to the delegate. The first appearance starts the work: the camera source starts a feed, the
 * other sources ask a chooser for a path, which comes back through finishWithFile. Camera frames
 * go from the feed to the preview, and the shutter takes its still from the preview. The delegate
 * pointer may be null, so it is checked before each call. Failures show an alert and then reach
 * the delegate as a cancel.
 */
#include "platform/ui/ImagePickerController.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

#include <algorithm>

#include "kit/base/tsk_debug.h"
#include "platform/av/MovieInfo.h"
#include "platform/foundation/FileLocations.h"
#include "platform/ui/Alert.h"
#include "platform/ui/CameraFeedPrivate.h"
#include "platform/ui/CameraPreview.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/SceneHostPrivate.h"
#include "platform/ui/Ui.h"

namespace ui {

namespace {

// The desktop's own dialog, opened window-modal over the application's window and answered once.
class DialogImageChooser : public ImageFileChooser {
public:
    DialogImageChooser(bool pictures, bool movies) : pictures_(pictures), movies_(movies) {}
    // Returns while the dialog is still open; the answer arrives later through the dialog's
    // signals.
    void chooseImageFile(const std::string& title, std::function<void(const std::string&)> done) override {
        QWidget* window = QApplication::activeWindow();
        if (!window) window = screenHost();
        auto* dialog = new QFileDialog(window, QString::fromStdString(title));
        // The dialog frees itself when it closes, since no pointer to it is kept here.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Over a phone-sized window the dialog takes no more room than the window has: its own minimum
        // (the width of its tool row) is wider than the window.
        if (window) {
            // The minimum comes down first, because Qt does not let resize go below it. With hints
            // 600 wide over a window 320 wide, both calls use 320.
            dialog->setMinimumSize(std::min(dialog->minimumSizeHint().width(), window->width()),
                                   std::min(dialog->minimumSizeHint().height(), window->height()));
            dialog->resize(std::min(dialog->sizeHint().width(), window->width()),
                           std::min(dialog->sizeHint().height(), window->height()));
        }
        dialog->setFileMode(QFileDialog::ExistingFile);
        QStringList filters;
        if (pictures_) filters << QObject::tr("Pictures (*.png *.jpg *.jpeg *.gif *.bmp *.webp)");
        if (movies_) filters << QObject::tr("Movies (*.mp4 *.mov *.m4v *.3gp *.mkv *.webm *.avi)");
        dialog->setNameFilters(filters);
        // The photo library is the pictures folder where the application saves pictures (its data
        // folder's own with ZAVREL_HOME), made when it is not there yet.
        const QString pictures = QString::fromStdString(zavrel::foundation::picturesDirectory());
        // mkpath also succeeds when the folder already exists, so the home folder is used only
        // when the pictures folder cannot be made.
        if (QDir().mkpath(pictures))
            dialog->setDirectory(pictures);
        else
            dialog->setDirectory(QDir::homePath());
        // Shared by the two handlers below, which outlive this call: once fileSelected has set it,
        // finished does not call done again with an empty path.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::fileSelected, [done, answered](const QString& file) {
            *answered = true;
            done(file.toStdString());
        });
        QObject::connect(dialog, &QFileDialog::finished, [done, answered](int) {
            // Closed with no file chosen: the empty path stands for a cancel.
            if (!*answered) done({});
            *answered = true;
        });
        dialog->open();
    }

private:
    bool pictures_, movies_;
};

// Returned by reference so that setFileChooser can replace it. Null means that viewDidAppear makes
// a DialogImageChooser.
std::shared_ptr<ImageFileChooser>& installedChooser() {
    static std::shared_ptr<ImageFileChooser> chooser;
    return chooser;
}

} // namespace

namespace {

zavrel::av::CameraPosition positionOf(ImagePickerControllerCameraDevice device) {
    return device == ImagePickerControllerCameraDevice::Front ? zavrel::av::CameraPosition::Front
                                                              : zavrel::av::CameraPosition::Back;
}

// Height of the bar under the camera's picture that holds the shutter.
constexpr double kCameraBarHeight = 96;
// In the bar of 96 this leaves (96 - 66) / 2 = 15 points above and below. The corner radius of
// half this size makes the button round.
constexpr double kShutterSize = 66;

} // namespace

// Constructor and destructor are defined here, not in the header, because the header only declares
// CameraFeed and the unique_ptr that owns it needs the complete type.
ImagePickerController::ImagePickerController() = default;
ImagePickerController::~ImagePickerController() = default;

// The two file sources need no device. For the camera the list is read anew at each call, so the
// answer can change while the program runs.
bool ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType type) {
    if (type != ImagePickerControllerSourceType::Camera) return true;
    return !zavrel::av::cameraDevices().empty();
}

bool ImagePickerController::isCameraDeviceAvailable(ImagePickerControllerCameraDevice device) {
    for (const auto& d : zavrel::av::cameraDevices())
        if (d.position == positionOf(device)) return true;
    return false;
}

// Reaches pickers that have not asked yet; viewDidAppear takes its own copy of the pointer when it
// asks, so a request already made stays with its chooser.
void ImagePickerController::setFileChooser(std::shared_ptr<ImageFileChooser> chooser) {
    installedChooser() = std::move(chooser);
}

void ImagePickerController::loadView() {
    if (source_ == ImagePickerControllerSourceType::Camera) return loadCameraView();
    // What stays behind the dialog while it is open.
    auto v = std::make_shared<View>(screenBounds());
    v->setBackgroundColor(Color::black());
    auto label =
        std::make_shared<Label>(Rect(20, screenBounds().height() / 2 - 20, screenBounds().width() - 40, 40));
    label->setText(localized("Photos"));
    label->setTextColor(Color::white());
    label->setTextAlignment(TextAlignment::Center);
    v->addSubview(label);
    setView(v);
}

// Only builds the views; the feed starts in viewDidAppear. On a screen 320 x 480 the preview gets
// 480 - 96 = 384 points of height and the shutter starts at x = (320 - 66) / 2 = 127 inside the
// bar.
void ImagePickerController::loadCameraView() {
    const Rect screen = screenBounds();
    auto v = std::make_shared<View>(screen);
    v->setBackgroundColor(Color::black());
    preview_ =
        std::make_shared<CameraPreview>(Rect(0, 0, screen.width(), screen.height() - kCameraBarHeight));
    preview_->setMirrored(cameraDevice_ == ImagePickerControllerCameraDevice::Front);
    v->addSubview(preview_);

    auto bar =
        std::make_shared<View>(Rect(0, screen.height() - kCameraBarHeight, screen.width(), kCameraBarHeight));
    bar->setBackgroundColor(Color(0.1, 0.1, 0.1, 1));
    v->addSubview(bar);
    shutter_ = std::make_shared<Button>(ButtonType::Custom);
    shutter_->setFrame(Rect((screen.width() - kShutterSize) / 2, (kCameraBarHeight - kShutterSize) / 2,
                            kShutterSize, kShutterSize));
    shutter_->setBackgroundColor(Color::white());
    shutter_->setCornerRadius(kShutterSize / 2);
    shutter_->setBorderWidth(5);
    shutter_->setBorderColor(Color::lightGray());
    // The result of takePicture is dropped: a press that finds no picture simply does nothing.
    shutter_->addTarget(
        *this, [this] { takePicture(); }, TouchUpInside);
    bar->addSubview(shutter_);
    cancel_ = std::make_shared<Button>(ButtonType::System);
    cancel_->setFrame(Rect(10, (kCameraBarHeight - 44) / 2, 80, 44));
    cancel_->setTitle(localized("Cancel"));
    cancel_->setTitleColor(Color::white());
    cancel_->addTarget(
        *this, [this] { cancel(); }, TouchUpInside);
    bar->addSubview(cancel_);
    switch_ = std::make_shared<Button>(ButtonType::System);
    switch_->setFrame(Rect(screen.width() - 60, (kCameraBarHeight - 44) / 2, 50, 44));
    // The icon theme may lack this glyph; the button then shows a word, so it is never blank.
    if (const Image turn = Image::icon("camera-switch-symbolic", 28); !turn.isNull())
        switch_->setImage(turn.tinted(Color::white()));
    else
        switch_->setTitle(localized("Camera"));
    switch_->setTitleColor(Color::white());
    switch_->addTarget(
        *this, [this] { rotateCameras(); }, TouchUpInside);
    // Only where there is another camera to turn to.
    const auto other = cameraDevice_ == ImagePickerControllerCameraDevice::Front
                           ? ImagePickerControllerCameraDevice::Rear
                           : ImagePickerControllerCameraDevice::Front;
    // Decided when the view is built, from the camera chosen by then.
    switch_->setHidden(!isCameraDeviceAvailable(other));
    bar->addSubview(switch_);
    setView(v);
}

// Before the view is loaded this only changes the choice, which loadCameraView and startCamera
// read later. With a view it also swaps the running feed.
void ImagePickerController::rotateCameras() {
    cameraDevice_ = cameraDevice_ == ImagePickerControllerCameraDevice::Front
                        ? ImagePickerControllerCameraDevice::Rear
                        : ImagePickerControllerCameraDevice::Front;
    if (!preview_) return;
    preview_->setMirrored(cameraDevice_ == ImagePickerControllerCameraDevice::Front);
    // The old feed is gone before startCamera builds the next one; otherwise both would exist
    // until the assignment to feed_.
    if (feed_) feed_->stop();
    feed_.reset();
    startCamera();
}

// Finds the device for the chosen position and starts a feed on it. Used for the first start and
// again after each switch of cameras on a loaded view.
void ImagePickerController::startCamera() {
    zavrel::av::CameraDevice device;
    // This text is logged when no device is found; start gets the string to put its own reason in.
    std::string why = "No camera is connected";
    bool started = CameraFeed::findDevice(positionOf(cameraDevice_), &device);
    if (started) {
        // The preview is the controller's own view: it lives as long as the feed it is given to.
        CameraPreview* preview = preview_.get();
        // The shutter waits for the first picture: a press before it would take nothing.
        Button* shutter = shutter_.get();
        // Done at every start, so after a switch the shutter waits for the new camera's picture
        // too. isWaitingForCamera reads this state.
        shutter->setEnabled(false);
        feed_ = std::make_unique<CameraFeed>([preview, shutter](const PlanarFrame& f) {
            if (preview->showFrame(f) && !shutter->isEnabled()) shutter->setEnabled(true);
        });
        started = feed_->start(device, &why);
    }
    if (started) return;
    // A feed that failed to start is dropped, so takePicture and isWaitingForCamera see no camera.
    feed_.reset();
    TSK_DEBUG_WARN("ImagePickerController: no camera picture: %s", why.c_str());
    AlertView::create(localized("Camera Not Available"),
                      localized("No camera can be used to take a picture."), nullptr, localized("OK"))
        ->show();
    // The delegate hears an ordinary cancel, so a presenter needs no separate path for a missing
    // camera.
    cancel();
}

bool ImagePickerController::isWaitingForCamera() const {
    return feed_ && feed_->isRunning() && shutter_ && !shutter_->isEnabled();
}

bool ImagePickerController::takePicture() {
    // Also stops a second press: the first one stopped the feed, so one still is reported once.
    if (!preview_ || !feed_ || !feed_->isRunning()) return false;
    // Null until the preview has a picture; the feed then keeps running and the caller can try
    // again.
    Image still = preview_->currentImage();
    if (still.isNull()) return false;
    if (feed_) feed_->stop(); // the picture is taken: the preview freezes on it
    ImagePickerMediaInfo info;
    info.mediaType = "public.image";
    info.originalImage = still;
    if (allowsEditing_) info.editedImage = still;
    // The delegate is called last, after the feed has stopped, because it is the one that
    // dismisses the picker.
    if (delegate_) delegate_->didFinishPickingMediaWithInfo(*this, info);
    return true;
}

// Serves the Cancel button and a failed startCamera; in the second case feed_ is already null.
void ImagePickerController::cancel() {
    if (feed_) feed_->stop();
    if (delegate_) delegate_->imagePickerControllerDidCancel(*this);
}

// Ends the camera however the picker left the screen, also when neither the shutter nor Cancel was
// used.
void ImagePickerController::viewDidDisappear(bool) {
    feed_.reset();
}

// Compares whole strings, so another type name, such as a narrower image type, does not count.
bool ImagePickerController::allowsPictures() const {
    return std::find(mediaTypes_.begin(), mediaTypes_.end(), "public.image") != mediaTypes_.end();
}

bool ImagePickerController::allowsMovies() const {
    return std::find(mediaTypes_.begin(), mediaTypes_.end(), "public.movie") != mediaTypes_.end();
}

// Views can appear more than once, say when a screen above them closes; asked_ keeps that from
// opening a second dialog.
void ImagePickerController::viewDidAppear(bool) {
    if (asked_) return;
    asked_ = true;
    if (source_ == ImagePickerControllerSourceType::Camera) return startCamera();
    // The answer may come long after this call, so it holds no owning pointer. The picker must
    // itself be owned by a shared_ptr, or the lock fails and the answer is dropped.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto answer = [weak](const std::string& path) {
        // The screen that presented the picker may have closed it meanwhile.
        if (auto self = std::static_pointer_cast<ImagePickerController>(weak.lock()))
            self->finishWithFile(path);
    };
    const bool movies = allowsMovies(), pictures = allowsPictures();
    auto chooser = installedChooser();
    // This chooser may go at the end of the call while its dialog stays open: the dialog's
    // handlers hold done and the flag, not the chooser.
    if (!chooser) chooser = std::make_shared<DialogImageChooser>(pictures, movies);
    // When both kinds are allowed the title speaks of a photo.
    chooser->chooseImageFile(localized(pictures ? "Choose a Photo" : "Choose a Video"), answer);
}

// Turns the chooser's path into one delegate call: a picture, a movie or a cancel. The kind is
// settled by opening the file, not by its extension.
void ImagePickerController::finishWithFile(const std::string& path) {
    if (path.empty()) {
        if (delegate_) delegate_->imagePickerControllerDidCancel(*this);
        return;
    }
    ImagePickerMediaInfo info;
    if (allowsPictures()) info.originalImage = Image::fromFile(path);
    // A picture wins when both kinds are allowed. The movie check comes last in the condition, so
    // a file that loaded as a picture is not opened a second time.
    if (info.originalImage.isNull() && allowsMovies() && zavrel::av::readMovieInfo(path).readable) {
        info.mediaType = "public.movie";
        info.mediaURL = QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
        info.referenceURL = info.mediaURL;
        if (delegate_) delegate_->didFinishPickingMediaWithInfo(*this, info);
        return;
    }
    // Reached with a null image when pictures are not allowed, when the file did not load, or when
    // it is no readable movie either.
    if (info.originalImage.isNull()) {
        TSK_DEBUG_WARN("ImagePickerController: %s is not a picture", path.c_str());
        AlertView::create(localized("Cannot Open Photo"), localized("The file is not a picture."), nullptr,
                          localized("OK"))
            ->show();
        if (delegate_) delegate_->imagePickerControllerDidCancel(*this);
        return;
    }
    info.mediaType = "public.image";
    if (allowsEditing_) info.editedImage = info.originalImage;
    info.referenceURL = QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
    if (delegate_) delegate_->didFinishPickingMediaWithInfo(*this, info);
}

} // namespace ui
