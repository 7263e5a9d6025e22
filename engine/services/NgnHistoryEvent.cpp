/*
 * Creates call and chat history events, classifies chat bodies and manages the media files that
 * belong to them. A chat event keeps its body as raw bytes, as cached text and as a shared NgnSMS
 * parser, whose kind decides the media type, the media URL and the local file name. Image,
 * thumbnail and download methods start from that URL and file name. Strings, body and parser are
 * guarded by the event's non-recursive mMutex, so methods call their locking helpers before they
 * take the lock themselves.
 */
#include "engine/services/NgnHistoryEvent.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/services/NgnContact.h"
#include "engine/services/NgnContactLookup.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnUriUtils.h"
#include "engine/sip/NgnSMS.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/URLRequest.h"

namespace zavrel::engine {

namespace {

// The fraction is kept because message ids are built from hundredths of a second.
double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

int sign(double d) {
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// Ends with "/" so that callers can append a bare file name.
std::string mediaFolder() {
    return NgnFileUtils::generateFilePathFromFileOrDirectory(NgnEngine::mediaDirectoryName()) + "/";
}

// Keeps empty parts: "a&&b" gives "a", "" and "b", and an empty string gives one empty part.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        const size_t next = s.find(sep, pos);
        // When no separator is left, next is npos and the count is far too large; substr cuts it
        // to the rest of the string.
        parts.push_back(s.substr(pos, next - pos));
        if (next == std::string::npos) return parts;
        pos = next + 1;
    }
}

// The last path component of a URL's path (query and fragment excluded).
std::string lastPathComponent(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension comes without its dot and in its original case: "get.php" gives "php", "a.tar.gz"
// gives "gz", and a name without a dot gives the empty string.
std::string pathExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string queryOf(const std::string& url) {
    const size_t q = url.find('?');
    if (q == std::string::npos) return {};
    std::string query = url.substr(q + 1);
    return query.substr(0, query.find('#'));
}

// A name taken from a server URL must stay a plain name inside the media folder.
std::string confinedFileName(const std::string& name) {
    // Both slash styles count as separators, so "../x\y.png" becomes "y.png". What is left is
    // cleared if it is "." or "..", or holds a NUL, which would end the path early in C calls. An
    // empty result means there is no usable name, and each caller handles that.
    std::string base = name;
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    if (base.find('\0') != std::string::npos || base == "." || base == "..") base.clear();
    if (base != name) tsk_system_log("getLocalMediaFile rejected file name %s\n", name.c_str());
    return base;
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, since an empty one matches at every position.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

// Ids are the creation time in hundredths of a second; receipts find messages by id, so two events
// made within the same hundredth take the next free one.
double uniqueIdTime(double now) {
    static std::mutex mutex;
    static long long last = 0;
    std::lock_guard lock(mutex);
    // With last at 170000000012, a second event at 1700000000.12 gets 170000000013 and so the id
    // time 1700000000.13. The same rule keeps ids rising when the clock is set back. The counter
    // lives in memory only and starts from 0 with each run of the program.
    long long centis = std::llround(now * 100);
    if (centis <= last) centis = last + 1;
    last = centis;
    return double(centis) / 100;
}

} // namespace

// Base event -------------------------------------------------------------------------------------------

NgnHistoryEvent::NgnHistoryEvent(int mediaType, std::string remoteParty)
    : mRemoteParty(std::move(remoteParty)), mMediaType(mediaType) {
    const double now = nowSeconds();
    mStart = now;
    mEnd = now;
    // Only the id gets the adjusted time; start and end keep the clock's own value, so the id can
    // run slightly ahead of them.
    mMsgId = formatMsgId(uniqueIdTime(now));
}

// Two decimals match the hundredths used by uniqueIdTime, so neighbouring ids stay distinct as
// text: 1700000000.5 becomes "1700000000.50".
std::string NgnHistoryEvent::formatMsgId(double time) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", time);
    return buf;
}

std::shared_ptr<NgnHistoryEvent>
NgnHistoryEvent::createAudioVideoEventWithRemoteParty(const std::string& party, bool video) {
    return std::make_shared<NgnHistoryAVCallEvent>(video, party);
}

std::shared_ptr<NgnHistoryEvent> NgnHistoryEvent::createSMSEventWithStatus(int status,
                                                                           const std::string& party) {
    // The typed empty optional selects the overload that takes bytes; a bare {} could also mean
    // the shared_ptr one.
    return createSMSEventWithStatus(status, party, std::optional<std::vector<uint8_t>>());
}

std::shared_ptr<NgnHistoryEvent>
NgnHistoryEvent::createSMSEventWithStatus(int status, const std::string& party,
                                          const std::optional<std::vector<uint8_t>>& content) {
    return std::make_shared<NgnHistorySMSEvent>(status, party, content);
}

std::shared_ptr<NgnHistoryEvent>
NgnHistoryEvent::createSMSEventWithStatus(int status, const std::string& party, std::shared_ptr<NgnSMS> sms) {
    return std::make_shared<NgnHistorySMSEvent>(status, party, std::move(sms));
}

std::shared_ptr<NgnHistoryEvent>
NgnHistoryEvent::createSMSEventWithStatus(int status, const std::string& party,
                                          const std::optional<std::vector<uint8_t>>& content,
                                          const std::string& contentType) {
    return std::make_shared<NgnHistorySMSEvent>(status, party, content, contentType);
}

// Each getter returns a copy made under the lock, so no caller holds a reference to a string that
// a setter is replacing. As the mutex is not recursive, code that already holds mMutex must use
// the fields directly and not these accessors.
#define NGN_STRING_PROPERTY(getter, setter, field)                                                           \
    std::string NgnHistoryEvent::getter() const {                                                            \
        std::lock_guard lock(mMutex);                                                                        \
        return field;                                                                                        \
    }                                                                                                        \
    void NgnHistoryEvent::setter(std::string value) {                                                        \
        std::lock_guard lock(mMutex);                                                                        \
        field = std::move(value);                                                                            \
    }
NGN_STRING_PROPERTY(msgId, setMsgId, mMsgId)
NGN_STRING_PROPERTY(remoteParty, setRemoteParty, mRemoteParty)
NGN_STRING_PROPERTY(mcuRemoteParty, setMcuRemoteParty, mMcuRemoteParty)
NGN_STRING_PROPERTY(sender, setSender, mSender)
NGN_STRING_PROPERTY(senderDisplay, setSenderDisplay, mSenderDisplay)
#undef NGN_STRING_PROPERTY

std::string NgnHistoryEvent::remotePartyDisplayName() {
    // Read through the getter before the lock below, because the getter takes the same mutex.
    const std::string party = remoteParty();
    {
        std::lock_guard lock(mMutex);
        if (mRemotePartyDisplayName) return *mRemotePartyDisplayName;
    }
    // The contact lookup runs without the lock, so other threads can use the event meanwhile. A
    // contact with an empty display name counts as no contact.
    std::string name;
    if (auto contact = ngnLookupContactByPhoneNumber(party); contact && !contact->displayName().empty())
        name = contact->displayName();
    else
        name = party.empty() ? "(null)" : party;
    // Another thread may have finished its own lookup in the meantime; the first stored name wins,
    // so both callers return the same one.
    std::lock_guard lock(mMutex);
    if (!mRemotePartyDisplayName) mRemotePartyDisplayName = name;
    return *mRemotePartyDisplayName;
}

void NgnHistoryEvent::setRemotePartyWithValidUri(const std::string& uri) {
    setRemoteParty(NgnUriUtils::getUserName(uri).value_or(uri));
}

int NgnHistoryEvent::compare(const NgnHistoryEvent& other) const {
    const int64_t a = id(), b = other.id();
    // The ids are compared, not subtracted, because a 64-bit difference may not fit the int
    // result. Ids 5 and 3 give -1, so 5 sorts first.
    return a > b ? -1 : (a == b ? 0 : 1);
}

int NgnHistoryEvent::compareHistoryEventByDateASC(const NgnHistoryEvent& other) const {
    // For starts 20 and 10 the difference is 10, its sign 1 and the result -1, which puts the
    // later event first.
    return -sign(start() - other.start());
}

int NgnHistoryEvent::compareHistoryEventByDateDESC(const NgnHistoryEvent& other) const {
    return sign(start() - other.start());
}

// Chat event -------------------------------------------------------------------------------------------

namespace {

// Media type of a chat body; later rules override earlier ones.
int mediaTypeOfBody(const NgnSMS& sms) {
    // The kind is a set of bits and several may be set. A body with both the presentation and the
    // conference bit and no meeting id ends as ConferenceInvite, while the MO_OPEN bit gives
    // ConferenceMeeting whether or not there is a meeting id.
    const uint32_t kind = sms.smsKind();
    int type = MediaType_SMS;
    if (kind & SMS_KIND_PRESENTATION) type = MediaType_Presentation;
    if (kind & (SMS_KIND_CONFERENCE | SMS_KIND_CONFERENCE_WB_OPEN))
        type = sms.meetingId().empty() ? MediaType_ConferenceInvite : MediaType_ConferenceMeeting;
    if (kind & SMS_KIND_CONFERENCE_MO_OPEN) type = MediaType_ConferenceMeeting;
    return type;
}

// Copies the bytes unchanged, with no check or conversion of the encoding; missing content becomes
// the empty string.
std::string utf8(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

} // namespace

NgnHistorySMSEvent::NgnHistorySMSEvent(int status, std::string party,
                                       std::optional<std::vector<uint8_t>> content,
                                       const std::optional<std::string>& contentType)
    : NgnHistoryEvent(MediaType_SMS, std::move(party)), mContent(std::move(content)) {
    setStatus(status);
    // Reads the member and not the parameter, whose bytes were moved away in the initialiser list.
    // The media type passed to the base is provisional and is replaced once the body has been
    // parsed.
    mSmsParser = std::make_shared<NgnSMS>(utf8(mContent), contentType.value_or(std::string()));
    setMediaType(mediaTypeOfBody(*mSmsParser));
    // A date carried in the body replaces the creation time, and the id is rebuilt from it, so the
    // id reserved from the clock is dropped. Without such a date all three keep their clock
    // values.
    if (auto date = mSmsParser->contentDate()) {
        setStart(*date);
        setEnd(*date);
        mMsgId = formatMsgId(*date);
    }
    // Outgoing and failed messages are the user's own, so they start as seen; with any other
    // status the event starts unseen.
    if (status == HistoryEventStatus_Outgoing || status == HistoryEventStatus_Failed) setSeen(true);
}

NgnHistorySMSEvent::NgnHistorySMSEvent(int status, std::string party, std::shared_ptr<NgnSMS> sms)
    : NgnHistoryEvent(MediaType_SMS, std::move(party)), mSmsParser(std::move(sms)) {
    setStatus(status);
    // A null parser is replaced by an empty one first, because the lines below dereference it.
    if (!mSmsParser) mSmsParser = std::make_shared<NgnSMS>(std::string());
    const std::string& full = mSmsParser->fullString();
    // The bytes are taken from the parser's full text, so body and parser start out in agreement.
    // Unlike the other constructor, this one reads no date from the body: start, end and id stay
    // at creation time.
    mContent = std::vector<uint8_t>(full.begin(), full.end());
    setMediaType(mediaTypeOfBody(*mSmsParser));
    if (status == HistoryEventStatus_Outgoing || status == HistoryEventStatus_Failed) setSeen(true);
}

std::optional<std::vector<uint8_t>> NgnHistorySMSEvent::content() const {
    std::lock_guard lock(mMutex);
    return mContent;
}

void NgnHistorySMSEvent::setContent(std::optional<std::vector<uint8_t>> content) {
    std::lock_guard lock(mMutex);
    mContent = std::move(content);
}

// The text is built on the first call and then kept. Without content the result is nullopt and
// nothing is cached.
std::optional<std::string> NgnHistorySMSEvent::getContentAsString() {
    std::lock_guard lock(mMutex);
    if (!mContentAsString && mContent) mContentAsString = utf8(mContent);
    return mContentAsString;
}

std::shared_ptr<NgnSMS> NgnHistorySMSEvent::getSMSParser() {
    // Fetched before the lock is taken, because getContentAsString locks the same mutex and would
    // deadlock inside it.
    const std::string text = getContentAsString().value_or(std::string());
    std::lock_guard lock(mMutex);
    if (!mSmsParser) mSmsParser = std::make_shared<NgnSMS>(text);
    return mSmsParser;
}

// Image and location bodies carry their address in image(), the other media kinds in url(). The
// named kinds must equal the whole value, while 0x40 is tested as a bit and matches alongside
// others. Other kinds give nullopt.
std::optional<std::string> NgnHistorySMSEvent::getMediaUrl() {
    auto sms = getSMSParser();
    const uint32_t kind = sms->smsKind();
    if (kind == SMS_KIND_IMAGE || kind == SMS_KIND_LOCATION) return sms->image();
    if (kind == SMS_KIND_AUDIO || kind == SMS_KIND_VIDEO || kind == SMS_KIND_VCARD || (kind & 0x40))
        return sms->url();
    return std::nullopt;
}

// Works out where the media belongs on disk without checking that the file exists. The name comes
// from the parser's local URL if it has one, otherwise from the media URL; with neither there is
// no path.
std::optional<std::string> NgnHistorySMSEvent::getLocalMediaFile() {
    auto sms = getSMSParser();
    const auto mediaUrl = getMediaUrl();
    std::string source;
    {
        std::lock_guard lock(mMutex);
        source = !sms->urlLocal().empty() ? sms->urlLocal() : mediaUrl.value_or(std::string());
    }
    if (source.empty()) return std::nullopt;
    std::string name = lastPathComponent(source);
    tsk_system_log("getLocalMediaFile %s, %s", mediaUrl.value_or("(null)").c_str(), name.c_str());
    // For a script address the last path component names the script and not the media, so the name
    // is taken from the query. With "get.php?f=12&filename=a.mp3" it is "a.mp3", which ends up as
    // "a.m4a" below.
    if (pathExtension(name) == "php") {
        const std::string query = queryOf(source);
        tsk_system_log("Param=%s", query.c_str());
        const auto parts = query.empty() ? std::vector<std::string>() : split(query, '&');
        name.clear();
        std::lock_guard lock(mMutex);
        // If "filename=" occurs more than once, the last one wins. The name is also stored in the
        // parser, where the fallback below can find it.
        for (const auto& part : parts) {
            if (part.rfind("filename=", 0) == 0) {
                name = part.substr(9);
                sms->setSuggestionFileName(name);
            }
        }
        if (name.empty()) name = sms->suggestionFileName();
        // Last resort: the "f" parameter plus an extension chosen by kind, so "f=12" in an audio
        // message gives "12.m4a". The prefix test does not confuse "filename=" with "f=".
        if (name.empty()) {
            const uint32_t kind = sms->smsKind();
            const char* ext = kind == SMS_KIND_AUDIO   ? ".m4a"
                              : kind == SMS_KIND_VIDEO ? ".3gp"
                              : kind == SMS_KIND_VCARD ? ".vcf"
                                                       : ".png";
            for (const auto& part : parts)
                if (part.rfind("f=", 0) == 0) name = part.substr(2) + ext;
        }
    }
    // Runs after every source of the name has been tried, so URL, query and stored suggestion all
    // pass through it before the folder is prepended.
    name = confinedFileName(name);
    if (name.empty()) name = "tmp";
    replaceAll(name, ".mp3", ".m4a");
    return mediaFolder() + name;
}

// Appends to the full media name, extension included: "a.png" gets "a.png_thumb.png", so "a.png"
// and "a.jpg" have separate thumbnails.
std::optional<std::string> NgnHistorySMSEvent::getLocalThumbnailsMediaFile() {
    const auto local = getLocalMediaFile();
    if (!local) return std::nullopt;
    std::string name = lastPathComponent(*local);
    if (name.empty()) name = "tmp";
    const std::string path = mediaFolder() + name + "_thumb.png";
    tsk_system_log("getLocalThumbnailsMediaFile = %s", path.c_str());
    return path;
}

bool NgnHistorySMSEvent::isImageOrLocation() {
    const uint32_t kind = getSMSParser()->smsKind();
    return kind == SMS_KIND_IMAGE || kind == SMS_KIND_LOCATION;
}

// Blocks the calling thread until the transfer ends. A failure is logged and reported as false.
bool NgnHistorySMSEvent::download(const std::string& url, const std::string& path) {
    foundation::URLRequest request;
    request.url = url;
    request.downloadPath = path; // written to a temporary name and renamed when complete
    const auto response = foundation::sendSynchronousRequest(request);
    if (!response.ok())
        tsk_system_warn("download of %s failed: %s\n", url.c_str(), response.errorMessage.c_str());
    return response.ok();
}

NgnImage NgnHistorySMSEvent::getImage() {
    if (!isImageOrLocation()) return {};
    const auto url = getMediaUrl();
    const auto local = getLocalMediaFile();
    if (!url || url->empty() || !local) return {};
    // A file already on disk is used as it is; only a missing one is downloaded, and a failed
    // download gives a null image.
    if (!NgnFileUtils::isFileExist(*local) && !download(*url, *local)) return {};
    return NgnImage::fromFile(*local);
}

NgnImage NgnHistorySMSEvent::makeThumbnail(const std::string& localPath, const std::string& thumbPath) {
    NgnImage image = NgnImage::fromFile(localPath);
    if (image.isNull()) return {};
    // Images are only ever shrunk: one 240 high is scaled to 120, one 80 high keeps its size. The
    // null check below also covers a failed scaling, and a thumbnail that cannot be written is not
    // returned either.
    if (image.height() > kThumbnailHeight) image = image.scaledToHeight(kThumbnailHeight);
    if (image.isNull() || !image.writePng(thumbPath)) return {};
    return image;
}

NgnImage NgnHistorySMSEvent::getThumbnailsImage() {
    const auto thumb = getLocalThumbnailsMediaFile();
    if (!thumb) return {};
    // An existing thumbnail is returned whatever the message kind, so one stored through
    // setThumbnailsImage also works for a video. Only image and location messages have one made
    // here, and only from a file already on disk; this method does not download.
    if (NgnFileUtils::isFileExist(*thumb)) return NgnImage::fromFile(*thumb);
    const auto local = getLocalMediaFile();
    if (!isImageOrLocation() || !local || !NgnFileUtils::isFileExist(*local)) return {};
    return makeThumbnail(*local, *thumb);
}

// A null image removes the stored thumbnail.
void NgnHistorySMSEvent::setThumbnailsImage(const NgnImage& image) {
    const auto thumb = getLocalThumbnailsMediaFile();
    if (!thumb) return;
    if (image.isNull())
        NgnFileUtils::deleteFileWithPath(*thumb);
    else
        image.writePng(*thumb);
}

void NgnHistorySMSEvent::keepLocalFileExist() {
    const auto url = getMediaUrl();
    const auto local = getLocalMediaFile();
    // Fetches missing media of any kind that has a URL. The result is not needed, because the
    // thumbnail step below checks again whether the file is there.
    if (url && !url->empty() && local && !NgnFileUtils::isFileExist(*local)) download(*url, *local);
    const auto thumb = getLocalThumbnailsMediaFile();
    if (isImageOrLocation() && thumb && local && !NgnFileUtils::isFileExist(*thumb) &&
        NgnFileUtils::isFileExist(*local))
        makeThumbnail(*local, *thumb);
}

void NgnHistorySMSEvent::resetContent() {
    // The parser is fetched before the lock because getSMSParser takes it too. Afterwards text and
    // bytes are both rebuilt from the parser, so the three forms of the body agree.
    auto sms = getSMSParser();
    std::lock_guard lock(mMutex);
    sms->resetContent();
    mContentAsString = sms->fullString();
    mContent = std::vector<uint8_t>(mContentAsString->begin(), mContentAsString->end());
}

namespace {
// A name a server suggested, as it may stand in a stored body: its last path component, with what
// would end the body's element or start another one (and control characters) made "_".
std::string safeSuggestedName(const std::string& name) {
    std::string base = confinedFileName(name);
    // The cast matters where char is signed: bytes of UTF-8 letters would be negative there, count
    // as below 0x20 and turn into "_". For example, "a<b>.png" becomes "a_b_.png".
    for (char& c : base)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || std::strchr("<>&\"'", c)) c = '_';
    return base;
}
} // namespace

// Accepts a name only once: it returns false if the cleaned name is empty or the parser already
// has one, including one that getLocalMediaFile read from a query.
bool NgnHistorySMSEvent::setSuggestFileName(const std::string& suggested) {
    const std::string name = safeSuggestedName(suggested);
    if (name.empty()) return false;
    auto sms = getSMSParser();
    std::lock_guard lock(mMutex);
    if (!sms->suggestionFileName().empty()) return false;
    sms->setSuggestionFileName(name);
    // The name is also appended to the body as an element, so it is part of the content and not
    // only of the parser. Text and bytes change under the same lock, so readers do not see one
    // without the other.
    mContentAsString = sms->fullString() + "<filename>" + name + "</filename>";
    mContent = std::vector<uint8_t>(mContentAsString->begin(), mContentAsString->end());
    return true;
}

} // namespace zavrel::engine
