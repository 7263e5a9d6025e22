/*
 * Converts between message bodies and their parts: a kind bit mask, text, media address, location
 * or command. The reading constructor strips the wrappers around a received body, then treats the
 * rest as XML, HTML, a bare URL or plain text; readXml walks the markup and checkUrlType sorts
 * addresses by extension. The factories go the other way: written() stores the kind and finished
 * body, and each factory fills the matching fields itself without parsing. contentType and
 * getDescription are derived mainly from the kind bits.
 */
#include "engine/sip/NgnSMS.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/StringsTable.h"
#include "platform/foundation/Xml.h"

namespace zavrel::engine {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes of non-ASCII text can be where char is signed.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    // An empty pattern matches at every position, so the loop would never end. The step by
    // to.size() skips the inserted text, which lets "&" become "&amp;" without matching its own
    // result again.
    if (from.empty()) return;
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

std::string trim(const std::string& s, const char* set) {
    const size_t b = s.find_first_not_of(set);
    // Text made only of characters from the set gives an empty string; past this check
    // find_last_not_of is sure to find something.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(set) - b + 1);
}

// Entities as written in the body (every "&" is escaped before reading, so the XML reader hands them
// over undecoded): decoded exactly once.
std::string decodeEntities(const std::string& text) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&quot;", "\""}, {"&amp;", "&"},  {"&lt;", "<"},  {"&gt;", ">"},
        {"&nbsp;", " "},  {"&apos;", "'"}, {"&#039;", "'"}};
    std::string out;
    out.reserve(text.size());
    // One pass over the input, and the output is never scanned again: "&amp;lt;" becomes "&lt;",
    // not "<". An "&" that starts no listed entity is copied as it is, also when the text ends in
    // the middle of one.
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, character] : kEntities) {
                if (text.compare(i, strlen(entity), entity) == 0) {
                    out += character;
                    i += strlen(entity);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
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

// The order of the steps matters: each wrapper is removed before the next test looks at the body,
// and the kind of content is decided on what remains. mFullString keeps that remainder, without
// the sender part.
NgnSMS::NgnSMS(const std::string& input, const std::string& contentType) : mContentType(contentType) {
    std::string body = input;
    std::string senderSuffix;
    // Everything from "<sender>" on is set aside, so it cannot disturb the tests below; only the
    // plain text branch appends it again.
    if (const size_t s = body.find("<sender>"); s != std::string::npos) {
        senderSuffix = body.substr(s);
        body.resize(s);
    }
    const std::string marker = "[Offline message - ";
    if (const size_t m = body.find(marker); m != std::string::npos) {
        const size_t close = body.find(']');
        // "[Offline message - 120]Hi" gives the date 120 and the body "Hi". Without a readable
        // number the date stays unset, but the wrapper is still cut off. A "]" ahead of the marker
        // leaves the body unchanged.
        if (close != std::string::npos && close > m) {
            const std::string number = body.substr(m + marker.size(), close - m - marker.size());
            char* end = nullptr;
            const double seconds = std::strtod(number.c_str(), &end);
            if (end != number.c_str()) mContentDate = seconds;
            body = body.substr(close + 1);
        }
    }
    const std::string notice = "*** User";
    // The notice must open the body. The part between "*** User" and "is offline!" is put into the
    // localized sentence; a translation without "%@" is used without the name.
    if (body.rfind(notice, 0) == 0) {
        if (const size_t offline = body.find("is offline!");
            offline != std::string::npos && offline >= notice.size()) {
            std::string format = foundation::localizedString("User %@ is offline!");
            const std::string name = body.substr(notice.size(), offline - notice.size());
            if (const size_t at = format.find("%@"); at != std::string::npos) format.replace(at, 2, name);
            body = format;
        }
    }
    if (const size_t f = body.find("<filename>"); f != std::string::npos) {
        const size_t e = body.find("</filename>", f);
        // The 10 is the length of "<filename>". The name is copied without surrounding spaces and
        // quotes, and the element stays in the body.
        if (e != std::string::npos) mSuggestionFileName = trim(body.substr(f + 10, e - f - 10), " \"");
    }
    mFullString = trim(body, " \t");
    std::string work = mFullString;
    replaceAll(work, "<br>", "\r\n");
    // Markers are looked for in a lower-cased copy, while the original spelling in work is what
    // gets parsed, since URLs and text must keep their case.
    const std::string lowered = lower(work);
    if (lowered.find("<?xml") != std::string::npos) {
        // Escaping every "&" makes the parser return entities as they were written, for
        // decodeEntities to handle: "&lt;" goes in as "&amp;lt;" and comes out as "&lt;".
        replaceAll(work, "&", "&amp;");
        readXml(work);
    } else if (lowered.find("<html") != std::string::npos) {
        // Turned into a real space before parsing, so an element holding just "&nbsp;" counts as
        // whitespace, which pugixml drops with its default options.
        replaceAll(work, "&nbsp;", " ");
        replaceAll(work, "&", "&amp;");
        readXml(work);
    } else if (lowered.rfind("http://", 0) == 0 || lowered.rfind("https://", 0) == 0) {
        checkUrlType(work);
    } else {
        mText = work + senderSuffix;
    }
    // Checked last and assigned rather than combined, so these two content types override whatever
    // kind the body suggested.
    if (contentType == "application/ptt")
        mKind = SMS_KIND_PTT;
    else if (contentType == "application/presentation+xml")
        mKind = SMS_KIND_PRESENTATION;
}

// Assigns the kind, so bits set earlier are replaced. An image address goes to mImage, the other
// media to mUrl; with an extension not listed here the address becomes the text and the kind stays
// as it was.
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
    // A malformed body keeps what was read before the error; pugixml gives the partial tree. It expands
    // no external entity and reads no document type declaration.
    doc.load_buffer(xml.data(), xml.size(), pugi::parse_default);
    // pugixml calls for_each in document order, parents before children, and goes on as long as it
    // returns true. The branches rely on that order: an element sets the kind first, and its text
    // nodes are then sorted by it.
    struct Walker : pugi::xml_tree_walker {
        NgnSMS& sms;
        std::string step; // which presentation field collects text
        explicit Walker(NgnSMS& s) : sms(s) {}
        bool for_each(pugi::xml_node& node) override {
            if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
                // Outside a presentation the text of all elements is joined in mText. Inside one,
                // the parent element decides which field receives it, and text under other
                // elements is dropped.
                if (sms.mKind != SMS_KIND_PRESENTATION) {
                    sms.mText += node.value();
                } else {
                    const std::string owner = node.parent().name();
                    const std::string s = stepOf(owner);
                    if (s == "CMDKEY")
                        sms.mCmdKey += node.value();
                    else if (s == "CMDVALUE")
                        sms.mCmdValue += node.value();
                    else if (s == "MEETING")
                        sms.mMeetingId += node.value();
                }
                return true;
            }
            if (node.type() != pugi::node_element) return true;
            // Element names are compared in lower case, so "DF" and "vCard" match. Attribute names
            // are not: pugixml looks them up with exact case, and a missing one reads as an empty
            // string.
            const std::string name = lower(node.name());
            auto attr = [&](const char* a) { return decodeEntities(node.attribute(a).value()); };
            // Depth 0 is the root element. Text collected before this point is thrown away.
            if ((name == "document" && depth() == 0) || name == "html") {
                sms.mText.clear();
            } else if (name == "img" || name == "image") {
                // Media bits are added to the mask, so one body can hold several kinds, but there
                // is a single address field for each group: the last element's src is the one
                // kept.
                sms.mKind |= SMS_KIND_IMAGE;
                sms.mImage = attr("src");
            } else if (name == "audio" || name == "video" || name == "vcard") {
                sms.mKind |= name == "audio"   ? SMS_KIND_AUDIO
                             : name == "video" ? SMS_KIND_VIDEO
                                               : SMS_KIND_VCARD;
                sms.mUrl = attr("src");
            } else if (name == "conference" || name == "groupchat" || name == "conference_wb_open" ||
                       name == "conference_mo_open") {
                sms.mKind |= name == "conference"           ? SMS_KIND_CONFERENCE
                             : name == "groupchat"          ? SMS_KIND_GROUPCHAT
                             : name == "conference_wb_open" ? SMS_KIND_CONFERENCE_WB_OPEN
                                                            : SMS_KIND_CONFERENCE_MO_OPEN;
                sms.mText = attr("value");
                sms.mMeetingId = attr("id");
            } else if (name == "a") {
                sms.checkUrlType(attr("href"));
            } else if (name == "param") {
                std::string param = attr("name");
                if (param.empty()) param = attr("NAME");
                const std::string lowered = lower(param);
                if (lowered == "url" || lowered == "src" || lowered == "filename")
                    sms.checkUrlType(attr("value"));
            } else if (name == "location") {
                sms.mKind |= SMS_KIND_LOCATION;
                sms.mLocation = attr("value");
                sms.mImage = attr("img");
            } else if (name == "command") {
                // A command counts only when nothing else has set a kind, so the first of several
                // commands is the one kept.
                if (sms.mKind == 0) {
                    sms.mKind = SMS_KIND_COMMAND;
                    sms.mCmdKey = attr("cmd");
                    sms.mCmdValue = attr("value");
                    sms.mMeetingId = attr("mid");
                }
            } else if (name == "df") {
                // Replaces earlier bits and switches the walk to field mode: from here on text
                // goes to the command fields instead of mText.
                sms.mKind = SMS_KIND_PRESENTATION;
            } else if (sms.mKind == SMS_KIND_PRESENTATION &&
                       (name == "cmd" || name == "pn" || name == "value" || name == "url" || name == "mid")) {
                // Opening a field element empties its field, so a repeated field keeps the last
                // one instead of joining them: <VALUE>a</VALUE><URL>b</URL> leaves "b".
                const std::string s = stepOf(node.name());
                if (s == "CMDKEY")
                    sms.mCmdKey.clear();
                else if (s == "CMDVALUE")
                    sms.mCmdValue.clear();
                else if (s == "MEETING")
                    sms.mMeetingId.clear();
            } else if (name == "filename" && depth() == 1) {
                sms.mSuggestionFileName = attr("value");
            }
            return true;
        }
        // The presentation field an element's text goes to.
        std::string stepOf(const std::string& element) const {
            const std::string name = lower(element);
            if (name == "cmd") return "CMDKEY";
            // For the command "dl" these elements are skipped and the value comes from <url>
            // alone. The test reads mCmdKey during the walk, so it works only when <cmd> precedes
            // them.
            if (name == "pn" || name == "value") return lower(sms.mCmdKey) == "dl" ? "CMDIGNORE" : "CMDVALUE";
            if (name == "url") return "CMDVALUE";
            if (name == "mid") return "MEETING";
            return "";
        }
    } walker(*this);
    doc.traverse(walker);
    // Text nodes were appended undecoded, so decoding waits until the walk has joined them.
    mText = decodeEntities(mText);
}

