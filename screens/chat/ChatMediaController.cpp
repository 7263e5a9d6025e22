/*
 * Moves pictures, movies, voice notes, contact cards and places between the chat screen, the disk
 * and the ChatHost. Outgoing files from the pickers, the camera and both recorders meet in
 * sendMediaBytes, which settles the schedule, writes the file and then has the host store the
 * message. For rows in the list, fillMedia and attach draw on files_, a cache that fileState fills
 * once per message. Recording has two separate halves, the held send button (recorder_, hold_) and
 * the panel (panelRecorder_, recorderPanel_); playback of a chat note is tracked by playingId_,
 * where 0 means none.
 */
#include "screens/chat/ChatMediaController.h"

#include <cctype>

#include "engine/services/NgnStringUtils.h"
#include "kit/base/tsk_debug.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/VideoRecorder.h"
#include "platform/av/VoiceNoteRecorder.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatComposer.h"
#include "screens/chat/MediaBubble.h"
#include "screens/chat/VCardBuilder.h"
#include "screens/chat/VoiceNoteButton.h"
#include "screens/chat/media/ChatImageViewController.h"
#include "screens/chat/media/ChatMapViewController.h"
#include "screens/chat/media/ChatVideoViewController.h"
#include "screens/chat/media/PhotoCompose.h"
#include "screens/chat/media/TomviViewController.h"

