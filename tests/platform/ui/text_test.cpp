/*
 * Drives the text field, text view, search bar and edit menu with synthetic taps, keys, drops,
 * wheel turns and input-method events, then checks the resulting text, focus, delegate calls and
 * keyboard notifications. A test usually adds a control under the fixture's root, taps it to make
 * it first responder, sends input to the control or to its Qt editor widget, and reads the result
 * back. The first responder, the clipboard, the notification center and the menu controller are
 * reached through static calls and outlive a single test, so tests end editing and remove their
 * observers before they finish. Delegates are locals of the test body, which makes the order of
 * declarations matter.
 */
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Control.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace ui;
using uitest::UiTest;
namespace fnd = zavrel::foundation;

namespace {

// Collects the keyboard notifications of one test. The observers are registered under the
// fixture's own address and capture it, so they have to be removed before the fixture is
// destroyed.
class TextTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        auto& nc = fnd::NotificationCenter::defaultCenter();
        // One handler serves the four names, so `keyboard` holds them in order of arrival and a
        // test can compare the whole sequence.
        for (const char* n : {KeyboardWillShowNotification, KeyboardDidShowNotification,
                              KeyboardWillHideNotification, KeyboardDidHideNotification})
            nc.addObserver(this, n, [this](const fnd::Notification& note) {
                keyboard.push_back(note.name);
                lastFrame = keyboardFrame(note.userInfo);
            });
    }
    void TearDown() override {
        // Comes before removeObserver, so hide notifications caused by this resign still arrive
        // while the fixture's members are alive. By now the locals of the test body are gone,
        // which is why tests with a delegate need ResignAtEnd as well.
        if (View* fr = View::firstResponder()) fr->resignFirstResponder();
        fnd::NotificationCenter::defaultCenter().removeObserver(this);
        UiTest::TearDown();
    }
    std::vector<std::string> keyboard;
    // Overwritten by each notification, so it holds the frame of the latest one.
    Rect lastFrame;
};

// Ends editing while the test's delegates still live (delegates must outlast their fields' calls).
struct ResignAtEnd {
    // Declare it after the delegate. Locals are destroyed in reverse order, so this runs while the
    // delegate still exists, even when a failed ASSERT leaves the test early.
    ~ResignAtEnd() {
        if (View* fr = View::firstResponder()) fr->resignFirstResponder();
    }
};

// Records and steers a field's delegate calls.
struct FieldLog : TextFieldDelegate {
    std::vector<std::string> calls;
    std::vector<std::pair<Range, std::string>> changes;
    bool refuseDigits = false, refuseClear = false;
    // Must be set before Return reaches a field, since textFieldShouldReturn searches it for the
    // next tag.
    View* container = nullptr;
    bool shouldChangeCharactersInRange(TextField&, Range r, const std::string& s) override {
        // Recorded before the decision, so refused edits appear in `changes` too.
        changes.push_back({r, s});
        // An empty string is a deletion and passes even while digits are refused. Only the first
        // byte is looked at, which is enough for typing key by key. The cast keeps bytes above 127
        // from reaching isdigit as negative values, which would be undefined behavior.
        return !(refuseDigits && !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])));
    }
    void textFieldDidBeginEditing(TextField& f) override {
        calls.push_back("begin" + std::to_string(f.tag()));
    }
    void textFieldDidEndEditing(TextField& f) override { calls.push_back("end" + std::to_string(f.tag())); }
    bool textFieldShouldClear(TextField&) override { return !refuseClear; }
    // The focus chain by tag: return moves to the next field, the last one closes the keyboard.
    bool textFieldShouldReturn(TextField& f) override {
        // Logged before the focus moves, so "return100" stands ahead of the "end100" and
        // "begin101" that the move causes.
        calls.push_back("return" + std::to_string(f.tag()));
        // Tags must be consecutive for the chain to hold: 100 finds 101, 101 finds 102, and 102
        // finds no 103, so that field resigns.
        View* next = container->viewWithTag(f.tag() + 1);
        if (next)
            next->becomeFirstResponder();
        else
            f.resignFirstResponder();
        return false;
    }
};

