/*
 * Turns one incoming message and a snapshot of where the user is into a ChatRouting record, and
 * makes the texts that go with it. routeChatEvent fills the record in a fixed order: vibration or
 * banner, history, icon badge with its keyed notification, then tone and plain notification. The
 * last steps return early, so whatever the earlier ones set stands. No state is kept between
 * calls, and the caller has to carry out what the record asks for.
 */
#include "screens/chat/ChatEventRouting.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "kit/base/tsk_debug.h"

namespace zavrel::screens {

namespace {

// The first marker ends the text: "Hi<sender>Bob" gives "Hi", and a text that starts with the
// marker gives an empty string.
std::string cutAtSender(std::string text) {
    if (const size_t at = text.find("<sender>"); at != std::string::npos) text.resize(at);
    return text;
}

// The bits are tested in this order and the first match wins: 0x03 is a photo, not a location, and
// 0x0C a video, not audio. A kind of 0 falls through to other.
std::string byKind(int kind, const char* photo, const char* video, const char* vcard, const char* location,
                   const char* audio, const char* other) {
    if (kind & 0x02) return photo;
    if (kind & 0x08) return video;
    if (kind & 0x10) return vcard;
    if (kind & 0x01) return location;
    if (kind & 0x04) return audio;
    return other;
}

} // namespace

double sendTimeFromExtra(const std::string& time, double now) {
    if (time.empty()) return 0;
    // Ten digits hold whole seconds since 1970, so a stamp in milliseconds loses its tail:
    // "1700000000123" is read as 1700000000.
    const std::string digits = time.substr(0, 10);
    char* end = nullptr;
    const double value = std::strtod(digits.c_str(), &end);
    // strtod leaves end at the start when it reads no number, so "abc" gives 0 without a log line.
    if (end == digits.c_str()) return 0;
    // The peer's clock: a stamp no message can have would show a nonsense date and sort the chat
    // first or last for good.
    constexpr double kYear2000 = 946684800, kDay = 86400;
    // strtod also accepts "nan" and "inf". A NaN would slip through both comparisons, hence the
    // isfinite test. The extra day lets a peer's clock run ahead by up to 86400 seconds.
    if (!std::isfinite(value) || value < kYear2000 || value > now + kDay) {
        TSK_DEBUG_WARN("ChatEventRouting: send time \"%s\" out of range: the arrival time is taken",
                       time.c_str());
        return 0;
    }
    return value;
}

std::string bannerSubtitle(const std::string& text, int bodyKind) {
    // The test comes before the cut, so the phrases by kind stand in only for a body that had no
    // text at all.
    if (!text.empty()) return cutAtSender(text);
    return byKind(bodyKind, "sent a photo to you", "sent a video to you", "sent a vcard to you",
                  "sent a location to you", "sent a audio to you", "sent a data to you");
}

std::string notificationText(const std::string& text, int bodyKind) {
    if (!text.empty()) return cutAtSender(text);
    return byKind(bodyKind, "[Photo]", "[Video]", "[vCard]", "[Location]", "[Audio]", "[Data message]");
}

ChatRouting routeChatEvent(const IncomingChat& m, const ChatWhere& where) {
    ChatRouting out;
    const bool offline = m.sendTime > 0;
    // Feedback while the user looks at the chats, else a banner where they are.
    if (!m.sender.empty() && m.chatLike) {
        // With either chat view in sight there is no banner, even during a call; while audio is
        // being recorded there is no vibration either.
        if (where.chatScreenShown || where.chatsListShown) {
            out.vibrate = !where.recordingAudio;
        } else {
            // The texts are filled before a place is chosen. For a room's System notice they stay
            // set while banner remains None, so a reader must test banner first.
            out.bannerSubtitle = bannerSubtitle(m.text, m.bodyKind);
            out.bannerTitle =
                m.contactName.empty() ? m.sender + " :" : m.sender + "(" + m.contactName + ") :";
            // The order sets the priority: push-to-talk before a call, a call before the offline
            // case. A message that waited on the server therefore keeps its own text in the call
            // tip.
            if (where.pushToTalkShown) {
                out.banner = BannerPlace::PushToTalk;
            } else if (where.callActive) {
                out.banner = BannerPlace::CallTip;
            } else if (offline) {
                if (where.hasOfflineMessage) {
                    out.banner = BannerPlace::TabBar;
                    out.bannerTitle.clear();
                    out.bannerSubtitle = "You have offline message!";
                }
            } else if (!(m.room && m.sender == "System")) {
                // Only the room's own notices go without a banner, not a person named "System...".
                out.banner = BannerPlace::TabBar;
            }
        }
    }
    out.store = m.chatLike && !m.contentType.empty() && m.contentType.find("ptt") == std::string::npos;

    // A room is told by its address here, not by m.room; an empty username counts as neither.
    const bool oneToOne = !m.username.empty() && m.username.find("@conference.sip") == std::string::npos;
    if ((!where.appActive || !where.chatScreenOnTop) && oneToOne) {
        out.raiseIconBadge = true;
        if (!where.pushDelivery) out.keyedNotification = m.username + ": " + m.description;
    }

    if (where.appActive && m.chatLike) {
        // With the app in front there is no plain notification: these branches return before it. A
        // call or a recording also silences the tone.
        if (where.callActive || where.recordingAudio) return out;
        if (offline) {
            if (where.hasOfflineMessage) {
                // Once the caller has cleared the flag, further waiting messages bring neither
                // tone nor banner here, so a batch of them makes itself heard once.
                out.tone = true;
                out.clearOfflineFlag = true;
            }
            return out;
        }
        out.tone = true;
        return out;
    }
    // One notification for one message: the keyed one when it was presented.
    if (!out.keyedNotification) {
        const std::string name = oneToOne ? m.username : (m.contactName.empty() ? m.sender : m.contactName);
        out.plainNotification = name + ": " + notificationText(m.text, m.bodyKind);
    }
    out.tone = true;
    return out;
}

std::string roomTitle(const std::string& subject, const std::string& participants, const std::string& ownId,
                      const std::string& ownDisplayName, const std::string& admin,
                      const std::function<std::string(const std::string&)>& contactName) {
    if (!subject.empty()) return subject;
    std::string names;
    size_t start = 0;
    // The <= gives an empty entry after a trailing ";" its turn; having no comma, it is skipped.
    // With own id "a" and no known contacts, "a,Ann;b,Bob;c," gives "Bob,c".
    while (start <= participants.size()) {
        const size_t end = participants.find(';', start);
        const std::string entry =
            participants.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (const size_t comma = entry.find(','); comma != std::string::npos) {
            const std::string id = entry.substr(0, comma);
            std::string name = entry.substr(comma + 1);
            if (const std::string known = contactName(id); !known.empty()) name = known;
            if (id != ownId) {
                if (!names.empty()) names += ",";
                names += name.empty() ? id : name;
            }
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (!names.empty()) return names;
    // Reached when nobody else was listed. An empty list names the group after its admin; one
    // holding just the user's own entry gives "Group chat".
    if (participants.empty()) {
        if (admin == ownId) return ownDisplayName + "'s group";
        const std::string known = contactName(admin);
        return (known.empty() ? admin : known) + "'s group";
    }
    return "Group chat";
}

} // namespace zavrel::screens