// Puts the final address into the stored body in place of the local one. Does nothing unless both
// are set, and changes only mFullString.
void NgnSMS::resetContent() {
    if (mUrlLocal.empty() || mUrl.empty()) return;
    const std::string written = makeValidURLAttribute(mUrl);
    // As this writer wrote it, as older bodies hold it (XML-escaped), or as it is: the first form found.
    for (const std::string& local :
         {makeValidURLAttribute(mUrlLocal), foundation::xmlEscape(mUrlLocal), mUrlLocal}) {
        if (mFullString.find(local) == std::string::npos) continue;
        replaceAll(mFullString, local, written);
        // Stops after the first form that occurs, having replaced all its occurrences; a body is
        // not expected to mix forms.
        return;
    }
}

// Encodes just the characters that would end the attribute or look like markup: a"b becomes a%22b.
// "%" is left alone, so an already encoded URL is not encoded twice, and "&" may stay because the
// reader escapes it before parsing.
std::string NgnSMS::makeValidURLAttribute(const std::string& url) {
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        if (c == '"')
            out += "%22";
        else if (c == '<')
            out += "%3C";
        else if (c == '>')
            out += "%3E";
        else
            out += c;
    }
    return out;
}

namespace {
// The reading constructor recognizes markup by "<?xml", so a body written without this line would
// be taken for plain text.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

} // namespace