TEST_F(TextTest, TappingFocusesTypingChangesAndTheKeyboardIsAnnounced) {
    auto field = add<TextField>(Rect(10, 10, 200, 31));
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setPlaceholder("Name");
    FieldLog log;
    ResignAtEnd resign;
    log.container = root.get();
    field->setDelegate(&log);
    int changed = 0;
    field->addTarget([&] { ++changed; }, EditingChanged);

    ut::tap(*field);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(field->isEditing());
    // Compares the whole list, so a repeated or misordered notification fails as well as a missing
    // one.
    EXPECT_EQ(keyboard,
              (std::vector<std::string>{KeyboardWillShowNotification, KeyboardDidShowNotification}));
    // The frame sits at the bottom edge of a 320 by 568 screen with no height.
    EXPECT_EQ(lastFrame, Rect(0, 568, 320, 0)) << "no on-screen keyboard: it takes no room";
    EXPECT_TRUE(isKeyboardVisible());

    ut::typeText(*field, "Ann");
    EXPECT_EQ(field->text(), "Ann");
    EXPECT_EQ(changed, 3);
    ASSERT_EQ(log.changes.size(), 3u);
    // The range is what the edit replaces, in the text as it was before: the third key goes in at
    // offset 2 and replaces nothing.
    EXPECT_EQ(log.changes[2].first, (Range{2, 0}));
    EXPECT_EQ(log.changes[2].second, "n");
    ut::pressKey(*field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "An");
    // Backspace on "Ann" replaces the one character at offset 2 with an empty string.
    EXPECT_EQ(log.changes.back().first, (Range{2, 1}));
    EXPECT_EQ(log.changes.back().second, "");

    log.refuseDigits = true;
    ut::typeText(*field, "a1b");
    EXPECT_EQ(field->text(), "Anab") << "the delegate refused the digit";

    field->setText("Programmed");
    // Three for "Ann", one for the backspace and two for "a" and "b" make 6. The refused "1" and
    // the setText add nothing.
    EXPECT_EQ(changed, 6) << "a program change sends no EditingChanged";
    field->resignFirstResponder();
    EXPECT_EQ(keyboard.back(), KeyboardDidHideNotification);
    EXPECT_FALSE(isKeyboardVisible());
}

// Both views have the same frame and the label is added later, so it lies on top. The tap is aimed
// at the label, and whether the field gets it depends on the label's interaction flag alone.
TEST_F(TextTest, AViewOverAFieldKeepsTheClickOnlyWhenItTakesTouches) {
    // A placeholder label drawn over a field, as over an empty entry: the click goes through it.
    for (const bool labelTakesTouches : {false, true}) {
        auto field = add<TextField>(Rect(10, 10, 200, 31));
        auto label = add<Label>(Rect(10, 10, 200, 31));
        label->setText("Search or enter a name");
        label->setUserInteractionEnabled(labelTakesTouches);
        // Runs at the end of each pass, before `field` and `label` are released, so the second
        // pass starts with nothing being edited.
        ResignAtEnd resign;
        ut::tap(*label, Point{40, 15});
        EXPECT_EQ(field->isFirstResponder(), !labelTakesTouches)
            << "label takes touches: " << labelTakesTouches;
        if (!labelTakesTouches) {
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            // Sent to Qt's focus widget and not to the field's editor, so the text arrives only if
            // the real keyboard focus moved along with the first responder.
            QTest::keyClicks(QApplication::focusWidget(), "Ann");
            EXPECT_EQ(field->text(), "Ann") << "typed at whatever has the keyboard focus";
        }
        // Both views go, so the next pass does not tap through leftovers at the same place.
        field->removeFromSuperview();
        label->removeFromSuperview();
    }
}

