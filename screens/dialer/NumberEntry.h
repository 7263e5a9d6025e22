// The key pad's number bookkeeping: what each key does to the dialled number, the shortened form the
// field shows for a long number, and the page and indicator rules of the dialer. Plain values, no view.
#pragma once

#include <cstddef>
#include <string>

namespace zavrel::dialer {

// Key tags of the pad.
enum NumpadKey : int {
    kKeyStar = 10,
    kKeyHash = 11,
    kKeyAudioCall = 12,
    kKeyBackspace = 13,
    kKeyMessage = 14,
    kKeyVideoCall = 15,
};

// From this many characters on the field shows "..." and the last 23 characters.
constexpr size_t kShortenFrom = 26;
constexpr size_t kShortTail = 23;

// The field's text and the full number behind it.
struct NumberField {
    std::string text;     // what the field shows
    std::string longText; // the full number, copied from the field after every key
};

enum class CallKind { None, Audio, AudioVideo };

// What a touch-down asks the screen to do beside changing the number.
struct KeyDown {
    int tone = -1; // key tone to play (0-9, 10 star, 11 hash), -1 none
    CallKind call = CallKind::None;
    std::string number;       // the number to call
    std::string pressedImage; // the key's highlighted background, "" none
};

// Length in characters (UTF-8 code points).
size_t characterCount(const std::string& text);
// "..." followed by the last 23 characters when the text has 26 or more, else the text.
std::string shortenedNumber(const std::string& longText);

// onButtonNumpadDown: restores the full number, acts by tag and does the bookkeeping. A call key leaves
// the number in place; the screen empties it with callEnded once the call has started.
KeyDown keyDown(NumberField& field, int tag);
// After a call key: empties the field (and the number) only when the call started.
void afterCall(NumberField& field, bool started);
// The full number (for the message key and the call keys).
std::string fullNumber(const NumberField& field);
// Editing by hand: begin shows the full number, end copies it back and shortens it again.
void beginEditing(NumberField& field);
void endEditing(NumberField& field);

// The font size that fits `characters` digits into `width` points: 28 at most, 14 at least.
double numberFontSize(size_t characters, double width);

// The page a horizontal offset shows: floor((x - width / 2) / width) + 1.
int pageForOffset(double offsetX, double width);

// What a registration event does to the activity indicator, and whether the status follows.
enum class Indicator { Start, Stop, Keep };
Indicator indicatorForRegistration(int eventType);
bool updatesStatusOnRegistration(int eventType);

} // namespace zavrel::dialer
