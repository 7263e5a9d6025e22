#include "screens/chat/ChatMediaController.h"

#include "engine/services/NgnStringUtils.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Ui.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatComposer.h"
#include "screens/chat/MediaBubble.h"

namespace zavrel::screens::chat {

namespace {

constexpr const char* kPastTimeAlert =
    "The appointment of time has passed, please change the appointment time again";

} // namespace

ChatMediaController::ChatMediaController(ui::ViewController& screen, ChatHost& host, Screen s)
    : screen_(screen), host_(host), s_(std::move(s)) {}

ChatMediaController::~ChatMediaController() {
    if (picker_) picker_->setDelegate(nullptr);
}

double ChatMediaController::installFooterButtons(ui::View& footer) {
    buttonPhotos_ = std::make_shared<ui::Button>(ui::Rect(0, 0, 40, 44));
    buttonPhotos_->setImage(ui::Image::icon("camera-photo-symbolic", 22));
    buttonPhotos_->setTintColor(ui::Color::darkGray());
    buttonPhotos_->addTarget(
        screen_, [this] { Photos(); }, ui::TouchUpInside);
    footer.addSubview(buttonPhotos_);
    return 40;
}

void ChatMediaController::layoutFooterButtons(double footerHeight) {
    for (const auto& button : {buttonPhotos_})
        if (button)
            button->setFrame(ui::Rect(button->frame().x(), footerHeight - 44, button->frame().width(), 44));
}

void ChatMediaController::Photos() {
    auto sheet = ui::ActionSheet::create(ui::localized("Photos"), nullptr, ui::localized("Cancel"), "",
                                         {ui::localized("Choose Existing"), ui::localized("Take Photo")});
    sheet->setTag(1);
    sheet->setPresenter(screen_);
    sheet->onClick = ui::tiedTo(screen_, [this](int button) {
        using Source = ui::ImagePickerControllerSourceType;
        if (button == 0) presentPicker(Source::PhotoLibrary);
        // Without a camera "Take Photo" does nothing.
        if (button == 1 && ui::ImagePickerController::isSourceTypeAvailable(Source::Camera))
            presentPicker(Source::Camera);
    });
    sheet->showInView(screen_.view());
}

void ChatMediaController::presentPicker(ui::ImagePickerControllerSourceType source) {
    picker_ = std::make_shared<ui::ImagePickerController>();
    picker_->setSourceType(source);
    if (source == ui::ImagePickerControllerSourceType::Camera &&
        ui::ImagePickerController::isCameraDeviceAvailable(ui::ImagePickerControllerCameraDevice::Front))
        picker_->setCameraDevice(ui::ImagePickerControllerCameraDevice::Front);
    picker_->setAllowsEditing(false);
    picker_->setDelegate(this);
    // After the sheet's tap has been handled.
    foundation::dispatchMain(ui::tiedTo(screen_, [this] {
        if (picker_) screen_.presentViewController(picker_, true);
    }));
}

void ChatMediaController::didFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                                        const ui::ImagePickerMediaInfo& info) {
    picker.setDelegate(nullptr);
    picker.dismissViewController(true);
    picker_.reset();
    if (info.mediaType != "public.image") return;
    // The edited picture when there is one, else the original one, both at their own size.
    const ui::Image picture = !info.editedImage.isNull() ? info.editedImage : info.originalImage;
    imageNeedUpload(picture);
}

void ChatMediaController::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    picker.setDelegate(nullptr);
    picker.dismissViewController(true);
    picker_.reset();
}

bool ChatMediaController::imageNeedUpload(const ui::Image& picture) {
    if (picture.isNull()) return false;
    const std::vector<uint8_t> png = picture.pngData();
    if (png.empty()) return false;
    return sendMediaBytes(std::string(png.begin(), png.end()), "image", ChatMediaSource::Picture).has_value();
}

std::optional<double> ChatMediaController::mediaSchedule() {
    if (s_.room() || !s_.scheduleMode()) return 0.0;
    const auto chosen = s_.selectedDate();
    if (chosen && *chosen <= host_.now()) {
        ui::AlertView::create("", ui::localized(kPastTimeAlert), nullptr, ui::localized("OK"))->show();
        return std::nullopt;
    }
    return chosen.value_or(0.0);
}

std::optional<std::string> ChatMediaController::sendMediaBytes(const std::string& bytes,
                                                               const std::string& type,
                                                               ChatMediaSource source,
                                                               const std::string& pickedPath) {
    const auto schedule = mediaSchedule();
    if (!schedule) return std::nullopt;
    const std::string folder = host_.mediaFolder();
    if (folder.empty()) return std::nullopt;
    const std::string name =
        chatMediaFileName(engine::NgnStringUtils::generateUuidString(), source, pickedPath);
    std::string error;
    if (!foundation::writeFileAtomically(folder + name, bytes, &error)) {
        // Nothing to upload: no message either.
        ui::AlertView::create(ui::localized("Note"),
                              ui::localized("The file could not be saved.") + " " + error, nullptr,
                              ui::localized("OK"))
            ->show();
        return std::nullopt;
    }
    if (!host_.sendMedia(s_.party(), type, name, "", *schedule)) return std::nullopt;
    return name;
}

