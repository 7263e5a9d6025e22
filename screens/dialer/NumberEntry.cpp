/*
 * Holds the dialled number as a pair, the full number in longText and the shown form in text. Each
 * key press restores the full number, edits it, then splits it again through bookkeeping, so text
 * must hold the full number whenever bookkeeping runs. The rest are small pure rules for font
 * size, page and registration state.
 */
#include "screens/dialer/NumberEntry.h"

#include <algorithm>
#include <cmath>

namespace zavrel::dialer {

namespace {

// In UTF-8 the bytes after the first of a character have the form 10xxxxxx, so skipping them
// counts characters.
bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Byte offset where the last `count` characters begin.
size_t tailOffset(const std::string& text, size_t count) {
    size_t pos = text.size();
    while (count > 0 && pos > 0) {
        --pos;
        while (pos > 0 && isContinuation(static_cast<unsigned char>(text[pos])))
            --pos;
        --count;
    }
    return pos;
}

// With 26 characters text becomes "..." plus the last 23; with 25 both strings stay equal.
void bookkeeping(NumberField& field) {
    field.longText = field.text;
    if (characterCount(field.longText) >= kShortenFrom) field.text = shortenedNumber(field.longText);
}

} // namespace

size_t characterCount(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if (!isContinuation(c)) ++n;
    return n;
}

std::string shortenedNumber(const std::string& longText) {
    if (characterCount(longText) < kShortenFrom) return longText;
    return "..." + longText.substr(tailOffset(longText, kShortTail));
}

std::string fullNumber(const NumberField& field) {
    return characterCount(field.longText) >= kShortenFrom ? field.longText : field.text;
}

KeyDown keyDown(NumberField& field, int tag) {
    // Without this, a key would edit the shortened form and bookkeeping would store the dots as
    // the number.
    if (characterCount(field.longText) >= kShortenFrom) field.text = field.longText;
    KeyDown out;
    if (tag >= 0 && tag <= 11) {
        out.pressedImage = "phone_tab_button_bg_pressed.png";
        field.text += tag == kKeyStar ? "*" : tag == kKeyHash ? "#" : std::to_string(tag);
        out.tone = tag;
    } else if (tag == kKeyAudioCall || tag == kKeyVideoCall) {
        out.pressedImage = tag == kKeyAudioCall ? "call_o.png" : "camera_o.png";
        out.call = tag == kKeyAudioCall ? CallKind::Audio : CallKind::AudioVideo;
        out.number = field.text;
    } else if (tag == kKeyBackspace) {
        out.pressedImage = "backspace_o_1.png";
        if (!field.text.empty()) field.text.erase(tailOffset(field.text, 1));
    } else if (tag == kKeyMessage) {
        out.pressedImage = "sms_o.png";
    }
    bookkeeping(field);
    return out;
}

void afterCall(NumberField& field, bool started) {
    if (!started) return;
    field.text.clear();
    field.longText.clear();
}

void beginEditing(NumberField& field) {
    if (characterCount(field.longText) >= kShortenFrom) field.text = field.longText;
}

void endEditing(NumberField& field) {
    bookkeeping(field);
}

double numberFontSize(size_t characters, double width) {
    // A digit of the system font is about 0.56 of the size wide.
    const double fits = characters ? width / (0.56 * double(characters)) : 28;
    // Ten characters in 100 points give 100 / 5.6 = 17.86, so 17; a width of 0 ends at 14.
    return std::clamp(std::floor(fits), 14.0, 28.0);
}

// The page changes at the halfway point: at width 320, offset 159 gives 0 and 160 gives 1.
int pageForOffset(double offsetX, double width) {
    if (!(width > 0)) return 0;
    return int(std::floor((offsetX - width * 0.5) / width)) + 1;
}

Indicator indicatorForRegistration(int eventType) {
    switch (eventType) {
    case 2: // registering
    case 5: // unregistering
        return Indicator::Start;
    case 6: // replaced elsewhere
        return Indicator::Keep;
    default:
        return Indicator::Stop;
    }
}

bool updatesStatusOnRegistration(int eventType) {
    return eventType != 6;
}

} // namespace zavrel::dialer
