// The chat screen's media: the attachment menu's photo, video, location and card items, the
// picker's result written under a fresh name into the media folder and stored as an own media message, and
// the media part of each row (its block filled from the file, its bubble joined to the transfer, the retry
// sheets).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AddressBookViews.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImagePickerController.h"
#include "screens/chat/BubbleLayout.h"
#include "screens/chat/ChatHost.h"
#include "screens/chat/ChatMediaFiles.h"
#include "screens/chat/VoiceNoteHold.h"

namespace zavrel::av {
class AudioPlayer;
class VoiceNoteRecorder;
} // namespace zavrel::av
namespace zavrel::foundation {
class Timer;
}
namespace ui {
class Label;
}

namespace zavrel::screens::chat {

class BaloonCell;
class MediaBubble;
class VoiceNoteButton;

class ChatMediaController : public ui::ImagePickerControllerDelegate,
                            public ui::PeoplePickerNavigationControllerDelegate {
public:
    // What the media needs of its chat screen.
    struct Screen {
        std::function<std::string()> party;
        std::function<bool()> room;
        std::function<bool()> scheduleMode;
        std::function<std::optional<double>()> selectedDate;
        // The schedule time picker (the expired-time sheet's "Schedule").
        std::function<void()> showSchedule;
        // The message's row drawn again from the stored message.
        std::function<void(int64_t id)> refresh;
    };

    ChatMediaController(ui::ViewController& screen, ChatHost& host, Screen s);
    ~ChatMediaController() override;

    // The attachment menu's Photos: "Choose Existing" or "Take Photo".
    void Photos();
    // The attachment menu's Video: "Choose Existing" (the size prompt, then the clip is sent) or "Take
    // Video" (the recorder screen).
    void RecordVideo();
    // The recorder screen's finished movie: sent as a clip.
    void FinishRecordVideoWithPath(const std::string& path);
    ui::ViewController* recorderScreen() const { return recorderScreen_.get(); }
    // The attachment menu's Location: the map in pick mode at this machine's position (none configured:
    // "Location Service Disabled"); Done sends the place under the pin with the map's picture.
    void locationSend();
    ui::ViewController* mapScreen() const { return mapView_.get(); }
    // The compose screen of a photo just taken, while it shows.
    ui::ViewController* composeScreen() const { return compose_.get(); }
    // The attachment menu's Name Card: the address book's people; the one picked is sent as a card.
    void onVcard();
    ui::PeoplePickerNavigationController* peoplePicker() const { return peoplePicker_.get(); }
    // The picture viewer and the clip player while they show.
    ui::ViewController* imageViewer() const { return imageViewer_.get(); }
    ui::ViewController* videoPlayer() const { return videoPlayer_.get(); }
    // The card's person view while it shows.
    ui::ViewController* personView() const { return personView_.get(); }
    // The person's card written as UTF-8 under a new ".vcf" name and sent; false when nothing was
    // sent (a card that cannot be written is not sent either).
    bool sendCard(const addressbook::ABPerson& person);
    // A finished picture (the picker's, the compose screen's): written as PNG and sent. False when
    // nothing was sent.
    bool imageNeedUpload(const ui::Image& picture);
    // Writes bytes under a new name and stores the message; the name, or none when nothing was sent
    // (a past schedule time, a file that could not be written).
    std::optional<std::string> sendMediaBytes(const std::string& bytes, const std::string& type,
                                              ChatMediaSource source, const std::string& pickedPath = {});

    // The media fields of a row's message (file, thumbnail), read once per message.
    void fillMedia(BubbleMessage& bubble, const ChatMessage& message);
    // The row's media bubble: joined to its transfer, its taps and failure button wired.
    void attach(BaloonCell& cell, const BubbleLayout& layout, const ChatMessage& message);
    // A message changed: its file and thumbnail are read again next time.
    void forget(int64_t id) { files_.erase(id); }

    // The composite-name order of cards: first name first.
    bool firstNameFirst = true;

    // Voice notes on the send button, held while the text is empty: the recording panel shows the
    // seconds, a slide left drops the note, releasing sends it.
    void installVoiceNotes(VoiceNoteButton& send, std::function<bool()> textEmpty);
    bool isAudioRecording() const;
    double recordedSeconds() const;
    ui::View* recordPanel() const { return panel_.get(); }
    ui::Label* recordCounter() const { return counter_.get(); }
    ui::Label* slideLabel() const { return slide_.get(); }
    // A call came in (or the chat went out of sight) while a note records: the held note ends there,
    // kept when long enough to send, and the panel's recording stops into its review. Nothing is asked
    // meanwhile.
    void interruptRecording();
    // The chat is in front again: a note ended by a call asks whether it goes out.
    void askAboutInterruptedNote();

    // The recorder panel, the other way to record a note: record and pause as often as wanted, stop,
    // then listen, retake or upload; Cancel drops the note. `menuShown` places it over the menu.
    void RecordAudio(bool menuShown);
    void record_pause_Audio();
    void stopRecordAudio();
    void retakeAudioRecord();
    void RecordAudioCancel() { hideAudioRecordView(); }
    void hideAudioRecordView();
    void uploadRecorderNote();
    void playRecorderNote();
    struct RecorderPanel {
        std::shared_ptr<ui::View> view;
        std::shared_ptr<ui::Button> record, stop, cancel; // the recording panel
        std::shared_ptr<ui::Button> retake, play, upload; // the review panel
        std::shared_ptr<ui::Label> seconds;
    };
    const RecorderPanel& recorderPanel() const { return recorderPanel_; }
    int recorderCount() const { return count_; }

    // A tap on a media bubble: a voice note plays (or stops) with its countdown; a card opens the
    // person it holds ("Contact Info").
    void mediaTapped(const ChatMessage& message, MediaTap tap);
    // Playback of voice notes, one at a time: the note that plays (0 for none) and its seconds left.
    int64_t playingNote() const { return playingId_; }
    int playingCount() const { return timerCount_; }
    // Stops the playing note (the screen disappears, recording starts).
    void stopPlayback();

    // The failure button of a media message and the sheets it leads to.
    void reUpLoad(const ChatMessage& message);
    void reDownLoad(const ChatMessage& message);
    // A failed text's marker: the sheet that sends it again.
    void resendSMS(const ChatMessage& message);
    // Sheets 1000 and 1001: "Try Again" runs the retry, then the row is drawn again.
    void showTryAgainSheet(const std::string& title, int tag, int64_t id, std::function<void()> tryAgain);

    void didFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                       const ui::ImagePickerMediaInfo& info) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override;
    void peoplePickerNavigationControllerDidCancel(ui::PeoplePickerNavigationController& picker) override;
    void didSelectPerson(ui::PeoplePickerNavigationController& picker,
                         const addressbook::ABPerson& person) override;

private:
    struct FileState {
        ChatMediaFileInfo info;
        ui::Image thumbnail;
        double audioDuration = 0;
        std::string cardName, cardNumber;
        bool cardHasPicture = false;
        ui::Image cardPicture;
        std::optional<addressbook::ABPerson> person; // a card's first person
    };
    const FileState& fileState(const ChatMessage& message);
    const FileState& tappedFileState(const ChatMessage& message);
    // The schedule to store, or none (with the alert) when the chosen time has passed.
    std::optional<double> mediaSchedule();
    void showUpLoadMediaActionsheet(const ChatMessage& message, double schedule);
    void presentPicker(ui::ImagePickerControllerSourceType source, bool movies = false);
    void askToSendMovie(const std::string& path);
    // The finger's x in the screen's view.
    double touchX() const;
    void beginRecord();
    void mayCancelRecord();
    void finishedRecord();
    // Sends the finished note's file.
    void uploadRecordAudios(const std::string& path);
    void removeRecordView();
    void stopRecordTimer();
    void playAudio(const ChatMessage& message);
    void clickVcard(const ChatMessage& message);
    void playImage(const ChatMessage& message);
    void playMovie(const ChatMessage& message);
    void mapViewZoom(const ChatMessage& message);
    // The note's bubble, when it is drawn: its countdown text and button.
    void showNote(int64_t id, int count, bool playing);
    void resetAudioRecordView();
    void countup();
    std::shared_ptr<ui::View> makeRecorderPanel();