namespace zavrel::screens::chat {

namespace {

// A file URL's path, percent-escapes undone.
std::string decodedPath(const std::string& path) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        // A "%" counts as an escape only with two hex digits behind it: "a%20b" becomes "a b",
        // while "100%.mov" is copied as it stands. The test also keeps std::stoi from throwing.
        // The casts are needed because isxdigit is undefined for negative char values, which UTF-8
        // bytes can be.
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            out += char(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

constexpr const char* kPastTimeAlert =
    "The appointment of time has passed, please change the appointment time again";

} // namespace

// ChatHost is abstract and is held by reference, so the host has to outlive this controller.
ChatMediaController::ChatMediaController(ui::ViewController& screen, ChatHost& host, Screen s)
    : screen_(screen), host_(host), s_(std::move(s)) {}

// The picker is shared with the screen that presents it and may live longer, so its pointer back
// to this object is cleared. The timers go because their callbacks use this object too. Both
// recorders are cancelled, not stopped, so an unfinished note is given up and no file is asked
// for.
ChatMediaController::~ChatMediaController() {
    if (picker_) picker_->setDelegate(nullptr);
    stopRecordTimer();
    if (playTimer_) playTimer_->invalidate();
    if (recorder_) recorder_->cancel();
    if (countTimer_) countTimer_->invalidate();
    if (panelRecorder_) panelRecorder_->cancel();
}

void ChatMediaController::locationSend() {
    // A recording in progress wins: the tap is dropped without a word, as in onVcard and
    // RecordVideo.
    if (isAudioRecording()) return;
    const auto position = host_.currentPosition();
    // No position means location services are off, so the user is told where to turn them on and
    // no map opens.
    if (!position) {
        ui::AlertView::create(
            ui::localized("Location Service Disabled"),
            ui::localized("To re-enable, please go to Settings and turn on Location Service for "
                          "this app."),
            nullptr, ui::localized("OK"))
            ->show();
        return;
    }
    ChatMapViewController::Actions actions;
    actions.sendLocation = [this](const LocationCoordinate& c, const ui::Image& picture) {
        const auto png = picture.pngData();
        host_.sendLocation(s_.party(), c, png);
        mapView_.reset();
    };
    actions.hideLocationView = [this] { mapView_.reset(); };
    actions.openUrl = [this](const std::string& url) { host_.openUrl(url); };
    // The position is passed twice, as the place to show and as the user's own. mapViewZoom passes
    // true and a received place instead, with no sendLocation action. mapView_ holds the map until
    // one of the actions above lets it go.
    auto map = std::make_shared<ChatMapViewController>(*position, false, host_.mapSettings(), position,
                                                       std::move(actions));
    mapView_ = map;
    screen_.presentViewController(map, true);
}

void ChatMediaController::onVcard() {
    if (isAudioRecording()) return;
    // A picker left from an earlier tap loses its delegate, so that only the new one can answer
    // here.
    if (peoplePicker_) peoplePicker_->setPeoplePickerDelegate(nullptr);
    peoplePicker_ = std::make_shared<ui::PeoplePickerNavigationController>();
    peoplePicker_->setPeoplePickerDelegate(this);
    // A tap on a name picks the person.
    peoplePicker_->predicateForSelectionOfPerson = [](const addressbook::ABPerson&) { return true; };
    screen_.presentViewController(peoplePicker_, false);
}

void ChatMediaController::peoplePickerNavigationControllerDidCancel(
    ui::PeoplePickerNavigationController& picker) {
    picker.setPeoplePickerDelegate(nullptr);
    picker.dismissViewController(true);
    peoplePicker_.reset();
}

void ChatMediaController::didSelectPerson(ui::PeoplePickerNavigationController& picker,
                                          const addressbook::ABPerson& person) {
    // The delegate is cleared before the dismissal so that the closing picker cannot report a
    // second time. The card then goes out at once, with no question asked.
    picker.setPeoplePickerDelegate(nullptr);
    picker.dismissViewController(false);
    peoplePicker_.reset();
    sendCard(person);
}

// The card is written as text in the name order of firstNameFirst. True means that the file was
// written and the host stored the message; a refused schedule or a failed write gives false.
bool ChatMediaController::sendCard(const addressbook::ABPerson& person) {
    return sendMediaBytes(VCard::generateVCardStringWithRec(person, firstNameFirst), "vcard",
                          ChatMediaSource::ContactCard)
        .has_value();
}

void ChatMediaController::Photos() {
    auto sheet = ui::ActionSheet::create(ui::localized("Photos"), nullptr, ui::localized("Cancel"), "",
                                         {ui::localized("Choose Existing"), ui::localized("Take Photo")});
    sheet->setTag(1);
    sheet->setPresenter(screen_);
    sheet->onClick = ui::tiedTo(screen_, [this](int button) {
        using Source = ui::ImagePickerControllerSourceType;
        // In a sheet the choices count from 0, with Cancel outside the count. In the two-button
        // alerts of this class the choice after Cancel or No is button 1 instead.
        if (button == 0) presentPicker(Source::PhotoLibrary);
        // Without a camera "Take Photo" does nothing.
        if (button == 1 && ui::ImagePickerController::isSourceTypeAvailable(Source::Camera))
            presentPicker(Source::Camera);
    });
    sheet->showInView(screen_.view());
}

void ChatMediaController::RecordVideo() {
    if (isAudioRecording()) return;
    auto sheet = ui::ActionSheet::create(ui::localized("Video"), nullptr, ui::localized("Cancel"), "",
                                         {ui::localized("Choose Existing"), ui::localized("Take Video")});
    sheet->setTag(2);
    sheet->setPresenter(screen_);
    sheet->onClick = ui::tiedTo(screen_, [this](int button) {
        // The true limits the picker to movies; its result comes back through
        // didFinishPickingMediaWithInfo and askToSendMovie.
        if (button == 0) presentPicker(ui::ImagePickerControllerSourceType::SavedPhotosAlbum, true);
        // Without a camera "Take Video" does nothing.
        if (button == 1 && av::VideoRecorder::hasCamera()) {
            recorderScreen_ = std::make_shared<TomviViewController>(
                ui::tiedTo(screen_, [this](const std::string& path) { FinishRecordVideoWithPath(path); }),
                host_.photoAlbumFolder());
            // Posted so that the sheet's own tap is finished before another screen comes up.
            // recorderScreen_ is tested again inside, since it may have been reset by the time the
            // call runs.
            foundation::dispatchMain(ui::tiedTo(screen_, [this] {
                if (recorderScreen_) screen_.presentViewController(recorderScreen_, true);
            }));
        }
    });
    sheet->showInView(screen_.view());
}

// A movie just recorded is sent without the size question that askToSendMovie puts for a chosen
// one. A file that cannot be read sends nothing, and the recorder screen is released in both
// cases.
void ChatMediaController::FinishRecordVideoWithPath(const std::string& path) {
    std::string bytes;
    if (foundation::readFile(path, bytes)) sendMediaBytes(bytes, "media", ChatMediaSource::Movie, path);
    recorderScreen_.reset();
}

void ChatMediaController::askToSendMovie(const std::string& path) {
    std::string bytes;
    // The whole movie is read before the question: its size goes into the prompt, and the bytes
    // travel with the handler. Yes therefore sends what was read here, even if the picked file has
    // gone meanwhile. An unreadable file raises no question.
    if (!foundation::readFile(path, bytes)) return;
    auto alert = ui::AlertView::create(ui::localized("Note"), compressionPromptText(int64_t(bytes.size())),
                                       nullptr, ui::localized("No"), {ui::localized("Yes")});
    alert->setTag(2);
    alert->onClick = ui::tiedTo(screen_, [this, path, bytes](int button) {
        if (button == 1) sendMediaBytes(bytes, "media", ChatMediaSource::Movie, path);
    });
    alert->show();
}

void ChatMediaController::presentPicker(ui::ImagePickerControllerSourceType source, bool movies) {
    picker_ = std::make_shared<ui::ImagePickerController>();
    picker_->setSourceType(source);
    if (movies) picker_->setMediaTypes({"public.movie"});
    // A photo starts on the back camera; the picker's switch turns to the other one.
    if (source == ui::ImagePickerControllerSourceType::Camera)
        picker_->setCameraDevice(ui::ImagePickerControllerCameraDevice::Rear);
    picker_->setAllowsEditing(false);
    picker_->setDelegate(this);
    // After the sheet's tap has been handled.
    foundation::dispatchMain(ui::tiedTo(screen_, [this] {
        // Read again when the posted call runs: picker_ may have been reset by then, or may hold a
        // newer picker.
        if (picker_) screen_.presentViewController(picker_, true);
    }));
}

// Sorts a pick three ways: a photo from the camera goes through the compose screen, a movie
// through the size question, and any other picture straight to imageNeedUpload. Other media types
// close the picker and send nothing.
void ChatMediaController::didFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                                        const ui::ImagePickerMediaInfo& info) {
    picker.setDelegate(nullptr);
    const bool camera = picker.sourceType() == ui::ImagePickerControllerSourceType::Camera;
    const ui::Image taken = !info.editedImage.isNull() ? info.editedImage : info.originalImage;
    if (camera && info.mediaType == "public.image" && !taken.isNull()) {
        // A photo just taken is decorated first (tone and frame), on the main thread, once the
        // camera has gone; Accept sends it.
        compose_ = std::make_shared<PhotoComposeController>(
            taken, host_.mediaWebBase(), ui::tiedTo(screen_, [this](const ui::Image& done) {
                imageNeedUpload(done);
                compose_.reset();
            }));
        std::static_pointer_cast<PhotoComposeController>(compose_)->setIsShowBtFrame(true);
        picker.dismissViewController(true, ui::tiedTo(screen_, [this] {
                                         if (compose_) screen_.presentViewController(compose_, true);
                                     }));
        picker_.reset();
        return;
    }
    picker.dismissViewController(true);
    // This may drop the last reference to the picker, so picker must not be used below; what is
    // needed from it was read above.
    picker_.reset();
    if (info.mediaType == "public.movie") {
        const std::string scheme = "file://";
        const std::string url = info.mediaURL;
        askToSendMovie(url.rfind(scheme, 0) == 0 ? decodedPath(url.substr(scheme.size())) : url);
        return;
    }
    if (info.mediaType != "public.image") return;
    // The edited picture when there is one, else the original one, both at their own size.
    const ui::Image picture = !info.editedImage.isNull() ? info.editedImage : info.originalImage;
    if (picture.isNull()) return;
    imageNeedUpload(picture);
}

void ChatMediaController::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    picker.setDelegate(nullptr);
    picker.dismissViewController(true);
    picker_.reset();
}

// Whatever format was picked, a PNG is sent. A null picture, or one that encodes to no bytes,
// sends nothing and gives false.
bool ChatMediaController::imageNeedUpload(const ui::Image& picture) {
    if (picture.isNull()) return false;
    const std::vector<uint8_t> png = picture.pngData();
    if (png.empty()) return false;
    return sendMediaBytes(std::string(png.begin(), png.end()), "image", ChatMediaSource::Picture).has_value();
}

