// Reader of chat message bodies, as far as the history needs it: the body kind, its media URLs, the
// meeting id, the offline date and the suggested file name. The chat layer's full body model (writers,
// descriptions, presentation fields) takes its place when it arrives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zavrel::engine {

enum NgnSMSKind : uint32_t {
    SMS_KIND_LOCATION = 1,
    SMS_KIND_IMAGE = 2,
    SMS_KIND_AUDIO = 4,
    SMS_KIND_VIDEO = 8,
    SMS_KIND_VCARD = 0x10,
    SMS_KIND_PRESENTATION = 0x20,
    SMS_KIND_CONFERENCE = 0x80,
    SMS_KIND_CONFERENCE_WB_OPEN = 0x100,
    SMS_KIND_CONFERENCE_MO_OPEN = 0x200,
    SMS_KIND_GROUPCHAT = 0x400,
    SMS_KIND_PTT = 0x800,
    SMS_KIND_COMMAND = 0x1000,
};

class NgnSMS {
public:
    // initWithString: / initWithString:andContentType:
    explicit NgnSMS(const std::string& body, const std::string& contentType = std::string());

    uint32_t smsKind() const { return mKind; }
    const std::string& fullString() const { return mFullString; }
    const std::string& text() const { return mText; }
    const std::string& meetingId() const { return mMeetingId; }
    // Seconds since 1970 carried by an offline-message note.
    std::optional<double> contentDate() const { return mContentDate; }
    const std::string& image() const { return mImage; }
    void setImage(std::string image) { mImage = std::move(image); }
    const std::string& url() const { return mUrl; }
    void setUrl(std::string url) { mUrl = std::move(url); }
    const std::string& urlLocal() const { return mUrlLocal; }
    void setUrlLocal(std::string url) { mUrlLocal = std::move(url); }
    const std::string& suggestionFileName() const { return mSuggestionFileName; }
    void setSuggestionFileName(std::string name) { mSuggestionFileName = std::move(name); }

    // After an upload: every occurrence of the local URL in the body becomes the remote URL.
    void resetContent();
    // Kind of a bare URL by its path extension; other text becomes the text.
    void checkUrlType(const std::string& url);

private:
    void readXml(const std::string& xml);

    uint32_t mKind = 0;
    std::string mFullString, mText, mMeetingId, mImage, mUrl, mUrlLocal, mSuggestionFileName;
    std::optional<double> mContentDate;
};

} // namespace zavrel::engine