    ui::ViewController& screen_;
    ChatHost& host_;
    Screen s_;
    std::shared_ptr<ui::PeoplePickerNavigationController> peoplePicker_;
    std::shared_ptr<ui::ViewController> personView_, imageViewer_, videoPlayer_, mapView_, compose_,
        recorderScreen_;
    std::shared_ptr<ui::ImagePickerController> picker_;
    std::map<int64_t, FileState> files_;
    VoiceNoteButton* send_ = nullptr;
    std::function<bool()> textEmpty_;
    VoiceNoteHold hold_;
    std::unique_ptr<av::VoiceNoteRecorder> recorder_;
    std::shared_ptr<ui::View> panel_;
    std::shared_ptr<ui::Label> counter_, slide_;
    std::shared_ptr<foundation::Timer> recordTimer_;
    std::string interruptedNote_; // a held note ended by a call, not yet asked about
    // The held recording written to the note's file (none when it could not be).
    std::optional<std::string> writeHeldNote();
    std::unique_ptr<av::VoiceNoteRecorder> panelRecorder_;
    RecorderPanel recorderPanel_;
    std::shared_ptr<foundation::Timer> countTimer_;
    int count_ = 0;
    bool panelOverMenu_ = false;
    std::string recordedNote_; // the stopped note's file
    std::unique_ptr<av::AudioPlayer> notePlayer_;
    std::unique_ptr<av::AudioPlayer> player_;
    int64_t playingId_ = 0;
    int timerCount_ = 0;
    double playingDuration_ = 0;
    std::shared_ptr<foundation::Timer> playTimer_;
    // The bubbles drawn, by message: the playing note's countdown changes in place, so taps are not
    // lost to a redraw every second.
    std::map<int64_t, std::weak_ptr<MediaBubble>> bubbles_;
    const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace zavrel::screens::chat