// Three outcomes: nullopt stops the send, 0 means no schedule, and another value is the time to
// send at. A room ignores schedule mode and gets 0.
std::optional<double> ChatMediaController::mediaSchedule() {
    if (s_.room() || !s_.scheduleMode()) return 0.0;
    const auto chosen = s_.selectedDate();
    // The present moment counts as past: with now at 1000, a choice of 1000 is refused and 1001 is
    // accepted.
    if (chosen && *chosen <= host_.now()) {
        ui::AlertView::create("", ui::localized(kPastTimeAlert), nullptr, ui::localized("OK"))->show();
        return std::nullopt;
    }
    // Schedule mode with no date chosen yet gives 0, so the media goes out unscheduled.
    return chosen.value_or(0.0);
}

std::optional<std::string> ChatMediaController::sendMediaBytes(const std::string& bytes,
                                                               const std::string& type,
                                                               ChatMediaSource source,
                                                               const std::string& pickedPath) {
    // Settled before anything touches the disk, so a refused time leaves no file behind.
    const auto schedule = mediaSchedule();
    if (!schedule) return std::nullopt;
    const std::string folder = host_.mediaFolder();
    if (folder.empty()) return std::nullopt;
    // A fresh UUID goes into the making of each name, so sending the same picture twice does not
    // reuse the first one's name.
    const std::string name =
        chatMediaFileName(engine::NgnStringUtils::generateUuidString(), source, pickedPath);
    std::string error;
    // The file must be complete before the message exists, because the stored message's bubble
    // uploads it by name. folder + name relies on the final slash that mediaFolder promises.
    if (!foundation::writeFileAtomically(folder + name, bytes, &error)) {
        // Nothing to upload: no message either.
        ui::AlertView::create(ui::localized("Note"),
                              ui::localized("The file could not be saved.") + " " + error, nullptr,
                              ui::localized("OK"))
            ->show();
        return std::nullopt;
    }
    if (!host_.sendMedia(s_.party(), type, name, "", *schedule)) return std::nullopt;
    // The bare file name, without its folder, as the host was given it.
    return name;
}

// A tap asks the disk again: a download may have ended since the bubble was laid out.
const ChatMediaController::FileState& ChatMediaController::tappedFileState(const ChatMessage& message) {
    const auto found = files_.find(message.id);
    // Only an entry whose file was missing is dropped. One with its file present is kept, which
    // spares decoding the thumbnail or card again on each tap.
    if (found != files_.end() && !found->second.info.present) files_.erase(found);
    return fileState(message);
}

// The first call for a message does the disk work: thumbnail, contact card, length of a note.
// Later calls get the kept entry, so a file that arrives afterwards goes unseen until the entry is
// erased. The result refers into files_ and must not be used once its entry has been erased.
const ChatMediaController::FileState& ChatMediaController::fileState(const ChatMessage& message) {
    const auto found = files_.find(message.id);
    if (found != files_.end()) return found->second;
    FileState state;
    state.info = host_.mediaFileOf(message);
    if (!state.info.thumbnail.empty()) state.thumbnail = ui::Image::fromFile(state.info.thumbnail);
    if (state.info.present && mediaBlockKind(message.kind) == MediaBlockKind::Card) {
        std::string text;
        // An unreadable file and one without a card both give an empty list; person then stays
        // unset, and clickVcard opens nothing.
        const auto people = foundation::readFile(state.info.path, text)
                                ? addressbook::parseVCards(text).people
                                : std::vector<addressbook::ABPerson>{};
        if (!people.empty()) {
            const addressbook::ABPerson& p = people.front();
            state.person = p;
            // a and b are the name parts in display order: first name Ann and last name Lee give
            // "Ann Lee" with firstNameFirst, else "Lee Ann". With one part missing, the other
            // stands alone.
            const std::string& a = firstNameFirst ? p.firstName : p.lastName;
            const std::string& b = firstNameFirst ? p.lastName : p.firstName;
            // A card with no name parts (one written with only its formatted name) shows that name.
            state.cardName = !a.empty() && !b.empty() ? a + " " + b
                             : !p.lastName.empty()    ? p.lastName
                             : !p.firstName.empty()   ? p.firstName
                                                      : p.compositeName;
            // Of several numbers the last one in the card is shown.
            if (!p.phones.empty()) state.cardNumber = p.phones.back().value;
            state.cardPicture = ui::Image::fromData(p.imageData);
            // Judged by the decoded picture, not by whether the card carried image data, because
            // attach chooses between card picture and thumbnail by this flag.
            state.cardHasPicture = !state.cardPicture.isNull();
        }
    }
    // A kind with both the audio and the image bit is not opened as a note, so its duration keeps
    // its default.
    if (state.info.present && (message.kind & body_kind::audio) && !(message.kind & body_kind::image)) {
        // Read once for its length, as the player reads it.
        if (const auto player = av::AudioPlayer::create(state.info.path))
            state.audioDuration = player->duration();
    }
    return files_.emplace(message.id, std::move(state)).first->second;
}

// Copies the file facts into the bubble before it is laid out. A row without a media block is left
// untouched, and its files are not looked up.
void ChatMediaController::fillMedia(BubbleMessage& bubble, const ChatMessage& message) {
    if (!mediaBlockKind(message.kind)) return;
    const FileState& file = fileState(message);
    bubble.media.hasLocalPath = file.info.hasLocalPath;
    bubble.media.filePresent = file.info.present;
    // No thumbnail gives an empty size. thumbnailHeight below is taken from this field, so it has
    // to be set first.
    bubble.media.thumbnail = file.thumbnail.isNull() ? ui::Size{} : file.thumbnail.size();
    bubble.mediaFilePresent = file.info.present;
    bubble.thumbnailHeight = bubble.media.thumbnail.height;
    bubble.media.audioDuration = file.audioDuration;
    bubble.media.cardName = file.cardName;
    bubble.media.cardNumber = file.cardNumber;
    bubble.media.cardHasPicture = file.cardHasPicture;
    // A row built again while its note plays picks up the running countdown; otherwise it would
    // show the full length and a stopped state until the next tick.
    if (playingId_ == message.id) {
        bubble.media.audioCount = timerCount_;
        bubble.media.audioPlaying = true;
    }
}