// "&" has to come first: done later, it would turn the "&lt;" made from "<" into "&amp;lt;".
// Spaces become "&nbsp;", so even a caption of spaces alone survives the parser, and
// decodeEntities turns them back.
std::string NgnSMS::makeValidXMLString(const std::string& text) {
    std::string out = text;
    for (const auto& [from, to] : {std::pair{"&", "&amp;"},
                                   {"\"", "&quot;"},
                                   {"<", "&lt;"},
                                   {">", "&gt;"},
                                   {" ", "&nbsp;"},
                                   {"'", "&apos;"}})
        replaceAll(out, from, to);
    return out;
}

std::shared_ptr<NgnSMS> NgnSMS::written(uint32_t kind, std::string body) {
    std::shared_ptr<NgnSMS> sms(new NgnSMS());
    sms->mKind = kind;
    sms->mFullString = std::move(body);
    return sms;
}

std::shared_ptr<NgnSMS> NgnSMS::textSMS(const std::string& text) {
    // Kind 0 is plain text. The text is not examined, so one that looks like a URL or markup is
    // still sent as text.
    auto sms = written(0, text);
    sms->mText = text;
    return sms;
}

std::shared_ptr<NgnSMS> NgnSMS::media(uint32_t kind, const char* element, const std::string& url,
                                      const std::optional<std::string>& caption, const char* captionElement) {
    // An empty caption counts as none and gives a self-closing element. With one, the body holds
    // for example <img src="u" >Hi&nbsp;there</img>, whose text the reader collects as the
    // caption.
    const bool withCaption = caption && !caption->empty();
    const std::string body =
        std::string(kDeclaration) + "<" + (withCaption ? captionElement : element) + " src=\"" +
        makeValidURLAttribute(url) + "\" " +
        (withCaption ? ">" + makeValidXMLString(*caption) + "</" + captionElement + ">" : std::string("/>"));
    auto sms = written(kind, body);
    if (kind == SMS_KIND_IMAGE)
        sms->mImage = url;
    else
        sms->mUrl = url;
    if (withCaption) sms->mText = *caption;
    return sms;
}

