// The key pad's number rules: what each key does, the shortened form of a long number, the page of an
// offset and the indicator of a registration event.
#include <gtest/gtest.h>

#include "screens/dialer/NumberEntry.h"

namespace zavrel::dialer {
namespace {

// Builds a field through keyDown alone, so text and longText hold what the same key presses would
// leave, shortening included. A digit's tag is its value, so '7' becomes 7, while '*' and '#' use
// their own tags. Pass only these twelve characters, since any other would be turned into a tag
// that is not a digit's.
NumberField typed(const std::string& keys) {
    NumberField f;
    for (char c : keys)
        keyDown(f, c == '*' ? kKeyStar : c == '#' ? kKeyHash : c - '0');
    return f;
}

TEST(NumberEntryTest, KeysAppendTheirCharacterAndTone) {
    struct Case {
        int tag;
        std::string appended;
        int tone;
        std::string image;
    };
    // Tones follow the digits 0 to 9, then 10 for star and 11 for hash; -1 means no tone. The last
    // two rows use tags without a key, which must leave the field alone and give no image.
    const Case cases[] = {{0, "0", 0, "phone_tab_button_bg_pressed.png"},
                          {7, "7", 7, "phone_tab_button_bg_pressed.png"},
                          {kKeyStar, "*", 10, "phone_tab_button_bg_pressed.png"},
                          {kKeyHash, "#", 11, "phone_tab_button_bg_pressed.png"},
                          {kKeyAudioCall, "", -1, "call_o.png"},
                          {kKeyMessage, "", -1, "sms_o.png"},
                          {kKeyVideoCall, "", -1, "camera_o.png"},
                          {16, "", -1, ""},
                          {-1, "", -1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // Both forms start equal and short, so for key 7 text and longText must both become "127".
        NumberField f{"12", "12"};
        const KeyDown down = keyDown(f, c.tag);
        EXPECT_EQ(f.text, "12" + c.appended);
        EXPECT_EQ(f.longText, f.text);
        EXPECT_EQ(down.tone, c.tone);
        EXPECT_EQ(down.pressedImage, c.image);
    }
}

TEST(NumberEntryTest, BackspaceRemovesTheLastCharacterAndNothingOnAnEmptyField) {
    NumberField f = typed("12#");
    EXPECT_EQ(keyDown(f, kKeyBackspace).tone, -1);
    EXPECT_EQ(f.text, "12");
    NumberField empty;
    keyDown(empty, kKeyBackspace);
    EXPECT_EQ(empty.text, "");
    // A character typed by hand of several bytes goes as a whole.
    NumberField hand{"1\xC3\xA9", "1\xC3\xA9"};
    // The last character takes two bytes, C3 A9. Removing one byte would leave half a character
    // behind, so both must go and "1" remains.
    keyDown(hand, kKeyBackspace);
    EXPECT_EQ(hand.text, "1");
}

TEST(NumberEntryTest, ALongNumberShowsItsTailAndTheKeysWorkOnTheWholeNumber) {
    const std::string twentyFive = "1234567890123456789012345";
    NumberField f = typed(twentyFive);
    EXPECT_EQ(f.text, twentyFive) << "25 characters show in full";
    keyDown(f, 6);
    EXPECT_EQ(f.longText, twentyFive + "6");
    // The 26th character starts the shortening: three dots replace the first three digits and the
    // other 23 follow, so the shown text is again 26 characters long.
    EXPECT_EQ(f.text, "..." + (twentyFive + "6").substr(3));
    EXPECT_EQ(characterCount(f.text), 26u);
    // Backspace has to work on longText and then rebuild text. Back at 25 characters, the dots
    // must disappear again.
    keyDown(f, kKeyBackspace);
    EXPECT_EQ(f.longText, twentyFive) << "backspace removes the real last character";
    EXPECT_EQ(f.text, twentyFive);
    keyDown(f, 7);
    keyDown(f, 8);
    // With 27 characters the shown text starts with dots, so the number to call can only come from
    // longText.
    const KeyDown call = keyDown(f, kKeyAudioCall);
    EXPECT_EQ(call.call, CallKind::Audio);
    EXPECT_EQ(call.number, twentyFive + "78") << "a call uses the whole number";
    EXPECT_EQ(fullNumber(f), twentyFive + "78");
}

TEST(NumberEntryTest, TheFieldEmptiesOnlyWhenTheCallStarted) {
    for (bool started : {true, false}) {
        SCOPED_TRACE(started);
        NumberField f = typed("1002");
        const KeyDown down = keyDown(f, kKeyVideoCall);
        EXPECT_EQ(down.call, CallKind::AudioVideo);
        EXPECT_EQ(down.number, "1002");
        // keyDown only reports the call; the field is emptied afterwards, once the outcome is
        // known. After a failed start "1002" stays, ready for another try.
        afterCall(f, started);
        EXPECT_EQ(f.text, started ? "" : "1002");
        EXPECT_EQ(fullNumber(f), started ? "" : "1002");
    }
}

TEST(NumberEntryTest, EditingByHandShowsTheWholeNumberAndShortensItAfterwards) {
    const std::string number(30, '5');
    NumberField f = typed(number);
    beginEditing(f);
    EXPECT_EQ(f.text, number);
    // Editing by hand changes text only, so longText is out of date until endEditing takes the
    // edited text over and shortens it.
    f.text = number + "9";
    endEditing(f);
    EXPECT_EQ(f.longText, number + "9");
    // Of 31 characters the last 23 stay: 22 fives and the 9.
    EXPECT_EQ(f.text, "..." + std::string(22, '5') + "9");
}

TEST(NumberEntryTest, LongNumbersShrinkToFitTheField) {
    struct Case {
        size_t characters;
        double size;
    };
    // The size stays between 28 and 14: an empty or short number gets the largest size, 200
    // characters the smallest, and 26 characters fall between at 17.
    for (const auto& c : {Case{0, 28}, Case{10, 28}, Case{26, 17}, Case{200, 14}}) {
        SCOPED_TRACE(c.characters);
        EXPECT_EQ(numberFontSize(c.characters, 252), c.size);
    }
}

TEST(NumberEntryTest, PagesSwitchAtHalfAWidth) {
    struct Case {
        double x;
        int page;
    };
    // Half of the width 320 is 160, so 159 is still page 0 and 160 already page 1. A pull past the
    // left edge, -10, must not give a negative page.
    for (const auto& c : {Case{0, 0}, Case{159, 0}, Case{160, 1}, Case{320, 1}, Case{-10, 0}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(pageForOffset(c.x, 320), c.page);
    }
    EXPECT_EQ(pageForOffset(100, 0), 0) << "a view without width stays on the key pad";
}

TEST(NumberEntryTest, RegistrationEventsDriveTheIndicator) {
    struct Case {
        int type;
        Indicator indicator;
        bool status;
    };
    // Status and indicator are separate answers: of the types listed, only 6 leaves both the
    // indicator and the status as they are.
    const Case cases[] = {{0, Indicator::Stop, true},  {1, Indicator::Stop, true},
                          {2, Indicator::Start, true}, {3, Indicator::Stop, true},
                          {5, Indicator::Start, true}, {6, Indicator::Keep, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(indicatorForRegistration(c.type), c.indicator);
        EXPECT_EQ(updatesStatusOnRegistration(c.type), c.status);
    }
}

} // namespace
} // namespace zavrel::dialer