// Fills a cell's media view from a finished layout and ties its buttons to this controller. The
// order matters: the stored message is consulted before show, since show is handed the flags that
// start transfers.
void ChatMediaController::attach(BaloonCell& cell, const BubbleLayout& layout, const ChatMessage& message) {
    if (!layout.media) return;
    MediaBubble::Message m;
    m.id = message.id;
    m.status = message.status;
    m.audio = (message.kind & body_kind::audio) != 0;
    m.left = layout.left;
    // A bubble on the left does not start an upload, even if the layout asks for one.
    m.startsUpload = layout.startsUpload && !layout.left;
    // A failed button that resends a text is not passed on: the media view gets just the one that
    // retries a transfer.
    if (layout.failedButton && !layout.failedResends) m.failedButton = layout.failedButton;
    MediaBubble::Actions actions;
    const int64_t id = message.id;
    bool layoutStale = false;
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
    // The message is captured by value, because the tap may come long after the list that the
    // reference points into has been replaced.
    actions.tap = [this, message, alive, tap = layout.media->tap] {
        if (!alive.expired()) mediaTapped(message, tap);
    };
    actions.reUpLoad = [this, message, alive] {
        if (!alive.expired()) reUpLoad(message);
    };
    actions.reDownLoad = [this, message, alive] {
        if (!alive.expired()) reDownLoad(message);
    };
    // A transfer that ended since the list was read has changed the message: the row is drawn
    // again from the stored one rather than starting the transfer once more.
    if (layout.media->startsDownload || m.startsUpload)
        if (const auto stored = host_.storedMessage(id);
            stored && (stored->status != message.status || stored->messageStatus != message.messageStatus)) {
            // The stored status replaces the one the list was read with. The upload stays due only
            // while messageStatus is unchanged, so a transfer already under way or finished is not
            // started twice.
            m.status = stored->status;
            m.startsUpload = m.startsUpload && stored->messageStatus == message.messageStatus;
            layoutStale = true;
        }
    const FileState& file = fileState(message);
    MediaBlockLayout block = *layout.media;
    // A stale row must not start its download either: the redraw asked for below decides that from
    // the stored message.
    if (layoutStale) block.startsDownload = false;
    cell.media().show(block, m, file.cardHasPicture ? file.cardPicture : file.thumbnail,
                      host_.mediaTransfers(), actions);
    // Held weakly, so the map does not keep views alive. Cells are used again for other messages,
    // which is why showNote compares the id before it writes.
    bubbles_[id] = cell.media().shared_from_this();
    // Comes last, after the cell has been filled. refresh just posts its work, so the views are
    // not rebuilt while this method still uses them.
    if (layoutStale) actions.refresh();
}

// Three cases by the message's own time. With now at 1000: a schedule of 0 offers a plain retry;
// 1500 offers a retry at 1500, or at 2000 if the user has picked 2000, while a pick of 900 is
// ignored; 1000 or less asks for a new time first.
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
    // This button just opens the time chooser. The upload is not retried until the user taps the
    // failed message again.
    sheet->onClick = ui::tiedTo(screen_, [this](int button) {
        if (button == 0 && s_.showSchedule) s_.showSchedule();
    });
    sheet->showInView(screen_.view());
}

void ChatMediaController::showUpLoadMediaActionsheet(const ChatMessage& message, double schedule) {
    auto sheet = ui::ActionSheet::create(
        ui::localized("Your message was not uploaded. Tap \"Try Again\" to send this message."), nullptr,
        ui::localized("Cancel"), "", {ui::localized("Try Again")});
    sheet->setTag(1002);
    sheet->setPresenter(screen_);
    const int64_t id = message.id;
    // The id and the time are copied into the handler, so the sheet does not depend on the row or
    // its message. Cancel leaves the stored message as it was.
    sheet->onClick = ui::tiedTo(screen_, [this, id, schedule](int button) {
        if (button != 0) return;
        host_.retryUpload(id, schedule);
        forget(id);
        if (s_.refresh) s_.refresh(id);
    });
    sheet->showInView(screen_.view());
}

// Unlike the two media retries, this one has no file state to forget, so it goes straight from the
// host to the refresh.
void ChatMediaController::resendSMS(const ChatMessage& message) {
    showTryAgainSheet(ui::localized("Your message was not sent. Tap \"Try Again\" to send this message."),
                      1000, message.id, [this, id = message.id] { host_.resendText(id); });
}

void ChatMediaController::reDownLoad(const ChatMessage& message) {
    showTryAgainSheet(
        ui::localized("Your message was not downloading. Tap \"Try Again\" to send this message."), 1001,
        message.id, [this, id = message.id] {
            host_.retryDownload(id);
            forget(id);
        });
}

void ChatMediaController::showTryAgainSheet(const std::string& title, int tag, int64_t id,
                                            std::function<void()> tryAgain) {
    auto sheet =
        ui::ActionSheet::create(title, nullptr, ui::localized("Cancel"), "", {ui::localized("Try Again")});
    sheet->setTag(tag);
    sheet->setPresenter(screen_);
    sheet->onClick = ui::tiedTo(screen_, [this, id, tryAgain = std::move(tryAgain)](int button) {
        if (button != 0) return;
        // Runs before the refresh, so the row is drawn from the message as the host has just
        // changed it.
        tryAgain();
        if (s_.refresh) s_.refresh(id);
    });
    sheet->showInView(screen_.view());
}

// Maps the button's touches onto one hold: down begins it, dragging may cancel it, and all three
// ways of ending a touch finish it, so a touch taken away by the system does not leave the
// microphone running. The button is kept as a plain pointer and must outlive its use here.
void ChatMediaController::installVoiceNotes(VoiceNoteButton& send, std::function<bool()> textEmpty) {
    send_ = &send;
    textEmpty_ = std::move(textEmpty);
    send.addTarget(
        screen_, [this] { beginRecord(); }, ui::TouchDown);
    send.addTarget(
        screen_, [this] { mayCancelRecord(); }, ui::TouchDragInside | ui::TouchDragOutside);
    send.addTarget(
        screen_, [this] { finishedRecord(); }, ui::TouchUpInside | ui::TouchUpOutside | ui::TouchCancel);
}

// Covers both ways of recording. A paused panel recording still counts, since isRecording stays
// true through a pause; record_pause_Audio relies on the same thing.
bool ChatMediaController::isAudioRecording() const {
    return (recorder_ && recorder_->isRecording()) || (panelRecorder_ && panelRecorder_->isRecording());
}

namespace {

// Falls back to a white system icon when the named picture is not found, so the button still shows
// something to press.
ui::Image panelPicture(const char* name, const char* glyph) {
    ui::Image picture = ui::Image::named(name);
    return picture.isNull() ? ui::Image::icon(glyph, 24).tinted(ui::Color::white()) : picture;
}

std::shared_ptr<ui::Button> panelButton(const ui::Rect& frame, const ui::Image& picture) {
    auto button = std::make_shared<ui::Button>(frame, ui::ButtonType::Custom);
    button->setImage(picture);
    return button;
}

std::shared_ptr<ui::Button> panelTextButton(const ui::Rect& frame, const std::string& title,
                                            ui::Color colour) {
    auto button = std::make_shared<ui::Button>(frame, ui::ButtonType::Custom);
    button->setTitle(title);
    button->setTitleFont(ui::Font::boldSystemFont(11));
    button->setTitleColor(ui::Color::white());
    button->setBackgroundColor(colour);
    button->setCornerRadius(4);
    return button;
}

} // namespace