TEST_F(TextTest, ReturnWalksTheFocusChainByTagWithoutHidingTheKeyboard) {
    FieldLog log;
    ResignAtEnd resign;
    log.container = root.get();
    std::vector<std::shared_ptr<TextField>> fields;
    for (int i = 0; i < 3; ++i) {
        auto f = add<TextField>(Rect(10, 10 + 40.0 * i, 200, 31));
        // Tags 100 to 102 are consecutive because FieldLog looks for the next field at tag + 1.
        f->setTag(100 + i);
        f->setDelegate(&log);
        fields.push_back(f);
    }
    ut::tap(*fields[0]);
    // One caret: the editor left is told it lost the focus, or its caret goes on blinking.
    struct FocusOuts : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::FocusOut) ++count;
            // Returning false lets the event go on to the editor; the filter counts and does not
            // swallow.
            return false;
        }
    } outs;
    // Installed after the tap, so the count covers just the move from the first field to the
    // second.
    ut::editorOf(*fields[0])->installEventFilter(&outs);
    ut::pressReturn(*fields[0]);
    EXPECT_TRUE(fields[1]->isFirstResponder());
    EXPECT_FALSE(ut::editorOf(*fields[0])->hasFocus());
    EXPECT_TRUE(ut::editorOf(*fields[1])->hasFocus());
    EXPECT_EQ(outs.count, 1);
    ut::editorOf(*fields[0])->removeEventFilter(&outs);
    ut::pressReturn(*fields[1]);
    EXPECT_TRUE(fields[2]->isFirstResponder());
    ut::pressReturn(*fields[2]);
    EXPECT_EQ(View::firstResponder(), nullptr);
    // For each step the old field ends before the next one begins. The last field has no
    // successor, so its "end102" closes the list.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"begin100", "return100", "end100", "begin101", "return101",
                                                   "end101", "begin102", "return102", "end102"}));
    // Three fields were edited, yet there is one show pair and one hide pair: moving from field to
    // field does not announce the keyboard again.
    EXPECT_EQ(keyboard,
              (std::vector<std::string>{KeyboardWillShowNotification, KeyboardDidShowNotification,
                                        KeyboardWillHideNotification, KeyboardDidHideNotification}));
}

TEST_F(TextTest, KeyboardKindsSecureEntryAndLengthLimit) {
    struct Case {
        KeyboardType kind;
        const char* typed;
        const char* kept;
    } cases[] = {
        {KeyboardType::Default, "a1+", "a1+"},
        {KeyboardType::NumberPad, "a1+2", "12"},
        {KeyboardType::PhonePad, "a1+*#", "1+*#"},
        {KeyboardType::DecimalPad, "1.5x", "1.5"},
    };
    // Keys the chosen keyboard lacks are dropped one at a time and the rest is kept: the number
    // pad turns "a1+2" into "12", while the phone pad also keeps +, * and #.
    for (const auto& c : cases) {
        auto f = add<TextField>(Rect(10, 10, 200, 31));
        f->setKeyboardType(c.kind);
        ut::tap(*f);
        ut::typeText(*f, c.typed);
        EXPECT_EQ(f->text(), c.kept) << c.typed;
        f->resignFirstResponder();
        f->removeFromSuperview();
    }
    auto pin = add<TextField>(Rect(10, 60, 200, 31));
    pin->setSecureTextEntry(true);
    pin->setMaxLength(4);
    ut::tap(*pin);
    ut::typeText(*pin, "123456");
    // With a limit of 4, the "5" and "6" are dropped and the first four digits stay.
    EXPECT_EQ(pin->text(), "1234");
    // text() returns the real digits, so masking has to be checked on what the line edit displays.
    auto* edit = dynamic_cast<QLineEdit*>(ut::editorOf(*pin));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->displayText().toStdString().find("1234"), std::string::npos) << "the digits are masked";
}

using TextRoad = std::function<void(View&, QWidget*, const QString&)>;

