/*
 * Turns a chat message body into kind bits, text and media fields. The constructor first takes off
 * the sender part and the offline note, then hands the rest to the XML walk, to the URL check or
 * straight to the text. The content type is applied last and can replace the kind found in the
 * body. The trimmed body is kept separately, and resetContent() edits only that copy.
 */
#include "engine/services/NgnSMS.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace zavrel::engine {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    // Stepping past the inserted text keeps the loop finite when the replacement contains the
    // pattern, as when & becomes &amp;.
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
}

std::string trim(const std::string& s, const char* set) {
    const size_t b = s.find_first_not_of(set);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(set) - b + 1);
}

// Lower-cased path extension of a URL (query and fragment ignored).
std::string pathExtension(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lower(path.substr(dot + 1));
}

} // namespace

NgnSMS::NgnSMS(const std::string& input, const std::string& contentType) {
    std::string body = input;
    std::string senderSuffix;
    // Everything from the sender tag onwards is cut off so that it does not disturb the parsing;
    // only the plain text branch appends it again.
    if (const size_t s = body.find("<sender>"); s != std::string::npos) {
        senderSuffix = body.substr(s);
        body.resize(s);
    }
    const std::string marker = "[Offline message - ";
    if (const size_t m = body.find(marker); m != std::string::npos) {
        const size_t close = body.find(']');
        if (close != std::string::npos && close > m) {
            const std::string number = body.substr(m + marker.size(), close - m - marker.size());
            char* end = nullptr;
            const double seconds = std::strtod(number.c_str(), &end);
            // strtod leaves end at the start when it finds no number, and the date then stays
            // unset. With "[Offline message - 1700000000]Hi" the date is 1700000000 and the body
            // becomes "Hi".
            if (end != number.c_str()) mContentDate = seconds;
            body = body.substr(close + 1);
        }
    }
    if (const size_t f = body.find("<filename>"); f != std::string::npos) {
        const size_t e = body.find("</filename>", f);
        // 10 is the length of the opening tag. The element itself stays in the body; only the name
        // inside is copied, without surrounding spaces and quotes.
        if (e != std::string::npos) mSuggestionFileName = trim(body.substr(f + 10, e - f - 10), " \"");
    }
    mFullString = trim(body, " \t");
    std::string work = mFullString;
    replaceAll(work, "<br>", "\r\n");
    const std::string lowered = lower(work);
    if (lowered.find("<?xml") != std::string::npos) {
        // Escaping each ampersand makes the parser give back the body's own characters: a src
        // query such as a=1&b=2 arrives unchanged, and &lt; arrives as those four characters,
        // which readXml() decodes in the text afterwards.
        replaceAll(work, "&", "&amp;");
        readXml(work);
    } else if (lowered.find("<html") != std::string::npos) {
        // Has to come before the ampersand step, which would turn it into &amp;nbsp; and hide it
        // from this search.
        replaceAll(work, "&nbsp;", " ");
        replaceAll(work, "&", "&amp;");
        readXml(work);
    } else if (lowered.rfind("http://", 0) == 0 || lowered.rfind("https://", 0) == 0) {
        checkUrlType(work);
    } else {
        mText = work + senderSuffix;
    }
    // This assigns instead of adding a bit, so the kind found in the body is lost while the fields
    // read from it remain.
    if (contentType == "application/ptt") mKind = SMS_KIND_PTT;
    else if (contentType == "application/presentation+xml") mKind = SMS_KIND_PRESENTATION;
}

void NgnSMS::checkUrlType(const std::string& url) {
    const std::string ext = pathExtension(url);
    if (ext == "mp4" || ext == "3gp" || ext == "mov") {
        mKind = SMS_KIND_VIDEO;
        mUrl = url;
    } else if (ext == "m4a" || ext == "amr" || ext == "mp3") {
        mKind = SMS_KIND_AUDIO;
        mUrl = url;
    } else if (ext == "jpg" || ext == "png" || ext == "bmp" || ext == "jpeg" || ext == "gif") {
        mKind = SMS_KIND_IMAGE;
        mImage = url;
    } else if (ext == "vcf") {
        mKind = SMS_KIND_VCARD;
        mUrl = url;
    } else {
        mText = url;
    }
}