// Builds what the recording panel and the review panel share, the background and the seconds
// label. The caller adds its own buttons and puts the panel on screen.
std::shared_ptr<ui::View> ChatMediaController::makeRecorderPanel() {
    // Over the attachment menu while it shows, else at the top of the chat.
    auto panel = std::make_shared<ui::View>(ui::Rect(60, panelOverMenu_ ? 100 : 0, 200, 230));
    if (ui::Image back = ui::Image::named("200_231.png"); !back.isNull()) {
        auto picture = std::make_shared<ui::ImageView>();
        picture->setFrame(panel->bounds());
        picture->setImage(back);
        panel->addSubview(picture);
    } else {
        panel->setBackgroundColor(ui::Color::rgb(40, 44, 52, 0.92));
        panel->setCornerRadius(12);
        auto microphone = std::make_shared<ui::ImageView>();
        microphone->setFrame(ui::Rect(60, 50, 80, 80));
        microphone->setImage(
            ui::Image::icon("audio-input-microphone-symbolic", 64).tinted(ui::Color::white()));
        microphone->setContentMode(ui::ContentMode::Center);
        panel->addSubview(microphone);
    }
    auto seconds = std::make_shared<ui::Label>();
    seconds->setFrame(ui::Rect(150, 0, 50, 30));
    seconds->setTextAlignment(ui::TextAlignment::Center);
    seconds->setTextColor(ui::Color::white());
    seconds->setBackgroundColor(ui::Color::clear());
    panel->addSubview(seconds);
    // Clears the handles of the former panel's buttons but does not take its view off the screen,
    // so hideAudioRecordView has to run first; both callers do that.
    recorderPanel_ = {};
    recorderPanel_.view = panel;
    recorderPanel_.seconds = seconds;
    return panel;
}

namespace {
// A desktop asks no permission: what can be missing is the microphone itself.
void showNoMicrophoneAlert() {
    ui::AlertView::create(ui::localized("No Microphone"),
                          ui::localized("No microphone was found on this computer. Connect one, or choose "
                                        "it in the system's sound settings, and try again."),
                          nullptr, ui::localized("Dismiss"))
        ->show();
}
} // namespace

void ChatMediaController::RecordAudio(bool menuShown) {
    // Discards an earlier recording, preview and panel, so a second tap or a retake starts again
    // from zero.
    hideAudioRecordView();
    // Remembered because the review panel and a retake are placed by the same choice later, when
    // menuShown is no longer at hand.
    panelOverMenu_ = menuShown;
    panelRecorder_ = std::make_unique<av::VoiceNoteRecorder>();
    if (!panelRecorder_->hasMicrophone()) {
        // Dropped before the alert, so that no panel recorder remains for the other methods to
        // find.
        panelRecorder_.reset();
        showNoMicrophoneAlert();
        return;
    }
    auto panel = makeRecorderPanel();
    auto& p = recorderPanel_;
    p.record =
        panelButton(ui::Rect(10, 190, 30, 30), panelPicture("ipad_mic_record.png", "media-record-symbolic"));
    p.record->addTarget(
        screen_, [this] { record_pause_Audio(); }, ui::TouchUpInside);
    p.stop = panelButton(ui::Rect(85, 190, 30, 30),
                         panelPicture("ipad_mic_list.png", "media-playback-stop-symbolic"));
    p.stop->addTarget(
        screen_, [this] { stopRecordAudio(); }, ui::TouchUpInside);
    // Nothing has been recorded yet; record_pause_Audio enables it once the microphone runs.
    p.stop->setEnabled(false);
    p.cancel = panelButton(ui::Rect(160, 190, 30, 30), panelPicture("delete_48.png", "user-trash-symbolic"));
    p.cancel->setTitleColor(ui::Color::black());
    p.cancel->addTarget(
        screen_, [this] { RecordAudioCancel(); }, ui::TouchUpInside);
    for (const auto& b : {p.record, p.stop, p.cancel})
        panel->addSubview(b);
    screen_.view()->addSubview(panel);
}

// One button for three states: idle starts a recording, running pauses it, paused resumes it. A
// chat note that is playing is stopped first in each case.
void ChatMediaController::record_pause_Audio() {
    auto& p = recorderPanel_;
    if (!panelRecorder_ || !p.record) return;
    stopPlayback();
    const bool recording = panelRecorder_->isRecording() && !panelRecorder_->isPaused();
    if (!recording) {
        if (!panelRecorder_->isRecording()) {
            std::string error;
            // A failed start returns before the picture, timer and buttons change, so the panel
            // still offers Record.
            if (!panelRecorder_->record(&error)) {
                TSK_DEBUG_ERROR("error: %s", error.c_str());
                return;
            }
        } else {
            panelRecorder_->resume();
        }
        p.record->setImage(panelPicture("ipad_mic_pause.png", "media-playback-pause-symbolic"));
        // Each start or resume makes a new timer, while count_ carries on: three ticks, a pause
        // and two more ticks show five seconds.
        countTimer_ = foundation::Timer::scheduledTimer(
            1.0, true, ui::tiedTo(screen_, [this](foundation::Timer&) { countup(); }));
        p.stop->setEnabled(true);
        // Cancel can be pressed before the start or in a pause, Stop while the recording runs; the
        // pause branch swaps the two back.
        p.cancel->setEnabled(false);
    } else {
        panelRecorder_->pause();
        p.record->setImage(panelPicture("ipad_mic_record.png", "media-record-symbolic"));
        p.stop->setEnabled(false);
        p.cancel->setEnabled(true);
        if (countTimer_) countTimer_->invalidate();
        countTimer_.reset();
    }
}

void ChatMediaController::countup() {
    // Counts timer ticks, not recorded samples: a stretch of 2.7 seconds between Record and Pause
    // adds 2.
    ++count_;
    if (recorderPanel_.seconds) recorderPanel_.seconds->setText(recordCounterText(count_));
}