const ChatMediaController::FileState& ChatMediaController::fileState(const ChatMessage& message) {
    const auto found = files_.find(message.id);
    if (found != files_.end()) return found->second;
    FileState state;
    state.info = host_.mediaFileOf(message);
    if (!state.info.thumbnail.empty()) state.thumbnail = ui::Image::fromFile(state.info.thumbnail);
    return files_.emplace(message.id, std::move(state)).first->second;
}

void ChatMediaController::fillMedia(BubbleMessage& bubble, const ChatMessage& message) {
    if (!mediaBlockKind(message.kind)) return;
    const FileState& file = fileState(message);
    bubble.media.hasLocalPath = file.info.hasLocalPath;
    bubble.media.filePresent = file.info.present;
    bubble.media.thumbnail = file.thumbnail.isNull() ? ui::Size{} : file.thumbnail.size();
    bubble.mediaFilePresent = file.info.present;
    bubble.thumbnailHeight = bubble.media.thumbnail.height;
}

void ChatMediaController::attach(BaloonCell& cell, const BubbleLayout& layout, const ChatMessage& message) {
    if (!layout.media) return;
    MediaBubble::Message m;
    m.id = message.id;
    m.status = message.status;
    m.audio = (message.kind & body_kind::audio) != 0;
    m.left = layout.left;
    m.startsUpload = layout.startsUpload && !layout.left;
    if (layout.failedButton && !layout.failedResends) m.failedButton = layout.failedButton;
    MediaBubble::Actions actions;
    const int64_t id = message.id;
    // Rows may outlive the screen in their table: a call after it has gone does nothing.
    const std::weak_ptr<int> alive = alive_;
    actions.refresh = [this, id, alive] {
        if (alive.expired()) return;
        // After the tap or callback that asked for it: the row's views are rebuilt.
        foundation::dispatchMain(ui::tiedTo(screen_, [this, id] {
            forget(id);
            if (s_.refresh) s_.refresh(id);
        }));
    };
    actions.reUpLoad = [this, message, alive] {
        if (!alive.expired()) reUpLoad(message);
    };
    actions.reDownLoad = [this, message, alive] {
        if (!alive.expired()) reDownLoad(message);
    };
    const FileState& file = fileState(message);
    cell.media().show(*layout.media, m, file.thumbnail, host_.mediaTransfers(), std::move(actions));
}

void ChatMediaController::reUpLoad(const ChatMessage& message) {
    if (message.schedule == 0) {
        showUpLoadMediaActionsheet(message, 0);
        return;
    }
    if (message.schedule > host_.now()) {
        // The message keeps its own time unless another one was chosen.
        const auto chosen = s_.selectedDate();
        showUpLoadMediaActionsheet(message, chosen && *chosen > host_.now() ? *chosen : message.schedule);
        return;
    }
    auto sheet = ui::ActionSheet::create(
        ui::localized("The appointment of time has passed. Tap \"Schedule \" to change the time."), nullptr,
        ui::localized("Cancel"), "", {ui::localized("Schedule")});
    sheet->setTag(1010);
    sheet->setPresenter(screen_);
    sheet->showInView(screen_.view());
}

void ChatMediaController::showUpLoadMediaActionsheet(const ChatMessage& message, double schedule) {
    auto sheet = ui::ActionSheet::create(
        ui::localized("Your message was not uploaded. Tap \"Try Again\" to send this message."), nullptr,
        ui::localized("Cancel"), "", {ui::localized("Try Again")});
    sheet->setTag(1002);
    sheet->setPresenter(screen_);
    const int64_t id = message.id;
    sheet->onClick = ui::tiedTo(screen_, [this, id, schedule](int button) {
        if (button != 0) return;
        host_.retryUpload(id, schedule);
        forget(id);
        if (s_.refresh) s_.refresh(id);
    });
    sheet->showInView(screen_.view());
}

void ChatMediaController::reDownLoad(const ChatMessage& message) {
    auto sheet = ui::ActionSheet::create(
        ui::localized("Your message was not downloading. Tap \"Try Again\" to send this message."), nullptr,
        ui::localized("Cancel"), "", {ui::localized("Try Again")});
    sheet->setTag(1001);
    sheet->setPresenter(screen_);
    const int64_t id = message.id;
    sheet->onClick = ui::tiedTo(screen_, [this, id](int button) {
        if (button != 0) return;
        host_.retryDownload(id);
        forget(id);
        if (s_.refresh) s_.refresh(id);
    });
    sheet->showInView(screen_.view());
}

} // namespace zavrel::screens::chat
