// History records: a call (NgnHistoryAVCallEvent) or a chat message (NgnHistorySMSEvent), stored in
// the hist_event table. Fields may be read on one thread while another updates them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/services/NgnImage.h"

namespace zavrel::engine {

class NgnSMS;

enum NgnMediaType : int {
    MediaType_None = 0,
    MediaType_Audio = 1,
    MediaType_Video = 2,
    MediaType_AudioVideo = 3,
    MediaType_SMS = 4,
    MediaType_Chat = 8,
    MediaType_FileTransfer = 16,
    MediaType_Msrp = 24,
    MediaType_Presentation = 32,
    MediaType_ConferenceMeeting = 64,
    MediaType_ConferenceInvite = 128,
    MediaType_All = 511,
};

enum NgnHistoryEventStatus : int {
    HistoryEventStatus_Outgoing = 1,
    HistoryEventStatus_Incoming = 2,
    HistoryEventStatus_Missed = 4,
    HistoryEventStatus_Failed = 8,
    HistoryEventStatus_Sent = 16,
    HistoryEventStatus_Delivered = 32,
    HistoryEventStatus_DownloadFailed = 64,
    HistoryEventStatus_Seen = 128,
};

// The states a received message takes: received, and received but its media not downloaded.
inline bool isIncomingStatus(int status) {
    return status == HistoryEventStatus_Incoming || status == HistoryEventStatus_DownloadFailed;
}

class NgnHistoryEvent {
public:
    // Start = end = now, status missed, msgId = start with two decimals.
    NgnHistoryEvent(int mediaType, std::string remoteParty);
    virtual ~NgnHistoryEvent() = default;
    NgnHistoryEvent(const NgnHistoryEvent&) = delete;
    NgnHistoryEvent& operator=(const NgnHistoryEvent&) = delete;

    static std::shared_ptr<NgnHistoryEvent> createAudioVideoEventWithRemoteParty(const std::string& party,
                                                                                 bool video);
    static std::shared_ptr<NgnHistoryEvent> createSMSEventWithStatus(int status, const std::string& party);
    static std::shared_ptr<NgnHistoryEvent>
    createSMSEventWithStatus(int status, const std::string& party,
                             const std::optional<std::vector<uint8_t>>& content);
    static std::shared_ptr<NgnHistoryEvent> createSMSEventWithStatus(int status, const std::string& party,
                                                                     std::shared_ptr<NgnSMS> sms);
    static std::shared_ptr<NgnHistoryEvent>
    createSMSEventWithStatus(int status, const std::string& party,
                             const std::optional<std::vector<uint8_t>>& content,
                             const std::string& contentType);

    int64_t id() const { return mId; }
    void setId(int64_t id) { mId = id; }
    int mediaType() const { return mMediaType; }
    void setMediaType(int mediaType) { mMediaType = mediaType; }
    double start() const { return mStart; }
    void setStart(double start) { mStart = start; }
    double end() const { return mEnd; }
    void setEnd(double end) { mEnd = end; }
    bool seen() const { return mSeen; }
    void setSeen(bool seen) { mSeen = seen; }
    // Read (counted no more) while none of its rows was in sight: its "displayed" receipt goes once
    // one is. Stored as seen = 2.
    bool receiptOwed() const { return mReceiptOwed; }
    void setReceiptOwed(bool owed) { mReceiptOwed = owed; }
    // The stored value of the seen column: 0 unseen, 1 seen, 2 read with its receipt owed.
    int storedSeen() const { return mSeen ? (mReceiptOwed ? 2 : 1) : 0; }
    int status() const { return mStatus; }
    void setStatus(int status) { mStatus = status; }
    double schedule() const { return mSchedule; }
    void setSchedule(double schedule) { mSchedule = schedule; }
    // An own message sent and not yet answered by its peer.
    bool awaitingAnswer() const { return mAwaitingAnswer; }
    void setAwaitingAnswer(bool awaiting) { mAwaitingAnswer = awaiting; }
    // The status the history writes: a message still waiting for its peer's answer is written as
    // failed, so that one whose program ended before the answer reads as not sent after the restart.
    int storedStatus() const { return mAwaitingAnswer ? int(HistoryEventStatus_Failed) : mStatus.load(); }