void ChatMediaController::stopRecordAudio() {
    if (!panelRecorder_) return;
    const std::string path = foundation::documentsDirectory() + "/sound.m4a";
    std::string error;
    const bool written = panelRecorder_->stop(path, &error);
    // Stopped before the microphone gave its first samples: nothing to keep, and nothing went wrong.
    const bool heardNothing = panelRecorder_->seconds() == 0;
    // The recorder's seconds and count_ are read before the panel closes, because
    // hideAudioRecordView drops the recorder and sets count_ to 0. The review panel shows this
    // copy.
    const int counted = count_;
    hideAudioRecordView();
    if (!written) {
        if (heardNothing)
            TSK_DEBUG_WARN("voice note: stopped before anything was recorded");
        else
            TSK_DEBUG_ERROR("voice note not written: %s", error.c_str());
        return;
    }
    // Set once the file has been written; playing and uploading the note both start from this
    // path.
    recordedNote_ = path;
    // The review: listen, retake or upload.
    auto panel = makeRecorderPanel();
    auto& p = recorderPanel_;
    p.seconds->setText(recordCounterText(counted));
    p.retake = panelTextButton(ui::Rect(10, 190, 42, 30), ui::localized("Retake"), ui::Color::black());
    p.retake->addTarget(
        screen_, [this] { retakeAudioRecord(); }, ui::TouchUpInside);
    p.play =
        panelButton(ui::Rect(85, 190, 30, 30), panelPicture("play.png", "media-playback-start-symbolic"));
    p.play->addTarget(
        screen_, [this] { playRecorderNote(); }, ui::TouchUpInside);
    p.upload =
        panelTextButton(ui::Rect(150, 190, 42, 30), ui::localized("Upload"), ui::Color::rgb(0, 122, 255));
    p.upload->addTarget(
        screen_, [this] { uploadRecorderNote(); }, ui::TouchUpInside);
    for (const auto& b : {p.retake, p.play, p.upload})
        panel->addSubview(b);
    screen_.view()->addSubview(panel);
}

void ChatMediaController::retakeAudioRecord() {
    // Closes the review and opens an empty recorder panel in the same place. Recording does not
    // start until Record is pressed.
    RecordAudio(panelOverMenu_);
}

void ChatMediaController::playRecorderNote() {
    if (recordedNote_.empty()) return;
    // A second tap stops the preview. After the note has run out, isPlaying is false, so a tap
    // makes a new player and starts from the beginning.
    if (notePlayer_ && notePlayer_->isPlaying()) {
        notePlayer_->stop();
        return;
    }
    stopPlayback();
    notePlayer_ = av::AudioPlayer::create(recordedNote_);
    if (notePlayer_) notePlayer_->play();
}

void ChatMediaController::uploadRecorderNote() {
    // recordedNote_ is not cleared by closing the panel, and it may be empty if no note was
    // written. Closing comes before the upload so that the preview has stopped when the file is
    // read.
    const std::string path = recordedNote_;
    hideAudioRecordView();
    if (!path.empty()) uploadRecordAudios(path);
}

void ChatMediaController::resetAudioRecordView() {
    // stopRecordAudio also ends up here after its stop call, so cancel on a recording that has
    // already ended has to leave the written file alone.
    if (panelRecorder_) panelRecorder_->cancel();
    panelRecorder_.reset();
    if (recorderPanel_.seconds) recorderPanel_.seconds->setText("");
    count_ = 0;
    if (countTimer_) countTimer_->invalidate();
    countTimer_.reset();
    if (recorderPanel_.cancel) recorderPanel_.cancel->setEnabled(true);
}

// Can be called with no panel open, as RecordAudio does the first time: each part is tested before
// use. It also serves as the full reset between the recorder panel and the review.
void ChatMediaController::hideAudioRecordView() {
    resetAudioRecordView();
    if (notePlayer_) notePlayer_->stop();
    notePlayer_.reset();
    if (recorderPanel_.view) recorderPanel_.view->removeFromSuperview();
    recorderPanel_ = {};
}

// The held note alone; the panel's recording does not count here, and without a held note the
// answer is 0.
double ChatMediaController::recordedSeconds() const {
    return recorder_ ? recorder_->seconds() : 0;
}

// Measured across the screen, not within the button, so that a drag can be compared with the
// button's position. send_ must be set, which holds for the touch handlers that installVoiceNotes
// adds.
double ChatMediaController::touchX() const {
    return send_->convertPoint(send_->lastTouch(), screen_.view()).x;
}

void ChatMediaController::beginRecord() {
    // hold_ decides from the text field's state whether this touch records at all; if not, nothing
    // here changes.
    if (!hold_.begin(touchX(), textEmpty_ && textEmpty_())) return;
    stopPlayback();
    recorder_ = std::make_unique<av::VoiceNoteRecorder>();
    if (!recorder_->hasMicrophone()) {
        // The hold has already begun, so each failure below ends it with a length of 0. Otherwise
        // hold_.recording() would stay true and later drags would act on a recorder that is gone.
        hold_.finish(0);
        recorder_.reset();
        showNoMicrophoneAlert();
        return;
    }
    std::string error;
    if (!recorder_->record(&error)) {
        TSK_DEBUG_ERROR("error: %s", error.c_str());
        hold_.finish(0);
        recorder_.reset();
        return;
    }
    // Dimmed only after the recording has really started; removeRecordView brings it back to full.
    send_->setAlpha(0.4);
    ui::View& root = *screen_.view();
    // The strip covers the footer that holds the button. For a button without a parent, a footer
    // 44 high is assumed: in a view 480 high the strip starts at 436.
    const double footerTop =
        send_->superview() ? send_->superview()->frame().y() : root.bounds().height() - 44;
    panel_ = std::make_shared<ui::View>(ui::Rect(0, footerTop, 250, 40));
    panel_->setBackgroundColor(ui::Color::rgb(200, 219, 224));
    auto microphone = std::make_shared<ui::ImageView>();
    microphone->setFrame(ui::Rect(10, 5, 18, 28));
    microphone->setImage(ui::Image::icon("audio-input-microphone-symbolic", 22));
    microphone->setContentMode(ui::ContentMode::Center);
    microphone->setTag(1);
    panel_->addSubview(microphone);
    counter_ = std::make_shared<ui::Label>();
    counter_->setFrame(ui::Rect(50, 5, 80, 24));
    counter_->setText("00:00");
    counter_->setFont(ui::Font::systemFont(25));
    counter_->setTextColor(ui::Color::black());
    panel_->addSubview(counter_);
    slide_ = std::make_shared<ui::Label>();
    slide_->setFrame(ui::Rect(120, 4, 130, 28));
    slide_->setText(ui::localized("Slide to cancel <"));
    slide_->setFont(ui::Font::systemFont(14));
    slide_->setTextColor(ui::Color::blue());
    panel_->addSubview(slide_);
    root.addSubview(panel_);
    recordTimer_ =
        foundation::Timer::scheduledTimer(1.0, true, ui::tiedTo(screen_, [this](foundation::Timer&) {
                                              // The label takes its time from the recorder itself,
                                              // unlike the panel's tick counter. The microphone is
                                              // found by its tag and toggled, so it blinks once a
                                              // second.
                                              if (!recorder_ || !counter_) return;
                                              counter_->setText(recordCounterText(recorder_->seconds()));
                                              if (auto* mic = panel_->viewWithTag(1))
                                                  mic->setHidden(!mic->isHidden());
                                          }));
}

