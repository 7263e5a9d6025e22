#include "platform/ui/ImagePickerController.h"

#include <QApplication>
#include <QFileDialog>
#include <QUrl>

#include "kit/base/tsk_debug.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"

namespace ui {

namespace {

// The desktop's own dialog, opened window-modal over the application's window and answered once.
class DialogImageChooser : public ImageFileChooser {
public:
    void chooseImageFile(const std::string& title, std::function<void(const std::string&)> done) override {
        auto* dialog = new QFileDialog(QApplication::activeWindow(), QString::fromStdString(title));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(QObject::tr("Pictures (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::fileSelected, [done, answered](const QString& file) {
            *answered = true;
            done(file.toStdString());
        });
        QObject::connect(dialog, &QFileDialog::finished, [done, answered](int) {
            if (!*answered) done({});
            *answered = true;
        });
        dialog->open();
    }
};

std::shared_ptr<ImageFileChooser>& installedChooser() {
    static std::shared_ptr<ImageFileChooser> chooser;
    return chooser;
}

} // namespace

ImagePickerController::ImagePickerController() = default;
ImagePickerController::~ImagePickerController() = default;

bool ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType type) {
    return type != ImagePickerControllerSourceType::Camera;
}

void ImagePickerController::setFileChooser(std::shared_ptr<ImageFileChooser> chooser) {
    installedChooser() = std::move(chooser);
}

void ImagePickerController::loadView() {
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

void ImagePickerController::viewDidAppear(bool) {
    if (asked_) return;
    asked_ = true;
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto answer = [weak](const std::string& path) {
        // The screen that presented the picker may have closed it meanwhile.
        if (auto self = std::static_pointer_cast<ImagePickerController>(weak.lock()))
            self->finishWithFile(path);
    };
    if (!isSourceTypeAvailable(source_)) {
        TSK_DEBUG_WARN("ImagePickerController: the camera is not available on this desktop");
        answer({});
        return;
    }
    auto chooser = installedChooser();
    if (!chooser) chooser = std::make_shared<DialogImageChooser>();
    chooser->chooseImageFile(localized("Choose a Photo"), answer);
}

void ImagePickerController::finishWithFile(const std::string& path) {
    if (path.empty()) {
        if (delegate_) delegate_->imagePickerControllerDidCancel(*this);
        return;
    }
    ImagePickerMediaInfo info;
    info.originalImage = Image::fromFile(path);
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