std::shared_ptr<NgnSMS> NgnSMS::imageSMS(const std::string& url, const std::optional<std::string>& caption) {
    return media(SMS_KIND_IMAGE, "img", url, caption, "img");
}
std::shared_ptr<NgnSMS> NgnSMS::audioSMS(const std::string& url, const std::optional<std::string>& caption) {
    return media(SMS_KIND_AUDIO, "audio", url, caption, "audio");
}
std::shared_ptr<NgnSMS> NgnSMS::videoSMS(const std::string& url, const std::optional<std::string>& caption) {
    return media(SMS_KIND_VIDEO, "video", url, caption, "video");
}
std::shared_ptr<NgnSMS> NgnSMS::VCardSMS(const std::string& url, const std::optional<std::string>& caption) {
    // The captioned form is spelled "vCard"; the reader lower-cases element names, so both
    // spellings are read alike.
    return media(SMS_KIND_VCARD, "vcard", url, caption, "vCard");
}

std::shared_ptr<NgnSMS> NgnSMS::locationSMS(const std::string& location, const std::string& imageLocation) {
    auto sms = written(SMS_KIND_LOCATION, std::string(kDeclaration) + "<location value=\"" +
                                              foundation::xmlEscape(location) + "\" img=\"" +
                                              makeValidURLAttribute(imageLocation) + "\" />");
    sms->mLocation = location;
    sms->mImage = imageLocation;
    return sms;
}

std::shared_ptr<NgnSMS> NgnSMS::locationSMS(double latitude, double longitude,
                                            const std::string& imageLocation) {
    char value[64];
    // %f prints six decimals: 1.5 and 2.25 give "1.500000,2.250000". Coordinates in degrees need
    // at most 22 characters, so 64 bytes are ample.
    snprintf(value, sizeof(value), "%f,%f", latitude, longitude);
    return locationSMS(value, imageLocation);
}