void ChatMediaController::mayCancelRecord() {
    if (!hold_.recording()) return;
    // Both values are in screen coordinates: where the finger is, and the button's left edge.
    const VoiceNoteHold::Drag d =
        hold_.moved(touchX(), send_->convertPoint(ui::Point{0, 0}, screen_.view()).x);
    if (slide_ && d.labelShift != 0) slide_->setFrame(slide_->frame().offsetBy(d.labelShift, 0));
    // Sliding far enough ends the recording while the finger is still down. The release that
    // follows reaches finishedRecord, finds no recorder and sends nothing.
    if (d.cancelled) {
        if (recorder_) recorder_->cancel();
        recorder_.reset();
        removeRecordView();
    }
}

void ChatMediaController::finishedRecord() {
    // The length is read while the recorder is still there; hold_.finish uses it to decide whether
    // the note is worth sending.
    const double seconds = recorder_ ? recorder_->seconds() : 0;
    const bool send = hold_.finish(seconds);
    // Ahead of the recorder test, so the strip goes and the button regains its look even when
    // there is nothing to send.
    removeRecordView();
    if (!recorder_) return; // none held, or ended already by a call
    if (!send) {
        recorder_->cancel();
        recorder_.reset();
        return;
    }
    if (const auto path = writeHeldNote()) uploadRecordAudios(*path);
}

// Needs a recorder_, which both callers have tested. The recorder is released whether or not the
// file was written, so isAudioRecording no longer counts it afterwards.
std::optional<std::string> ChatMediaController::writeHeldNote() {
    const std::string path = foundation::documentsDirectory() + "/sound.m4a";
    std::string error;
    const bool written = recorder_->stop(path, &error);
    recorder_.reset();
    if (!written) {
        TSK_DEBUG_ERROR("voice note not written: %s", error.c_str());
        return std::nullopt;
    }
    return path;
}

void ChatMediaController::interruptRecording() {
    // The panel's recording stops as its Stop does: the review keeps the note to listen to, retake or
    // upload once the call is over (a pause would keep the microphone open under the call).
    if (panelRecorder_ && panelRecorder_->isRecording()) stopRecordAudio();
    if (!recorder_ || !hold_.recording()) return;
    // The held note ends here, not at a release that may come under the call's screen: one long
    // enough to send is kept, and the question about it waits for the chat to be in front again.
    const bool keep = hold_.finish(recorder_->seconds());
    removeRecordView();
    if (!keep) {
        recorder_->cancel();
        recorder_.reset();
        return;
    }
    // Just the path is kept here; askAboutInterruptedNote puts the question later. A finger still
    // on the button lifts into finishedRecord, which finds recorder_ empty and returns.
    if (const auto path = writeHeldNote()) interruptedNote_ = *path;
}

void ChatMediaController::askAboutInterruptedNote() {
    if (interruptedNote_.empty()) return;
    // Emptied before the alert shows, so another call while it is open does not ask about the same
    // note twice. Cancel simply lets the note go.
    const std::string path = std::exchange(interruptedNote_, std::string());
    auto alert =
        ui::AlertView::create(ui::localized("Incall"), ui::localized("Do you want to send audio message?"),
                              nullptr, ui::localized("Cancel"), {ui::localized("Send")});
    alert->setTag(222);
    alert->onClick = ui::tiedTo(screen_, [this, path](int button) {
        if (button == 1) uploadRecordAudios(path);
    });
    alert->show();
}

// Sends a copy: sendMediaBytes writes the bytes to the media folder under a new name, so recording
// over the source file later does not change a note already sent. An unreadable file sends
// nothing.
void ChatMediaController::uploadRecordAudios(const std::string& path) {
    std::string bytes;
    if (!foundation::readFile(path, bytes)) return;
    sendMediaBytes(bytes, "audio", ChatMediaSource::VoiceNote);
}

void ChatMediaController::stopRecordTimer() {
    if (recordTimer_) recordTimer_->invalidate();
    recordTimer_.reset();
}

// Takes down the hold's strip, timer and dimming but leaves recorder_ alone; the caller decides
// whether the recording is cancelled or written. Calling it with nothing shown does no harm, as
// each part is tested.
void ChatMediaController::removeRecordView() {
    stopRecordTimer();
    if (panel_) panel_->removeFromSuperview();
    panel_.reset();
    counter_.reset();
    slide_.reset();
    if (send_) send_->setAlpha(1);
}

void ChatMediaController::mediaTapped(const ChatMessage& message, MediaTap tap) {
    if (tap == MediaTap::PlayAudio) playAudio(message);
    if (tap == MediaTap::ClickVcard) clickVcard(message);
    // The layout's tap is not enough for a picture: the kind must carry the image bit too.
    if (tap == MediaTap::PlayImage && (message.kind & body_kind::image)) playImage(message);
    if (tap == MediaTap::PlayMovie) playMovie(message);
    if (tap == MediaTap::MapViewZoom) mapViewZoom(message);
}

void ChatMediaController::mapViewZoom(const ChatMessage& message) {
    // A text that is no position opens nothing.
    const auto place = parseLocationText(message.location);
    if (!place) return;
    ChatMapViewController::Actions actions;
    actions.openUrl = [this](const std::string& url) { host_.openUrl(url); };
    actions.hideLocationView = [this] { mapView_.reset(); };
    auto map = std::make_shared<ChatMapViewController>(*place, true, host_.mapSettings(),
                                                       host_.currentPosition(), std::move(actions));
    mapView_ = map;
    // Pushed where the screen sits in a navigation controller, otherwise presented over it.
    // mapView_ holds the map in both cases, until hideLocationView is called.
    if (auto* navigation = screen_.navigationController())
        navigation->pushViewController(map, true);
    else
        screen_.presentViewController(map, true);
}

