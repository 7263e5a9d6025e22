// The contact field driven as a person would: typed entries turned into bubbles with Return, the
// field growing to two lines and scrolling beyond, backspace selecting then removing the last
// bubble, taps on bubbles, one bubble at most, and what the owner is told.
#include <QApplication>

#include <gtest/gtest.h>

#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/meetings/RaventoView.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"

namespace {

using namespace zavrel::meetings;
namespace ut = ui::testing;

// Stands in for the field's owner and records each notice in order, so tests can compare what was
// told and what was not. A typed entry is logged before it is answered, so a refused one appears
// in added as well.
class Owner : public RaventoDelegate {
public:
    // The answer given for typed entries; false makes the field drop the entry instead of making a
    // bubble.
    bool takesTypedEntries = true;
    std::vector<std::string> typed, added, removed;
    int resized = 0;
    void contactPickerTextViewDidChange(const std::string& text) override { typed.push_back(text); }
    void contactPickerDidRemoveContact(const std::string& key) override { removed.push_back(key); }
    void contactPickerDidResize(RaventoView&) override { ++resized; }
    bool contactPickerDidAddListID(const std::string& text) override {
        added.push_back(text);
        return takesTypedEntries;
    }
};

class BubbleFieldTest : public testing::Test {
protected:
    // The field starts at the height of 40 and has its delegate and placeholder before it is
    // shown. The tinted background makes its edges visible in the snapshot.
    void SetUp() override {
        ui::setTestMode(true);
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->rootViewController()->view()->setBackgroundColor(ui::Color(0.94, 0.94, 0.96));
        field = std::make_shared<RaventoView>(ui::Rect(0, 20, 320, 40));
        field->setDelegate(&owner);
        field->setPlaceholderString("Type a name or a number");
        window->rootViewController()->view()->addSubview(field);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
    }
    void TearDown() override {
        window.reset();
        QApplication::processEvents();
    }
    // The tap comes first to give the entry the focus, as a person would, before any key is sent.
    void typeAndReturn(const std::string& text) {
        ut::tap(*field->entry());
        ut::typeText(*field->entry(), text);
        ut::pressReturn(*field->entry());
        QApplication::processEvents();
    }
    void backspace() {
        ut::pressKey(*field->entry(), Qt::Key_Backspace);
        QApplication::processEvents();
    }
    void expectSnapshot(const std::string& name) {
        static const std::string dir = zavrel::test::makeTempDir("bubble-snapshots");
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        ASSERT_TRUE(ui::snapshot(*window, path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, name));
    }

    // The field gets only the address of the owner. Members are destroyed in reverse order, so
    // declaring the owner first keeps it alive until the field is gone.
    Owner owner;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<RaventoView> field;
};

TEST_F(BubbleFieldTest, ReturnTurnsTypedTextIntoBubblesAndTheFieldStopsGrowingAtTwoLines) {
    EXPECT_FALSE(field->placeholderLabel()->isHidden());
    ut::tap(*field->entry());
    ut::pressReturn(*field->entry());
    EXPECT_TRUE(owner.added.empty()) << "Return on an empty entry adds nothing";
    // Measured from the field itself, so the height check below does not depend on the font.
    const double line = field->lineHeight();
    typeAndReturn("0200");
    ASSERT_EQ(field->contactKeys(), std::vector<std::string>{"0200"});
    EXPECT_EQ(owner.added, std::vector<std::string>{"0200"});
    EXPECT_TRUE(field->placeholderLabel()->isHidden());
    EXPECT_EQ(field->getText(), "");
    for (const char* name : {"Anna Novak", "Bohdan Svoboda"})
        field->addContact(name, name);
    expectSnapshot("meeting_bubble_field"); // two lines of bubbles
    for (const char* name :
         {"Cecilie Dvorak", "David Cerny", "Eliska Prochazka", "Frantisek Kucera", "Gabriela Vesela"})
        field->addContact(name, name);
    // Eight bubbles need more than two lines, so the frame stops at two lines plus 10 and the rest
    // is reached by scrolling: the content is taller than the frame.
    EXPECT_EQ(field->frame().height(), 2 * line + 10) << "two lines and the padding";
    EXPECT_GT(field->scrollView()->contentSize().height, field->frame().height());
    EXPECT_GT(owner.resized, 0);
    // The key decides, not the shown name: "0200" is already there, so "again" neither adds a
    // bubble nor changes the count of 8.
    field->addContact("0200", "again");
    EXPECT_EQ(field->contactKeys().size(), 8u) << "a key shown already is ignored";

    // The owner refusing a typed entry: nothing is added.
    owner.takesTypedEntries = false;
    typeAndReturn("0999");
    EXPECT_EQ(field->contactKeys().size(), 8u);
}

TEST_F(BubbleFieldTest, BackspaceSelectsThenRemovesTheLastBubbleAndTellsTheOwner) {
    field->addContact("0200", "Ann");
    field->addContact("0300", "Bob");
    ut::tap(*field->entry());
    // The entry is empty, so the first backspace only selects the last bubble and the second
    // removes it. This gives a person the chance to stop before losing a contact.
    backspace();
    ASSERT_NE(field->selectedContactBubble(), nullptr);
    EXPECT_EQ(field->selectedContactBubble(), field->bubble("0300"));
    backspace();
    EXPECT_EQ(field->contactKeys(), std::vector<std::string>{"0200"});
    EXPECT_EQ(owner.removed, std::vector<std::string>{"0300"});
    // Removed by the owner: nothing is told.
    field->removeContact("0200");
    EXPECT_TRUE(field->contactKeys().empty());
    EXPECT_EQ(owner.removed, std::vector<std::string>{"0300"});
    EXPECT_FALSE(field->placeholderLabel()->isHidden());
}

TEST_F(BubbleFieldTest, ATapSelectsABubbleAndAnotherTapLetsItGo) {
    field->addContact("0200", "Ann");
    field->addContact("0300", "Bob");
    ut::tap(*field->bubble("0200"));
    EXPECT_TRUE(field->bubble("0200")->isSelected());
    EXPECT_EQ(field->selectedContactBubble(), field->bubble("0200"));
    // At most one bubble is selected, so choosing Bob has to release Ann first.
    ut::tap(*field->bubble("0300"));
    EXPECT_FALSE(field->bubble("0200")->isSelected());
    EXPECT_TRUE(field->bubble("0300")->isSelected());
    ut::tap(*field->bubble("0300"));
    EXPECT_FALSE(field->bubble("0300")->isSelected());
    EXPECT_EQ(field->selectedContactBubble(), nullptr);
    // Typing while a bubble is selected lets it go.
    ut::tap(*field->bubble("0200"));
    // The key goes to the entry and must not replace the selected bubble, which stays in the field
    // unselected.
    ut::typeText(*field->entry(), "x");
    EXPECT_FALSE(field->bubble("0200")->isSelected());
    EXPECT_EQ(field->getText(), "x");
}

TEST_F(BubbleFieldTest, LimitedToOneTheEntryGoesAndTapsDoNothing) {
    field->setLimitToOne(true);
    // The limit is set before the contact is added; with that one bubble present there is nothing
    // more to type, so the entry hides.
    field->addContact("0200", "Ann");
    EXPECT_TRUE(field->entry()->isHidden());
    // A tap on the field near its right edge, rather than on the bubble, must not bring the entry
    // back while the limit is reached.
    ut::tap(*field, ui::Point{300, 20});
    EXPECT_TRUE(field->entry()->isHidden());
}

} // namespace