// The roads text takes into a field besides its keys: a paste key, a drop, an input method's commit.
std::vector<std::pair<std::string, TextRoad>> textRoads() {
    // Every road has the same signature but uses the part it needs: key roads press keys on the
    // view, the others send Qt events straight to the editor widget.
    return {
        {"Ctrl+V",
         [](View& v, QWidget*, const QString& text) {
             // Replaces the application's clipboard contents, so a later check of the clipboard
             // must set its own text first.
             QApplication::clipboard()->setText(text);
             ut::pressKey(v, Qt::Key_V, Qt::ControlModifier);
         }},
        {"Shift+Insert",
         [](View& v, QWidget*, const QString& text) {
             QApplication::clipboard()->setText(text);
             ut::pressKey(v, Qt::Key_Insert, Qt::ShiftModifier);
         }},
        {"a drop",
         [](View&, QWidget* editor, const QString& text) {
             // The drop event does not own the data. A local is enough because sendEvent returns
             // only after the event has been handled.
             QMimeData data;
             data.setText(text);
             // At the end of what the field holds.
             const QPoint at(editor->width() - 2, editor->height() / 2);
             QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(editor, &drop);
         }},
        {"an input method",
         [](View&, QWidget* editor, const QString& text) {
             QInputMethodEvent commit;
             commit.setCommitString(text);
             QApplication::sendEvent(editor, &commit);
         }},
    };
}