    std::string msgId() const;
    void setMsgId(std::string msgId);
    std::string remoteParty() const;
    void setRemoteParty(std::string party);
    std::string mcuRemoteParty() const;
    void setMcuRemoteParty(std::string party);
    std::string sender() const;
    void setSender(std::string sender);
    std::string senderDisplay() const;
    void setSenderDisplay(std::string display);

    // The contact's display name, else the party, else "(null)"; looked up once.
    std::string remotePartyDisplayName();
    // The user part of the URI, or the argument itself when it has none.
    void setRemotePartyWithValidUri(const std::string& uri);

    // Larger id first.
    int compare(const NgnHistoryEvent& other) const;
    // -1 when this one started later: sorting with it puts the newest first.
    int compareHistoryEventByDateASC(const NgnHistoryEvent& other) const;
    // 1 when this one started later: sorting with it puts the oldest first.
    int compareHistoryEventByDateDESC(const NgnHistoryEvent& other) const;

    // "%.2f" of a time, the form of generated message ids.
    static std::string formatMsgId(double time);

protected:
    mutable std::mutex mMutex; // guards the string fields and the display-name cache
    std::string mMsgId, mRemoteParty, mMcuRemoteParty, mSender, mSenderDisplay;
    std::optional<std::string> mRemotePartyDisplayName;

private:
    std::atomic<int64_t> mId{0};
    std::atomic<int> mMediaType;
    std::atomic<double> mStart, mEnd;
    std::atomic<bool> mSeen{false};
    std::atomic<bool> mReceiptOwed{false};
    std::atomic<int> mStatus{HistoryEventStatus_Missed};
    std::atomic<double> mSchedule{0};
    std::atomic<bool> mAwaitingAnswer{false};
};

class NgnHistoryAVCallEvent : public NgnHistoryEvent {
public:
    NgnHistoryAVCallEvent(bool video, std::string remoteParty)
        : NgnHistoryEvent(video ? MediaType_AudioVideo : MediaType_Audio, std::move(remoteParty)) {}
};

class NgnHistorySMSEvent : public NgnHistoryEvent {
public:
    NgnHistorySMSEvent(int status, std::string party, std::optional<std::vector<uint8_t>> content,
                       const std::optional<std::string>& contentType = std::nullopt);
    NgnHistorySMSEvent(int status, std::string party, std::shared_ptr<NgnSMS> sms);

    std::optional<std::vector<uint8_t>> content() const;
    void setContent(std::optional<std::vector<uint8_t>> content);
    int messageStatus() const { return mMessageStatus; }
    void setMessageStatus(int status) { mMessageStatus = status; }
    bool showDate() const { return mShowDate; }
    void setShowDate(bool show) { mShowDate = show; }

    std::optional<std::string> getContentAsString();
    std::shared_ptr<NgnSMS> getSMSParser();

    std::optional<std::string> getMediaUrl();
    // The media file in the documents' "Quillstream/root/media/" folder; never outside it.
    std::optional<std::string> getLocalMediaFile();
    std::optional<std::string> getLocalThumbnailsMediaFile();
    // Downloads the media (blocking) when the local file is missing.
    NgnImage getImage();
    NgnImage getThumbnailsImage();
    void setThumbnailsImage(const NgnImage& image);
    void keepLocalFileExist();
    void resetContent();
    bool setSuggestFileName(const std::string& name);

    // Thumbnails are at most this many points high.
    static constexpr int kThumbnailHeight = 120;

private:
    bool isImageOrLocation();
    // Reads the local image, shrinks it to the thumbnail height and writes the thumbnail file.
    NgnImage makeThumbnail(const std::string& localPath, const std::string& thumbPath);
    static bool download(const std::string& url, const std::string& path);

    std::optional<std::vector<uint8_t>> mContent; // guarded by mMutex
    std::optional<std::string> mContentAsString;  // guarded by mMutex
    std::shared_ptr<NgnSMS> mSmsParser;           // guarded by mMutex
    std::atomic<int> mMessageStatus{0};
    std::atomic<bool> mShowDate{false};
};

} // namespace zavrel::engine
