// Reads arbitrary bytes as a chat body under each content type, and writes bodies from fields cut out
// of them: a media body with a caption reads back with its caption and its URL as written, and the
// provisional address of a media body is replaced after an upload whatever it holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/sip/NgnSMS.h"

using namespace zavrel::engine;

namespace {

// Fields that survive the reader unchanged: printable ASCII, no "&" in a URL (the reader decodes
// entities it finds in attributes), and no offline-note marker (the reader cuts the body there).
bool plain(const std::string& text, bool url) {
    if (text.find("[Offline message - ") != std::string::npos) return false;
    for (char c : text)
        if (c < 0x20 || c > 0x7e || (url && c == '&')) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* type : {"", "text/html", "application/ptt", "application/presentation+xml"}) {
        const NgnSMS read(text, type);
        (void)read.getDescription();
        (void)read.contentType();
    }

    // Three fields separated by NUL bytes: a URL, a caption and the upload's address.
    const size_t a = text.find('\0');
    if (a == std::string::npos) return 0;
    const size_t b = text.find('\0', a + 1);
    const std::string url = text.substr(0, a);
    const std::string caption = text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    const std::string remote = b == std::string::npos ? "http://h/x" : text.substr(b + 1);

    auto sms = NgnSMS::imageSMS(url, caption);
    const NgnSMS back(sms->fullString());
    if (plain(url, true) && plain(caption, false) && !url.empty()) {
        if (back.smsKind() != SMS_KIND_IMAGE) std::abort();
        if (back.image() != NgnSMS::makeValidURLAttribute(url)) std::abort();
        if (back.text() != caption) std::abort();
    }
    if (!url.empty() && !remote.empty()) {
        sms->setUrlLocal(url);
        sms->setUrl(remote);
        sms->resetContent();
        if (sms->fullString().find(NgnSMS::makeValidURLAttribute(remote)) == std::string::npos) std::abort();
        (void)NgnSMS(sms->fullString()).image();
    }
    (void)NgnSMS(NgnSMS::locationSMS(caption, url)->fullString()).location();
    (void)NgnSMS(NgnSMS::commandSMS(url, caption, remote)->fullString()).cmdValue();
    (void)NgnSMS(NgnSMS::presentaionSMS(url, caption, remote)->fullString(), "application/presentation+xml")
        .cmdKey();
    return 0;
}