void NgnSMS::readXml(const std::string& xml) {
    pugi::xml_document doc;
    // A malformed body keeps what was read before the error; pugixml gives the partial tree.
    doc.load_buffer(xml.data(), xml.size(), pugi::parse_default);
    // Visits nodes depth first in document order. The kind gathered so far steers how later nodes
    // are read, so the order of elements matters.
    struct Walker : pugi::xml_tree_walker {
        NgnSMS& sms;
        explicit Walker(NgnSMS& s) : sms(s) {}
        bool for_each(pugi::xml_node& node) override {
            if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
                // Text from any element is collected until the kind is exactly presentation; from
                // then on only text directly inside MID counts, and it goes to the meeting id.
                if (sms.mKind != SMS_KIND_PRESENTATION) sms.mText += node.value();
                else if (std::string(node.parent().name()) == "MID") sms.mMeetingId += node.value();
                return true;
            }
            if (node.type() != pugi::node_element) return true;
            const std::string name = lower(node.name());
            auto attr = [&](const char* a) { return std::string(node.attribute(a).value()); };
            if (name == "img" || name == "image") {
                // Kinds add up as bits: an image and an audio element in one body give 2 | 4 = 6.
                sms.mKind |= SMS_KIND_IMAGE;
                sms.mImage = attr("src");
            } else if (name == "audio" || name == "video" || name == "vcard") {
                sms.mKind |= name == "audio" ? SMS_KIND_AUDIO : name == "video" ? SMS_KIND_VIDEO : SMS_KIND_VCARD;
                sms.mUrl = attr("src");
            } else if (name == "conference" || name == "groupchat" || name == "conference_wb_open" ||
                       name == "conference_mo_open") {
                sms.mKind |= name == "conference"           ? SMS_KIND_CONFERENCE
                             : name == "groupchat"          ? SMS_KIND_GROUPCHAT
                             : name == "conference_wb_open" ? SMS_KIND_CONFERENCE_WB_OPEN
                                                            : SMS_KIND_CONFERENCE_MO_OPEN;
                // Replaces the text collected so far; text nodes that follow are appended to this
                // value.
                sms.mText = attr("value");
                sms.mMeetingId = attr("id");
            } else if (name == "location") {
                sms.mKind |= SMS_KIND_LOCATION;
                sms.mImage = attr("img");
            } else if (name == "command") {
                // A command counts only if no earlier element has set a kind.
                if (sms.mKind == 0) {
                    sms.mKind = SMS_KIND_COMMAND;
                    sms.mMeetingId = attr("mid");
                }
            } else if (name == "df") {
                // Drops the bits set before, which also switches the text rule above to the
                // meeting id.
                sms.mKind = SMS_KIND_PRESENTATION;
            } else if (name == "mid" && sms.mKind == SMS_KIND_PRESENTATION) {
                // Starts the id afresh, since the element's text is appended to it.
                sms.mMeetingId.clear();
            } else if (name == "filename" && depth() == 1) {
                // The root element has depth 0, so only a filename element directly below it is
                // accepted.
                sms.mSuggestionFileName = attr("value");
            }
            return true;
        }
    } walker(*this);
    doc.traverse(walker);
    for (const auto& [from, to] : {std::pair{"&quot;", "\""}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"},
                                   {"&nbsp;", " "}, {"&apos;", "'"}, {"&#039;", "'"}})
        replaceAll(mText, from, to);
}

void NgnSMS::resetContent() {
    // With an empty remote URL the replacement would delete the local one from the body.
    if (mUrlLocal.empty() || mUrl.empty()) return;
    replaceAll(mFullString, mUrlLocal, mUrl);
}

} // namespace zavrel::engine