// Text from outside the keys keeps what the keyboard has keys for, whichever road it takes in (a paste
// key, a drop, an input method's commit): a formatted number on a phone pad is its digits, and the
// field tells of the change as it does for typing.
TEST_F(TextTest, TextFromAnyRoadKeepsWhatTheKeyboardCanType) {
    struct Case {
        KeyboardType kind;
        const char* pasted;
        const char* kept;
    } cases[] = {
        {KeyboardType::PhonePad, "(010) 0-2", "01002"},
        {KeyboardType::PhonePad, "+49 (30) 1234-5 #*", "+493012345#*"},
        {KeyboardType::PhonePad, "call me", ""},
        {KeyboardType::NumberPad, "1 000 kr", "1000"},
        {KeyboardType::DecimalPad, "EUR 1.5", "1.5"},
        {KeyboardType::Default, "(010) 0-2", "(010) 0-2"},
    };
    const auto roads = textRoads();
    for (const auto& [road, enter] : roads)
        for (const auto& c : cases) {
            auto f = add<TextField>(Rect(10, 10, 200, 31));
            f->setKeyboardType(c.kind);
            int changes = 0;
            f->addTarget([&] { ++changes; }, EditingChanged);
            ut::tap(*f);
            // Existing text shows that a road adds to the field and does not replace it. "9" suits
            // every keyboard in the table.
            ut::typeText(*f, "9");
            // Typing the "9" sent a change of its own, so the count starts again here.
            changes = 0;
            enter(*f, ut::editorOf(*f), QString::fromUtf8(c.pasted));
            EXPECT_EQ(f->text(), std::string("9") + c.kept) << road << ": " << c.pasted;
            // A whole paste counts as one change, however many characters it brings. "call me" on
            // a phone pad leaves nothing to insert, so no change is sent.
            EXPECT_EQ(changes, *c.kept ? 1 : 0) << road << ": " << c.pasted;
            f->resignFirstResponder();
            f->removeFromSuperview();
        }
    // A text view with a pad filters the same way.
    auto tv = add<TextView>(Rect(10, 60, 200, 80));
    tv->setKeyboardType(KeyboardType::PhonePad);
    ut::tap(*tv);
    QApplication::clipboard()->setText("(010) 0-2");
    ut::pressKey(*tv, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(tv->text(), "01002");
    QInputMethodEvent commit;
    commit.setCommitString("-3 (4)");
    // "-3 (4)" is filtered to "34" and joins the pasted "01002", which gives "0100234".
    QApplication::sendEvent(ut::editorOf(*tv), &commit);
    EXPECT_EQ(tv->text(), "0100234");
}

// A one-line field never holds a line break, whatever road the text takes in: the breaks at the ends of
// the text go (a copied line's end), and those inside, with tabs and other control characters, become
// spaces. A text view keeps its lines.
TEST_F(TextTest, AOneLineFieldTakesNoLineBreakByAnyRoad) {
    // A "\r\n" pair counts as one break and gives one space, while "\n\n" gives two. An escape
    // character becomes a space, but the printable "[0m" behind it stays. One literal is split in
    // two because "b" is a hex digit and would otherwise be read as part of the escape before it.
    struct Case {
        const char* pasted;
        const char* kept;
    } cases[] = {
        {"a\nb", "a b"},
        {"a\r\nb", "a b"},
        {"a\rb", "a b"},
        {"a\tb", "a b"},
        {"1001\n", "1001"},
        {"\r\nsecret\r\n", "secret"},
        {"a\n\nb", "a  b"},
        {"a\xe2\x80\xa8"
         "b",
         "a b"},
        {"x\x1b[0m", "x [0m"},
        {"\n", ""},
        {"plain text", "plain text"},
    };
    auto roads = textRoads();
    roads.push_back({"the edit menu's Paste", [](View& f, QWidget*, const QString& text) {
                         QApplication::clipboard()->setText(text);
                         // The cast holds because the loop below hands the roads nothing but
                         // TextFields. Don't give this road a TextView.
                         static_cast<TextField&>(f).performAction(action::paste);
                     }});
    // The middle click pastes the desktop's selection, where the desktop has one.
    if (QApplication::clipboard()->supportsSelection())
        roads.push_back({"a middle click", [](View&, QWidget* editor, const QString& text) {
                             // Goes to the selection buffer, which is separate from the ordinary
                             // clipboard the other roads fill.
                             QApplication::clipboard()->setText(text, QClipboard::Selection);
                             // Near the right end, so the click puts the caret behind the typed
                             // "9" and the text is appended.
                             const QPoint at(editor->width() - 2, editor->height() / 2);
                             QTest::mouseClick(editor, Qt::MiddleButton, Qt::NoModifier, at);
                         }});
    for (const auto& [road, enter] : roads)
        for (const auto& c : cases) {
            auto f = add<TextField>(Rect(10, 10, 200, 31));
            ut::tap(*f);
            ut::typeText(*f, "9");
            enter(*f, ut::editorOf(*f), QString::fromUtf8(c.pasted));
            // PrintToString escapes the control characters, so a failure message shows which case
            // it was.
            EXPECT_EQ(f->text(), std::string("9") + c.kept)
                << road << ": " << ::testing::PrintToString(c.pasted);
            f->resignFirstResponder();
            f->removeFromSuperview();
        }
    // A search bar is one line too.
    auto bar = add<SearchBar>(Rect(10, 60, 300, 44));
    ut::tap(*bar->textField());
    QApplication::clipboard()->setText("Ann\nBob\n");
    ut::pressKey(*bar->textField(), Qt::Key_V, Qt::ControlModifier);
    // The break between the names becomes a space and the one at the end is dropped.
    EXPECT_EQ(bar->text(), "Ann Bob");
    bar->resignFirstResponder();
    // A text view keeps the lines.
    auto tv = add<TextView>(Rect(10, 120, 200, 80));
    ut::tap(*tv);
    QApplication::clipboard()->setText("a\nb");
    ut::pressKey(*tv, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(tv->text(), "a\nb");
}

// A right click on a field opens the layer's edit menu over the screen: its buttons take the clicks,
// not the keys beneath, and its Paste enters through the field's filter.
TEST_F(TextTest, ARightClickOffersTheEditMenuOverTheScreen) {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto field = std::make_shared<TextField>(Rect(10, 84, 250, 48));
    field->setKeyboardType(KeyboardType::PhonePad);
    window->addSubview(field);
    // Keys all around the field, as on the Keypad.
    int keyTaps = 0;
    // The field covers y 84 to 132. One button fills the screen above it and the other fills it
    // from 132 down to 568, so a menu shown above or below the field lies over a button.
    for (const Rect& r : {Rect(0, 0, 320, 84), Rect(0, 132, 320, 436)}) {
        auto key = std::make_shared<Button>(r);
        key->addTarget([&] { ++keyTaps; }, TouchUpInside);
        window->addSubview(key);
    }
    auto& menu = MenuController::sharedMenuController();
    // Right-clicks the field and returns the titles on offer, or an empty list when no menu
    // opened. Callers also use it just to open the menu.
    auto offered = [&] {
        ut::rightClick(*field, {50, 24});
        return menu.isMenuVisible() ? menu.visibleTitles() : std::vector<std::string>{};
    };
    auto choose = [&](const std::string& title) {
        Button* item = menu.buttonWithTitle(title);
        // ASSERT needs a function returning void and leaves only this lambda, so a missing title
        // is recorded and the test goes on.
        ASSERT_NE(item, nullptr) << title;
        ut::tap(*item);
        EXPECT_FALSE(menu.isMenuVisible()) << title;
    };
    QApplication::clipboard()->setText("(010) 0-2");
    // An empty field has nothing to select, cut or copy, which leaves Paste.
    EXPECT_EQ(offered(), (std::vector<std::string>{"Paste"}));
    EXPECT_TRUE(field->isFirstResponder());
    choose("Paste");
    EXPECT_EQ(field->text(), "01002");
    // With text but no selection the two select commands join Paste.
    EXPECT_EQ(offered(), (std::vector<std::string>{"Paste", "Select", "Select All"}));
    choose("Select All");
    // The right click must keep the selection: had it been lost, the menu would offer Select again
    // in place of Cut and Copy.
    EXPECT_EQ(offered(), (std::vector<std::string>{"Cut", "Copy", "Paste", "Delete"}));
    choose("Cut");
    EXPECT_EQ(field->text(), "");
    // The clipboard held "(010) 0-2" before, so finding the filtered digits proves that Cut wrote
    // them.
    EXPECT_EQ(QApplication::clipboard()->text(), "01002");
    EXPECT_EQ(keyTaps, 0) << "a click on the menu reached a key beneath it";
    // Escape closes the menu alone; the menu goes with the field's editing too.
    offered();
    ut::pressEscape(*field);
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_TRUE(field->isFirstResponder());
    offered();
    field->resignFirstResponder();
    EXPECT_FALSE(menu.isMenuVisible());
    // A password is never copied out.
    field->setSecureTextEntry(true);
    field->setText("1234");
    offered();
    choose("Select All");
    // Everything is selected, as before, but Cut and Copy are missing because the entry is secure.
    EXPECT_EQ(offered(), (std::vector<std::string>{"Paste", "Delete"}));
    menu.setMenuVisible(false);
    field->resignFirstResponder();
}

TEST_F(TextTest, ClearButtonShowsWhileEditingAndAsksTheDelegate) {
    auto f = add<TextField>(Rect(10, 10, 200, 31));
    f->setClearButtonMode(TextFieldViewMode::WhileEditing);
    FieldLog log;
    ResignAtEnd resign;
    log.container = root.get();
    f->setDelegate(&log);
    f->setText("hello");
    // The field already has text here, so it is the lack of editing that keeps the button away.
    EXPECT_EQ(f->clearButton(), nullptr) << "not while idle";
    ut::tap(*f, Point{20, 15});
    ASSERT_NE(f->clearButton(), nullptr);
    log.refuseClear = true;
    ut::tap(*f->clearButton());
    EXPECT_EQ(f->text(), "hello");
    log.refuseClear = false;
    int changed = 0;
    // Attached after the refused tap, so the single change counted below belongs to the accepted
    // clear. Clearing by button reports a change, unlike setText.
    f->addTarget([&] { ++changed; }, EditingChanged);
    ut::tap(*f->clearButton());
    EXPECT_EQ(f->text(), "");
    EXPECT_EQ(changed, 1);
    // The field is still being edited; the button goes because the text is empty.
    EXPECT_EQ(f->clearButton(), nullptr) << "nothing left to clear";
}

TEST_F(TextTest, DisabledOrRefusingFieldsDoNotTakeFocus) {
    auto f = add<TextField>(Rect(10, 10, 200, 31));
    f->setEnabled(false);
    // Checked directly and then by a tap, so a disabled field is closed to both ways in.
    EXPECT_FALSE(f->becomeFirstResponder());
    ut::tap(*f);
    EXPECT_FALSE(f->isFirstResponder());
    struct No : TextFieldDelegate {
        bool textFieldShouldBeginEditing(TextField&) override { return false; }
    } no;
    ResignAtEnd resign;
    f->setEnabled(true);
    f->setDelegate(&no);
    ut::tap(*f);
    EXPECT_FALSE(f->isFirstResponder());
    // Neither the disabled field nor the refusing delegate lets a keyboard notification out.
    EXPECT_TRUE(keyboard.empty());
}

struct Chat : TextViewDelegate {
    std::vector<std::string> sent;
    int changes = 0;
    bool shouldChangeTextInRange(TextView& v, Range, const std::string& s) override {
        // Matches a replacement that is exactly one line break, as Return sends it. Longer text
        // that merely contains a break is let through.
        if (s == "\n") {
            sent.push_back(v.text());
            // Emptied after the text was saved. Returning false then keeps the line break out of
            // the cleared view.
            v.setText("");
            return false;
        }
        return true;
    }
    void textViewDidChange(TextView&) override { ++changes; }
};

TEST_F(TextTest, TextViewTypesLinesAndLetsTheDelegateTakeReturn) {
    auto tv = add<TextView>(Rect(10, 10, 200, 100));
    ut::tap(*tv);
    EXPECT_TRUE(tv->isFirstResponder());
    ut::typeText(*tv, "one");
    ut::pressReturn(*tv);
    ut::typeText(*tv, "two");
    EXPECT_EQ(tv->text(), "one\ntwo");
    const double twoLines = tv->contentSize().height;
    ut::pressReturn(*tv);
    ut::typeText(*tv, "three");
    EXPECT_GT(tv->contentSize().height, twoLines);

    Chat chat;
    ResignAtEnd resign;
    tv->setDelegate(&chat);
    tv->setText("hello");
    // A program change is not reported to the delegate, so the count still stands at 0.
    EXPECT_EQ(chat.changes, 0);
    // Puts the caret behind the five characters of "hello" so that "!" is appended.
    tv->setSelectedRange(Range{5, 0});
    ut::typeText(*tv, "!");
    EXPECT_EQ(chat.changes, 1);
    ut::pressReturn(*tv);
    EXPECT_EQ(chat.sent, std::vector<std::string>{"hello!"});
    EXPECT_EQ(tv->text(), "");
    // Taking away editing also ends the editing in progress.
    tv->setEditable(false);
    EXPECT_FALSE(tv->isFirstResponder());
}

struct SearchLog : SearchBarDelegate {
    std::vector<std::string> texts;
    int searches = 0, cancels = 0;
    void textDidChange(SearchBar&, const std::string& t) override { texts.push_back(t); }
    void searchButtonClicked(SearchBar&) override { ++searches; }
    void cancelButtonClicked(SearchBar&) override { ++cancels; }
};

// A search bar made with its frame lays its field out at once: made before it is anyone's (as a table
// header is), no later pass came for it, and the field kept its first 100 points.
TEST_F(TextTest, ASearchBarMadeWithItsFrameSpansItsFieldAtOnce) {
    for (const double width : {320.0, 200.0}) {
        // The bar is never added to a view, so the frame has to come from construction itself.
        auto bar = std::make_shared<SearchBar>(Rect(0, 0, width, 44));
        // A margin of 8 on each side: 320 gives a field 304 wide and 200 gives 184, while the
        // height is 44 - 16 = 28.
        EXPECT_EQ(bar->textField()->frame(), Rect(8, 8, width - 16, 28)) << width;
    }
    // Without a frame the field gets the same place and size as in a bar 320 wide.
    auto plain = std::make_shared<SearchBar>();
    EXPECT_EQ(plain->textField()->frame(), Rect(8, 8, 304, 28));
}

TEST_F(TextTest, SearchBarReportsTextSearchAndCancel) {
    auto bar = add<SearchBar>(Rect(0, 0, 320, 44));
    SearchLog log;
    ResignAtEnd resign;
    bar->setDelegate(&log);
    bar->setShowsCancelButton(true);
    ut::tap(*bar->textField());
    ut::typeText(*bar->textField(), "bo");
    // The delegate receives the whole text after each key, not just the new character.
    EXPECT_EQ(log.texts, (std::vector<std::string>{"b", "bo"}));
    ut::pressReturn(*bar->textField());
    EXPECT_EQ(log.searches, 1);
    ASSERT_NE(bar->cancelButton(), nullptr);
    ut::tap(*bar->cancelButton());
    EXPECT_EQ(log.cancels, 1);
    bar->setShowsCancelButton(false);
    EXPECT_EQ(bar->cancelButton(), nullptr);
    // With the cancel button gone the field spans the bar again: 8 + 304 = 312, which is 8 short
    // of the right edge.
    EXPECT_EQ(bar->textField()->frame().maxX(), 312);
}

} // namespace

TEST_F(TextTest, TextViewKeepsItsInsetAndScrollsOnlyWhenAllowed) {
    auto tv = add<TextView>(Rect(0, 0, 200, 80));
    tv->setBackgroundColor(Color::white());
    tv->setFont(Font::systemFont(20));
    tv->setText("MMMM MMMM");
    // Black text on white: a region's mean red falls where there is ink.
    auto inkIn = [&](const Rect& r) { return 255 - int((ut::averageColor(*tv, r) >> 16) & 0xFF); };
    const double plain = tv->contentSize().height;
    EXPECT_GT(inkIn(Rect(0, 0, 30, 40)), 10) << "ink at the left edge without an inset";
    tv->setTextContainerInset(EdgeInsets{20, 40, 10, 0});
    EXPECT_EQ(tv->textContainerInset(), (EdgeInsets{20, 40, 10, 0}));
    // The top inset of 20 and the bottom inset of 10 add 30. This holds while the text wraps into
    // the same number of lines, so keep it short enough for the 160 left beside the left inset.
    EXPECT_EQ(tv->contentSize().height, plain + 30) << "the insets count in the content's height";
    // The region ends 2 short of the inset of 40, so the edge of a glyph at the border does not
    // count. The top check stops at 18 of 20 in the same way.
    EXPECT_EQ(inkIn(Rect(0, 0, 38, 80)), 0) << "nothing drawn in the left inset";
    EXPECT_EQ(inkIn(Rect(0, 0, 200, 18)), 0) << "nothing drawn in the top inset";
    EXPECT_GT(inkIn(Rect(40, 20, 100, 40)), 10) << "the text inside";

    std::string lines;
    // Forty lines are far more than a view 80 high can show, so the scroll bar has a range to move
    // in.
    for (int i = 0; i < 40; ++i)
        lines += "line " + std::to_string(i) + "\n";
    tv->setText(lines);
    auto* edit = dynamic_cast<QAbstractScrollArea*>(ut::editorOf(*tv));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(tv->isScrollEnabled());
    ut::wheel(*tv, Point{100, 40}, -3);
    EXPECT_GT(edit->verticalScrollBar()->value(), 0) << "the wheel scrolls the text";
    tv->setScrollEnabled(false);
    EXPECT_EQ(edit->verticalScrollBar()->value(), 0) << "back at the top";
    // Turned the same way that scrolled the text before. From the top this is the direction in
    // which movement would show.
    ut::wheel(*tv, Point{100, 40}, -3);
    EXPECT_EQ(edit->verticalScrollBar()->value(), 0) << "the wheel no longer scrolls it";
}