void ChatMediaController::playMovie(const ChatMessage& message) {
    const FileState& file = tappedFileState(message);
    if (!file.info.present) return; // still downloading
    // file refers into files_ and is used again below, so nothing between here and there may erase
    // that entry; stopPlayback leaves the cache alone.
    stopPlayback();
    ChatImageViewController::Actions actions;
    actions.albumFolder = [this] { return host_.photoAlbumFolder(); };
    actions.pickContact = [this](std::function<void(const std::string&, const std::string&)> done) {
        host_.pickContact(std::move(done));
    };
    const int64_t id = message.id;
    // Forwarding goes by the stored message's id, so the host works from its own record and not
    // from the viewer's file.
    actions.forward = [this, id](const std::string& party) { return host_.forwardMessage(id, party); };
    videoPlayer_ = std::make_shared<ChatVideoViewController>(file.info.path, std::move(actions));
    screen_.presentViewController(videoPlayer_, true);
}

void ChatMediaController::playImage(const ChatMessage& message) {
    const FileState& file = tappedFileState(message);
    if (!file.info.present) return; // still downloading
    // The viewer gets the full picture from the message's file, not the bubble's thumbnail. A file
    // that does not load as a picture opens nothing.
    const ui::Image picture = ui::Image::fromFile(file.info.path);
    if (picture.isNull()) return;
    ChatImageViewController::Actions actions;
    actions.albumFolder = [this] { return host_.photoAlbumFolder(); };
    actions.pickContact = [this](std::function<void(const std::string&, const std::string&)> done) {
        host_.pickContact(std::move(done));
    };
    const int64_t id = message.id;
    actions.forward = [this, id](const std::string& party) { return host_.forwardMessage(id, party); };
    auto viewer = std::make_shared<ChatImageViewController>(picture, std::move(actions));
    viewer->setImageURL(file.info.path);
    imageViewer_ = viewer;
    screen_.presentViewController(viewer, true);
}

void ChatMediaController::clickVcard(const ChatMessage& message) {
    const FileState& file = tappedFileState(message);
    if (!file.person) return; // nothing decoded: nothing to open
    auto person = std::make_shared<ui::PersonViewController>();
    person->setDisplayedPerson(*file.person);
    person->navigationItem().setTitle(ui::localized("Contact Info"));
    if (auto* navigation = screen_.navigationController()) {
        navigation->pushViewController(person, true);
        return;
    }
    // Without a navigation controller the card gets one of its own, to have a bar for the Back
    // button. personView_ holds that wrapper until Back dismisses it.
    auto wrapper = std::make_shared<ui::NavigationController>(person);
    person->navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
        ui::localized("Back"), ui::BarButtonItemStyle::Plain, ui::tiedTo(screen_, [this] {
            screen_.dismissViewController(true);
            personView_.reset();
        })));
    personView_ = wrapper;
    screen_.presentViewController(wrapper, true);
}

void ChatMediaController::stopPlayback() {
    if (playTimer_) playTimer_->invalidate();
    playTimer_.reset();
    if (player_) player_->stop();
    player_.reset();
    // The id is copied and the playing state cleared before the row is redrawn, so the row is
    // shown as stopped. With nothing playing, the id is 0 and no row is touched.
    const int64_t stopped = playingId_;
    playingId_ = 0;
    timerCount_ = 0;
    // The note that stops shows its whole length again.
    if (stopped) showNote(stopped, int(std::clamp(playingDuration_, 0.0, 1e6) + 0.5), false);
}

// Writes to the row of a note if it is on hand. A bubble that has gone, or that now shows another
// message, loses its entry; attach adds it again when the message gets a row.
void ChatMediaController::showNote(int64_t id, int count, bool playing) {
    const auto found = bubbles_.find(id);
    if (found == bubbles_.end()) return;
    const auto bubble = found->second.lock();
    if (!bubble || bubble->messageId() != id) {
        bubbles_.erase(found);
        return;
    }
    bubble->showAudio(audioCountText(count), playing);
}

void ChatMediaController::playAudio(const ChatMessage& message) {
    // Read first, because stopPlayback sets playingId_ back to 0. Without it, a tap on the playing
    // note would start it over.
    const bool same = playingId_ == message.id;
    stopPlayback();
    if (same) return; // a tap on the playing note stops it
    const FileState& file = tappedFileState(message);
    if (!file.info.present) return;
    std::string error;
    player_ = av::AudioPlayer::create(file.info.path, &error);
    if (!player_ || !player_->play()) {
        TSK_DEBUG_ERROR("Error: %s", error.c_str());
        player_.reset();
        ui::AlertView::create(
            ui::localized("Play audio error!"),
            ui::localized("iOS can only support some media types such as : MOV,MP4.. M4A, so it "
                          "can not read some media types from android phone."),
            nullptr, ui::localized("OK"))
            ->show();
        return;
    }
    // Set after playing has really begun, so a failed start leaves no note marked as playing and
    // no timer running.
    playingId_ = message.id;
    playingDuration_ = player_->duration();
    // The countdown starts at the rounded length: a note of 12.6 seconds shows 13, then 12 after
    // the first tick.
    timerCount_ = int(std::clamp(playingDuration_, 0.0, 1e6) + 0.5);
    const int64_t id = message.id;
    playTimer_ =
        foundation::Timer::scheduledTimer(1.0, true, ui::tiedTo(screen_, [this, id](foundation::Timer&) {
                                              // A tick that belongs to an earlier note must not
                                              // count down the present one.
                                              if (playingId_ != id) return;
                                              // The end is noticed by asking the player on each
                                              // tick, so the row may change up to a second late.
                                              // stopPlayback resets the timer that is calling,
                                              // hence the return straight after it.
                                              if (!player_ || !player_->isPlaying()) {
                                                  // The end of the note.
                                                  stopPlayback();
                                                  return;
                                              }
                                              // Stays at 0 if the player runs on longer than the
                                              // duration it gave.
                                              if (timerCount_ >= 1) --timerCount_;
                                              showNote(id, timerCount_, true);
                                          }));
    // The first tick is a second away, so the row is switched to playing here.
    showNote(id, timerCount_, true);
}

} // namespace zavrel::screens::chat
