/*
 * Turns raw text and switch changes from the settings pages into values that may be stored, or
 * into a message that says why not. The text checks trim their input first and return an empty
 * optional on refusal, while the codec check only reads the configuration and answers whether the
 * change may go ahead. Nothing is stored here, so the caller must write an accepted value itself.
 * The two alert helpers at the end ask before a reset and show a refusal's message.
 */
#include "screens/shell/SettingsChecks.h"

#include <cctype>

#include "engine/services/NgnConfigurationService.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"

namespace zavrel::screens {

int defaultProxyPort(const std::string& realm, int configuredDefault) {
    // "host:port" or "[v6]:port"; a bare IPv6 address has more than one colon and no port.
    const size_t colon = realm.rfind(':');
    // In brackets the last colon counts only right after "]": "[::1]:5070" gives 5070, while
    // "[::1]" has no port. Without brackets the last colon must also be the first, so
    // "2001:db8::1" is not cut. The leading "[" keeps colon - 1 inside the string.
    const bool bracketed = !realm.empty() && realm[0] == '[';
    if (colon != std::string::npos && (bracketed ? realm[colon - 1] == ']' : realm.find(':') == colon)) {
        const std::string digits = realm.substr(colon + 1);
        // At most five digits reach std::stoi, so it cannot overflow; "99999" passes here, fails
        // the range test and falls back to the default.
        if (!digits.empty() && digits.size() <= 5 &&
            digits.find_first_not_of("0123456789") == std::string::npos) {
            const int port = std::stoi(digits);
            if (port >= 1 && port <= 65535) return port;
        }
    }
    return configuredDefault >= 1 && configuredDefault <= 65535 ? configuredDefault : 5060;
}

size_t characterCount(const std::string& utf8) {
    size_t count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count; // every byte but a continuation byte starts a character
    return count;
}

namespace {

constexpr const char* kAudioCodecKeys[] = {
    "MEDIA_CODEC_USE_G729AB",    "MEDIA_CODEC_USE_G722",     "MEDIA_CODEC_USE_AMR_NB_OA",
    "MEDIA_CODEC_USE_AMR_NB_BE", "MEDIA_CODEC_USE_GSM",      "MEDIA_CODEC_USE_PCMA",
    "MEDIA_CODEC_USE_PCMU",      "MEDIA_CODEC_USE_SPEEX_NB", "MEDIA_CODEC_USE_SPEEX_WB",
    "MEDIA_CODEC_USE_SPEEX_UWB", "MEDIA_CODEC_USE_OPUS",     "MEDIA_CODEC_USE_OPUS16k",
};
constexpr const char* kVideoCodecKeys[] = {
    "MEDIA_CODEC_USE_VP8",    "MEDIA_CODEC_USE_H263",   "MEDIA_CODEC_USE_H263P",  "MEDIA_CODEC_USE_H264BP",
    "MEDIA_CODEC_USE_H264MP", "MEDIA_CODEC_USE_THEORA", "MEDIA_CODEC_USE_MP4VES",
};

std::string trimmed(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace((unsigned char)text[b]))
        ++b;
    while (e > b && std::isspace((unsigned char)text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

void refuse(SettingsRefusal* refusal, const char* message) {
    if (refusal) refusal->message = message;
}

} // namespace

std::optional<int> parsePort(const std::string& text, bool allowEmpty, SettingsRefusal* refusal) {
    const std::string t = trimmed(text);
    if (t.empty()) {
        if (allowEmpty) return 0;
        refuse(refusal, "Please enter a port number between 1 and 65535.");
        return std::nullopt;
    }
    long value = 0;
    for (char c : t) {
        // The size is tested before the multiplication, so value stays below 655360 however long
        // the text is. "655360" is refused at its last digit, when value is already 65536. Signs
        // and inner blanks fail as non-digits.
        if (!std::isdigit((unsigned char)c) || value > 65535) {
            refuse(refusal, "Please enter a port number between 1 and 65535.");
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    // "65536" gets this far and is refused here. So is a typed "0", even with allowEmpty, because
    // 0 is returned only for an empty text.
    if (value < 1 || value > 65535) {
        refuse(refusal, "Please enter a port number between 1 and 65535.");
        return std::nullopt;
    }
    return int(value);
}

std::optional<std::string> checkStunServer(const std::string& text, SettingsRefusal* refusal) {
    const std::string t = trimmed(text);
    bool blank = t.empty();
    // The ends are already trimmed, so this finds blanks inside the name.
    for (char c : t)
        blank = blank || std::isspace((unsigned char)c);
    if (blank) {
        refuse(refusal, "Please enter the STUN server's host name or address.");
        return std::nullopt;
    }
    return t;
}

CodecKind codecKindOfKey(const std::string& codecKey) {
    for (const char* key : kVideoCodecKeys)
        if (codecKey == key) return CodecKind::Video;
    // A key in neither list counts as audio.
    return CodecKind::Audio;
}

bool codecChangeKeepsOneOn(engine::NgnConfigurationService& config, const std::string& codecKey, bool on,
                           SettingsRefusal* refusal) {
    if (on) return true;
    const CodecKind kind = codecKindOfKey(codecKey);
    auto anyOtherOn = [&](const auto& keys) {
        // The key being switched off is skipped because its stored value may still be true. With
        // only PCMA on, switching PCMA off finds no other key and is refused.
        for (const char* key : keys)
            if (codecKey != key && config.getBoolWithKey(key)) return true;
        return false;
    };
    if (kind == CodecKind::Audio ? anyOtherOn(kAudioCodecKeys) : anyOtherOn(kVideoCodecKeys)) return true;
    refuse(refusal, kind == CodecKind::Audio ? "At least one audio codec must stay on."
                                             : "At least one video codec must stay on.");
    return false;
}

void askToReset(const ui::Object& presenter, const std::string& questionKey, std::function<void()> onYes) {
    auto alert = ui::AlertView::create(ui::localized("Reset the settings"), ui::localized(questionKey),
                                       nullptr, ui::localized("No"), {ui::localized("Yes")});
    alert->setTag(1);
    alert->setPresenter(presenter);
    // Index 1 is "Yes"; any other index leaves the settings as they are.
    alert->onClick = ui::tiedTo(presenter, [onYes = std::move(onYes)](int index) {
        if (index == 1 && onYes) onYes();
    });
    alert->show();
}

void showNotice(const ui::Object& presenter, const std::string& messageKey) {
    auto alert = ui::AlertView::create(ui::localized("Notice"), ui::localized(messageKey), nullptr,
                                       ui::localized("OK"));
    alert->setPresenter(presenter);
    alert->show();
}

} // namespace zavrel::screens
