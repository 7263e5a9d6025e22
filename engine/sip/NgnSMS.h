// Chat message bodies: plain text or a short XML document naming one medium (image, audio, video,
// location, vCard), a command, a presentation page command, or an invitation. The writers build a body
// with its fields; the reader classifies any received or stored body into a kind with its fields.
#pragma once

#include <cstdint>
#include <memory>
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
    // Reads a received or stored body.
    explicit NgnSMS(const std::string& body, const std::string& contentType = std::string());

    // Writers: the body to send is fullString().
    static std::shared_ptr<NgnSMS> textSMS(const std::string& text);
    static std::shared_ptr<NgnSMS> imageSMS(const std::string& url,
                                            const std::optional<std::string>& caption = {});
    static std::shared_ptr<NgnSMS> audioSMS(const std::string& url,
                                            const std::optional<std::string>& caption = {});
    static std::shared_ptr<NgnSMS> videoSMS(const std::string& url,
                                            const std::optional<std::string>& caption = {});
    static std::shared_ptr<NgnSMS> VCardSMS(const std::string& url,
                                            const std::optional<std::string>& caption = {});
    static std::shared_ptr<NgnSMS> locationSMS(const std::string& location, const std::string& imageLocation);
    static std::shared_ptr<NgnSMS> locationSMS(double latitude, double longitude,
                                               const std::string& imageLocation);
    static std::shared_ptr<NgnSMS> commandSMS(const std::string& cmd,
                                              const std::optional<std::string>& value = {},
                                              const std::optional<std::string>& meeting = {});
    static std::shared_ptr<NgnSMS> presentaionSMS(const std::string& cmd, const std::string& value,
                                                  const std::string& meeting);

    // Escapes a caption (spaces travel as "&nbsp;").
    static std::string makeValidXMLString(const std::string& text);
    // A URL as an attribute value: readers escape every "&" before reading, so "&" stays as it is;
    // the characters that would end the attribute or the element travel percent-encoded.
    static std::string makeValidURLAttribute(const std::string& url);

    uint32_t smsKind() const { return mKind; }
    const std::string& fullString() const { return mFullString; }
    const std::string& text() const { return mText; }
    const std::string& location() const { return mLocation; }
    const std::string& cmdKey() const { return mCmdKey; }
    const std::string& cmdValue() const { return mCmdValue; }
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
    // The stored content type, else the one the kind implies.
    std::string contentType() const;
    void setContentType(std::string contentType) { mContentType = std::move(contentType); }
    // One line for lists and notifications.
    std::string getDescription() const;

    // After an upload: every occurrence of the local URL in the body (as a writer wrote it, or as
    // it is) becomes the remote URL.
    void resetContent();
    // Kind of a bare URL by its path extension; other text becomes the text.
    void checkUrlType(const std::string& url);

private:
    NgnSMS() = default;
    static std::shared_ptr<NgnSMS> written(uint32_t kind, std::string body);
    static std::shared_ptr<NgnSMS> media(uint32_t kind, const char* element, const std::string& url,
                                         const std::optional<std::string>& caption,
                                         const char* captionElement);
    void readXml(const std::string& xml);

    uint32_t mKind = 0;
    std::string mFullString, mText, mLocation, mCmdKey, mCmdValue, mMeetingId, mImage, mUrl, mUrlLocal,
        mSuggestionFileName, mContentType;
    std::optional<double> mContentDate;
};

} // namespace zavrel::engine