std::shared_ptr<NgnSMS> NgnSMS::commandSMS(const std::string& cmd, const std::optional<std::string>& value,
                                           const std::optional<std::string>& meeting) {
    auto sms =
        written(SMS_KIND_COMMAND, std::string(kDeclaration) + "<command cmd=\"" + foundation::xmlEscape(cmd) +
                                      "\" value=\"" + foundation::xmlEscape(value.value_or("")) +
                                      "\" mid=\"" + foundation::xmlEscape(meeting.value_or("")) + "\" />");
    sms->mCmdKey = cmd;
    sms->mCmdValue = value.value_or("");
    sms->mMeetingId = meeting.value_or("");
    sms->mContentType = "application/cmd+xml";
    return sms;
}

std::shared_ptr<NgnSMS> NgnSMS::presentaionSMS(const std::string& cmd, const std::string& value,
                                               const std::string& meeting) {
    auto sms =
        written(SMS_KIND_PRESENTATION, std::string(kDeclaration) + "<DF><CMD>" + foundation::xmlEscape(cmd) +
                                           "</CMD><VALUE>" + foundation::xmlEscape(value) + "</VALUE><MID>" +
                                           foundation::xmlEscape(meeting) + "</MID></DF>");
    sms->mCmdKey = cmd;
    sms->mCmdValue = value;
    sms->mMeetingId = meeting;
    sms->mContentType = "application/presentation+xml";
    return sms;
}

std::string NgnSMS::contentType() const {
    // A type that was received or set by a factory wins. Otherwise the first matching group
    // decides, so a media bit outranks a command bit, and a kind without a match is sent as plain
    // text.
    if (!mContentType.empty()) return mContentType;
    if (mKind & (SMS_KIND_LOCATION | SMS_KIND_IMAGE | SMS_KIND_AUDIO | SMS_KIND_VIDEO | SMS_KIND_VCARD |
                 SMS_KIND_CONFERENCE | SMS_KIND_CONFERENCE_WB_OPEN))
        return "text/html";
    if (mKind & SMS_KIND_COMMAND) return "application/cmd+xml";
    if (mKind & SMS_KIND_PRESENTATION) return "application/presentation+xml";
    if (mKind & SMS_KIND_PTT) return "application/ptt";
    return "text/plain";
}

std::string NgnSMS::getDescription() const {
    using foundation::localizedString;
    // The first match wins, so with both image and video bits set the label is "[Image]".
    if (mKind & SMS_KIND_LOCATION) return localizedString("[Location]");
    if (mKind & SMS_KIND_IMAGE) return localizedString("[Image]");
    if (mKind & SMS_KIND_AUDIO) return localizedString("[Audio]");
    if (mKind & SMS_KIND_VIDEO) return localizedString("[Video]");
    if (mKind & SMS_KIND_VCARD) return localizedString("[VCard]");
    if (mKind & SMS_KIND_COMMAND) {
        if (lower(mCmdKey) == "friend") {
            if (lower(mCmdValue) == "invite") {
                std::string format = localizedString("%@ request as your friend. ");
                // The placeholder is removed rather than filled, so the untranslated sentence
                // comes out as " request as your friend. ".
                if (const size_t at = format.find("%@"); at != std::string::npos) format.replace(at, 2, "");
                return format;
            }
            if (lower(mCmdValue) == "accept")
                return localizedString("I've accepted your friend request. Now let's chat!");
        }
        return localizedString("[Command]");
    }
    if (mKind & SMS_KIND_PRESENTATION) return localizedString("[Presentation]");
    if (mKind & (SMS_KIND_CONFERENCE | SMS_KIND_CONFERENCE_WB_OPEN)) return localizedString("[WhiteBoard]");
    // Plain text, and kinds without a label above, such as PTT, show the text itself, which may be
    // empty.
    return mText;
}

} // namespace zavrel::engine
