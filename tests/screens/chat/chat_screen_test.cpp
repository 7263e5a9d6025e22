// The chat screen driven as a person would: typing, sending, pulling for older messages, a peer's
// typing notice, the draft and schedule mode kept across closing, over a recording host.
#include <QApplication>
#include <cmath>
#include <map>

#include "platform/foundation/PropertyList.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Label.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Ui.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/EmoticonTableStore.h"
#include "screens/chat/WholeTextViewController.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace chat = zavrel::screens::chat;
using chat::ChatMessage;

namespace {

constexpr double now = 1000 * 86400.0 + 15 * 3600;

struct RecordingChatHost : chat::ChatHost {
    std::vector<ChatMessage> events;
    std::map<std::string, chat::ChatContact> contacts{{"1002", {"Bob", "1002"}}};
    std::map<std::string, std::string> stored;
    struct Sent {
        std::string party, text;
        double schedule;
    };
    std::vector<Sent> sent;
    std::vector<std::string> states;
    std::vector<std::pair<int64_t, bool>> seen; // id, receipt

    std::vector<ChatMessage> chatEvents() override { return events; }
    double now() override { return ::now; }
    std::optional<chat::ChatContact> contactFor(const std::string& party) override {
        const auto found = contacts.find(party);
        return found == contacts.end() ? std::nullopt : std::optional<chat::ChatContact>(found->second);
    }
    std::string ownDisplayName() override { return "Alice"; }
    std::string ownId() override { return "1001"; }
    std::string roomSubject(const std::string&) override { return ""; }
    int roomParticipants(const std::string&) override { return 3; }
    std::string dayText(double s) override { return "day " + std::to_string(long(s / 86400)); }
    std::string timeText(double s) override {
        const long m = long(std::fmod(s, 86400.0) / 60);
        return std::to_string(m / 60) + ":" + (m % 60 < 10 ? "0" : "") + std::to_string(m % 60);
    }
    std::string fullDateText(double s) override { return "Day " + std::to_string(long(s / 86400)); }
    bool sendText(const std::string& party, const std::string& text, double schedule) override {
        sent.push_back({party, text, schedule});
        return true;
    }
    void sendChatState(const std::string&, const std::string& state, bool) override {
        states.push_back(state);
    }
    void markSeen(const ChatMessage& m, bool receipt) override { seen.push_back({m.id, receipt}); }
    std::string storedText(const std::string& key) override { return stored[key]; }
    void storeText(const std::string& key, const std::string& value) override { stored[key] = value; }
};

ChatMessage incoming(int64_t id, std::string party, double start, std::string text, bool seen = true) {
    ChatMessage m;
    m.id = id;
    m.remoteParty = std::move(party);
    m.start = start;
    m.text = std::move(text);
    m.sender = m.remoteParty;
    m.status = 2;
    m.seen = seen;
    return m;
}

ChatMessage outgoing(int64_t id, std::string party, double start, std::string text) {
    ChatMessage m = incoming(id, std::move(party), start, std::move(text));
    m.sender.clear();
    m.status = 1;
    return m;
}

class ChatScreenTest : public uitest::UiTest {
protected:
    void open(const std::string& party) {
        screen = std::make_shared<chat::ChatViewController>(host);
        screen->setRemoteParty(party);
        root->addSubview(screen->viewPtr());
        screen->beginAppearanceTransition(true, false);
        screen->endAppearanceTransition();
        QApplication::processEvents();
    }
    void close() {
        screen->beginAppearanceTransition(false, false);
        screen->endAppearanceTransition();
        screen->viewPtr()->removeFromSuperview();
        screen.reset();
    }
    chat::BaloonCell* lastBubble() {
        const int rows = screen->tableView()->numberOfRowsInSection(0);
        screen->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, rows - 1},
                                                    ui::TableViewScrollPosition::Bottom, false);
        QApplication::processEvents();
        return dynamic_cast<chat::BaloonCell*>(
            screen->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, rows - 1}));
    }

    RecordingChatHost host;
    std::shared_ptr<chat::ChatViewController> screen;
};

} // namespace

TEST_F(ChatScreenTest, TitleAndPagingByPulls) {
    for (int i = 0; i < 45; ++i)
        host.events.push_back(incoming(i + 1, "1002", now - 3600 + i * 60, "message " + std::to_string(i)));
    open("1002");
    EXPECT_EQ(screen->navigationItem().title(), "Bob (1002)");
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 20);
    chat::BaloonCell* last = lastBubble();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->layout().text, "message 44");
    EXPECT_TRUE(last->layout().left);

    ASSERT_NE(screen->refreshHeader(), nullptr);
    screen->refreshHeader()->sendActionsForControlEvents(ui::ValueChanged);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 40);
    screen->refreshHeader()->sendActionsForControlEvents(ui::ValueChanged);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 45);
    EXPECT_EQ(screen->refreshHeader(), nullptr) << "no more pulls once everything shows";
}

TEST_F(ChatScreenTest, TypingSendsAndTheAnswerComesInAsALeftBubble) {
    open("1002");
    ut::tap(*screen->textView());
    ut::typeText(*screen->textView(), "hello");
    ASSERT_FALSE(host.states.empty());
    EXPECT_EQ(host.states.front(), "composing");
    EXPECT_EQ(std::count(host.states.begin(), host.states.end(), "composing"), 1) << "one notice within 2 s";
    ut::tap(*screen->buttonSend());
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].party, "1002");
    EXPECT_EQ(host.sent[0].text, "hello");
    EXPECT_EQ(host.sent[0].schedule, 0);
    EXPECT_EQ(host.states.back(), "paused");
    EXPECT_EQ(screen->textView()->text(), "");

    // The history hands back the stored message, then Bob's answer.
    const ChatMessage mine = outgoing(1, "1002", now, "hello");
    host.events.push_back(mine);
    screen->onHistoryEvent(0, &mine);
    EXPECT_FALSE(lastBubble()->layout().left);
    EXPECT_EQ(lastBubble()->layout().partyText, "Delivered");
    // Bob's "displayed" receipt updates the stored message: the bubble reads "Seen".
    ChatMessage read = mine;
    read.status = 128;
    screen->onHistoryEvent(2, &read);
    EXPECT_EQ(lastBubble()->layout().partyText, "Seen");
    const ChatMessage answer = incoming(2, "1002", now + 5, "hi Alice", false);
    host.events.push_back(answer);
    screen->onHistoryEvent(0, &answer);
    EXPECT_TRUE(lastBubble()->layout().left);
    EXPECT_EQ(lastBubble()->layout().text, "hi Alice");
    // Drawn once: stored as seen and answered with one "displayed" receipt.
    ASSERT_EQ(host.seen.size(), 1u);
    EXPECT_EQ(host.seen[0], (std::pair<int64_t, bool>{2, true}));
    screen->tableView()->reloadData();
    QApplication::processEvents();
    EXPECT_EQ(host.seen.size(), 1u);

    // Another party's message and blank text change nothing.
    const ChatMessage other = incoming(3, "1003", now + 6, "not here");
    screen->onHistoryEvent(0, &other);
    EXPECT_EQ(lastBubble()->layout().text, "hi Alice");
    ut::typeText(*screen->textView(), "   ");
    ut::tap(*screen->buttonSend());
    EXPECT_EQ(host.sent.size(), 1u);
    // Blank text makes Send the voice-note button: this test's machine has no microphone.
    EXPECT_TRUE(ut::answerAlert("Dismiss"));
}

TEST_F(ChatScreenTest, RoomMessagesAreSeenWithoutReceipt) {
    ChatMessage fromAlice = incoming(1, "team@conference.sip", now, "Minutes attached", false);
    fromAlice.sender = "1003";
    host.events.push_back(fromAlice);
    open("team@conference.sip");
    EXPECT_EQ(screen->navigationItem().title(), "Group chat (3)");
    ASSERT_NE(lastBubble(), nullptr);
    EXPECT_EQ(lastBubble()->layout().partyText, "1003");
    ASSERT_EQ(host.seen.size(), 1u);
    EXPECT_FALSE(host.seen[0].second);
    // The user's own typing notice in the room shows nothing; another member's does.
    screen->chatStateChanged(true, "team@conference.sip", "1001");
    EXPECT_TRUE(screen->typingLabel()->isHidden());
    screen->chatStateChanged(true, "team@conference.sip", "1003");
    EXPECT_FALSE(screen->typingLabel()->isHidden());
    EXPECT_EQ(screen->typingLabel()->text(), "1003 is typing.");
}

TEST_F(ChatScreenTest, PeersTypingNoticeShowsThenGoes) {
    open("1002");
    screen->chatStateChanged(true, "", "1003");
    EXPECT_TRUE(screen->typingLabel()->isHidden()) << "another party's notice";
    screen->chatStateChanged(true, "", "1002");
    EXPECT_FALSE(screen->typingLabel()->isHidden());
    EXPECT_EQ(screen->typingLabel()->text(), "1002 is typing.");
    EXPECT_EQ(screen->typingLabel()->frame().y(), 505);
    // The one-shot timer hides it after 3.5 s.
    EXPECT_TRUE(zavrel::test::waitUntil(
        [&] {
            QApplication::processEvents();
            return screen->typingLabel()->isHidden();
        },
        20000));
}

TEST_F(ChatScreenTest, DraftAndScheduleSurviveClosing) {
    open("1002");
    ut::tap(*screen->textView());
    ut::typeText(*screen->textView(), "half a thought");
    const double chosen = *chat::parseScheduleTime("27/01/15 08:30");
    screen->dateWasSelected(chosen);
    EXPECT_FALSE(screen->scheduleBar()->isHidden());
    close();
    EXPECT_EQ(host.stored["AliceBob (1002)"], "half a thought");
    EXPECT_EQ(host.stored["Schedule1002"], "27/01/15 08:30");

    open("1002");
    EXPECT_EQ(screen->textView()->text(), "half a thought");
    EXPECT_TRUE(screen->scheduleMode());
    EXPECT_EQ(screen->scheduleBar()->currentTitle(), "Schedule mode (27/01/15 08:30), click this to cancel!");
    // The restored time still lets the text go, carrying that time.
    ut::tap(*screen->buttonSend());
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].schedule, chosen);

    // Tapping the bar leaves schedule mode.
    ut::tap(*screen->scheduleBar());
    EXPECT_FALSE(screen->scheduleMode());
    EXPECT_TRUE(screen->scheduleBar()->isHidden());
}

TEST_F(ChatScreenTest, LooksLikeItsReference) {
    ChatMessage first = incoming(1, "1002", now - 7200, "Hi Alice, are we still on for today?");
    host.events = {first, outgoing(2, "1002", now - 7000, "Yes, at five."),
                   incoming(3, "1002", now - 600, "Great, see you there!")};
    open("1002");
    screen->chatStateChanged(true, "", "1002");
    QApplication::processEvents();
    static const std::string dir = zavrel::test::makeTempDir("chat");
    const std::string path = dir + "/chat_screen@2x.png";
    ASSERT_TRUE(ui::snapshot(*screen->view(), path, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(path, "chat_screen"));

    // Schedule mode: the orange bar with the chosen time under the top.
    screen->dateWasSelected(*chat::parseScheduleTime("27/01/15 08:30"));
    QApplication::processEvents();
    const std::string schedule = dir + "/chat_screen_schedule@2x.png";
    ASSERT_TRUE(ui::snapshot(*screen->view(), schedule, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(schedule, "chat_screen_schedule"));
}

// The emoticon bar: fifteen pictures from the shipped table, five a row; a tap appends the picture's
// code to the text; with the bar open the footer sits right above it. A text holding codes is drawn
// with the pictures in the codes' places.
TEST_F(ChatScreenTest, EmoticonBarTypesCodesAndBubblesShowPictures) {
    open("1002");
    ASSERT_EQ(screen->emoticons().size(), 15u);
    EXPECT_TRUE(screen->emoticonBar()->isHidden());
    const double footerY = screen->footer()->frame().y();
    screen->showEmotiionBar();
    QApplication::processEvents();
    ASSERT_FALSE(screen->emoticonBar()->isHidden());
    EXPECT_EQ(screen->footer()->frame().y(), footerY - 215);
    EXPECT_EQ(screen->emoticonBar()->frame().y(), 568 - 215);

    // Picture 7 sits at (141, 77); picture 0 at (13, 13).
    ut::tap(*screen->emoticonBar(), ui::Point(141 + 16, 77 + 16));
    ut::tap(*screen->emoticonBar(), ui::Point(13 + 16, 13 + 16));
    EXPECT_EQ(screen->textView()->text(), screen->emoticons()[7].code + screen->emoticons()[0].code);
    EXPECT_EQ(host.states, std::vector<std::string>{"composing"});
    screen->showEmotiionBar();
    EXPECT_TRUE(screen->emoticonBar()->isHidden());
    EXPECT_EQ(screen->footer()->frame().y(), footerY);

    const ChatMessage smiling = incoming(1, "1002", now, "hi :) see you <3");
    host.events.push_back(smiling);
    screen->onHistoryEvent(0, &smiling);
    auto* bubble = lastBubble();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->layout().text, "") << "the emoticon view shows the text";
    ASSERT_NE(bubble->emoticonView(), nullptr);
    int pictures = 0;
    for (const auto& v : bubble->emoticonView()->subviews())
        pictures += dynamic_cast<ui::ImageView*>(v.get()) != nullptr;
    EXPECT_EQ(pictures, 2);
    // A plain text has no emoticon view.
    const ChatMessage plain = incoming(2, "1002", now + 1, "no pictures here");
    host.events.push_back(plain);
    screen->onHistoryEvent(0, &plain);
    EXPECT_EQ(lastBubble()->emoticonView(), nullptr);
    EXPECT_EQ(lastBubble()->layout().text, "no pictures here");
}

TEST_F(ChatScreenTest, EmoticonsLookLikeTheirReference) {
    host.events = {incoming(1, "1002", now - 600, "Good morning :) ready (coffee)?"),
                   outgoing(2, "1002", now - 500, "Always (y) (party)")};
    open("1002");
    screen->showFootEmotionBar(true);
    QApplication::processEvents();
    static const std::string dir = zavrel::test::makeTempDir("chat_emoticons");
    const std::string path = dir + "/chat_screen_emoticons@2x.png";
    ASSERT_TRUE(ui::snapshot(*screen->view(), path, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(path, "chat_screen_emoticons"));
}

// The shipped table is read into the user defaults; a missing list gives an empty table, a list
// with more pictures than codes keeps the pairs it has.
TEST(EmoticonTableStore, ReadStoredAndCutToPairs) {
    const auto shipped = chat::loadEmoticonTable(chat::emoticonTablePath());
    ASSERT_EQ(shipped.size(), 15u);
    EXPECT_EQ(shipped[0].code, ":)");
    EXPECT_EQ(shipped[0].image, "emo_01.png");
    EXPECT_EQ(chat::storedEmoticonTable().size(), 15u);

    const std::string dir = zavrel::test::makeTempDir("emoticons");
    zavrel::foundation::Dictionary uneven;
    uneven["Emotions"] = zavrel::foundation::Array{"a.png", "b.png", "c.png"};
    uneven["EmotionsText"] = zavrel::foundation::Array{":a", ":b"};
    ASSERT_TRUE(zavrel::foundation::writePropertyListFile(dir + "/uneven.plist", uneven));
    const auto cut = chat::loadEmoticonTable(dir + "/uneven.plist");
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].code, ":b");
    EXPECT_EQ(cut[1].image, "b.png");
    EXPECT_EQ(chat::storedEmoticonTable().size(), 2u);

    EXPECT_TRUE(chat::loadEmoticonTable(dir + "/missing.plist").empty());
    EXPECT_TRUE(chat::storedEmoticonTable().empty());
}

// Three lines grow the footer upward, the table ending at it; sending empties the text and the
// footer is one line again.
TEST_F(ChatScreenTest, ComposerGrowsWithItsLinesAndShrinksAfterSending) {
    host.events = {incoming(1, "1002", now - 600, "Send me the address, please.")};
    open("1002");
    const ui::Rect footer = screen->footer()->frame();
    ut::tap(*screen->textView());
    ut::typeText(*screen->textView(), "Harbour Street 12,");
    ut::pressReturn(*screen->textView());
    ut::typeText(*screen->textView(), "third floor,");
    ut::pressReturn(*screen->textView());
    ut::typeText(*screen->textView(), "ring twice");
    QApplication::processEvents();
    const ui::Rect grown = screen->footer()->frame();
    EXPECT_GT(grown.height(), footer.height() + 16);
    EXPECT_EQ(grown.y() + grown.height(), footer.y() + footer.height());
    EXPECT_EQ(screen->tableView()->frame().height(), grown.y());
    EXPECT_EQ(screen->textView()->frame().height(), grown.height() - 12);

    static const std::string dir = zavrel::test::makeTempDir("chat_composer");
    const std::string path = dir + "/chat_screen_grown_composer@2x.png";
    ASSERT_TRUE(ui::snapshot(*screen->view(), path, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(path, "chat_screen_grown_composer"));

    ut::tap(*screen->buttonSend());
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].text, "Harbour Street 12,\nthird floor,\nring twice");
    EXPECT_EQ(screen->footer()->frame(), footer);
}

// A text from another client longer than any the composer sends: its bubble shows its start, and a tap
// on it shows it whole, in pieces as they scroll into view, with Copy.
TEST_F(ChatScreenTest, ALongTextShowsItsStartAndWholeOneTapAway) {
    std::string word(100 * 1024, 'w');
    word.back() = 'z';
    host.events.push_back(incoming(1, "1002", now - 60, "before"));
    host.events.push_back(incoming(2, "1002", now, word));
    open("1002");
    chat::BaloonCell* bubble = lastBubble();
    ASSERT_NE(bubble, nullptr);
    ASSERT_NE(bubble->textLabel(), nullptr);
    const std::string shown = bubble->textLabel()->text();
    EXPECT_EQ(shown, std::string(chat::kBubbleTextCharacters, 'w') + "\xE2\x80\xA6");
    // Drawn whole in its lines: text, not an empty box.
    std::string drawn = bubble->textLabel()->displayedText();
    std::erase(drawn, '\n');
    EXPECT_EQ(drawn, shown);
    // No taller than the longest text the composer sends, whatever the length.
    EXPECT_LT(bubble->frame().height(), 4000);

    // Near its end, which shows at the table's bottom (the bubble is taller than the screen).
    ut::tap(*bubble->textLabel(), ui::Point(20, bubble->textLabel()->bounds().height() - 20));
    QApplication::processEvents();
    auto* nav = dynamic_cast<ui::NavigationController*>(screen->presentedViewController());
    ASSERT_NE(nav, nullptr) << "nothing shows the whole text";
    auto* whole = dynamic_cast<chat::WholeTextViewController*>(nav->topViewController());
    ASSERT_NE(whole, nullptr);
    EXPECT_TRUE(whole->text() == word);
    auto& table = *whole->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0),
              int(word.size() / chat::WholeTextViewController::kPieceBytes) + 1);
    // Its last piece, scrolled to, ends the text.
    const int last = table.numberOfRowsInSection(0) - 1;
    table.scrollToRowAtIndexPath(ui::IndexPath{0, last}, ui::TableViewScrollPosition::Bottom, false);
    QApplication::processEvents();
    auto* cell = table.cellForRowAtIndexPath(ui::IndexPath{0, last});
    ASSERT_NE(cell, nullptr);
    ui::Label* piece = nullptr;
    for (const auto& v : cell->contentView()->subviews())
        if (auto* l = dynamic_cast<ui::Label*>(v.get()); l && !l->text().empty()) piece = l;
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->text().back(), 'z');
    EXPECT_GT(piece->frame().height(), 0);
    ASSERT_NE(whole->navigationItem().rightBarButtonItem(), nullptr);
    whole->navigationItem().rightBarButtonItem()->trigger();
    EXPECT_TRUE(ui::Pasteboard::string() == word);
    screen->dismissViewController(false);
}

// Each bubble text is measured once while the chat shows: a new message measures its own text and
// time, a receipt, another party's message or a reload measure nothing again (each reloads the table,
// which asks every row's height).
TEST_F(ChatScreenTest, AHistoryEventMeasuresOnlyTheTextsItBrought) {
    for (int i = 0; i < 19; ++i)
        host.events.push_back(incoming(i + 1, "1002", now - 3600 + i * 60, "message " + std::to_string(i)));
    host.events.push_back(outgoing(20, "1002", now - 60, "mine"));
    open("1002");
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 20);
    ChatMessage seen = outgoing(20, "1002", now - 60, "mine");
    seen.status = 128;
    const struct {
        const char* what;
        int type; // -1: the table reloaded, no event
        ChatMessage event;
        size_t most; // texts measured
    } steps[] = {
        {"a new message", 0, incoming(22, "1002", now, "new"), 3},
        {"a receipt for one", 2, seen, 0},
        {"another party's message", 0, incoming(23, "1003", now, "elsewhere"), 0},
        {"a reload", -1, {}, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const size_t before = screen->textsMeasured();
        if (step.type < 0)
            screen->tableView()->reloadData();
        else
            screen->onHistoryEvent(step.type, &step.event);
        QApplication::processEvents();
        EXPECT_LE(screen->textsMeasured() - before, step.most);
    }
    chat::BaloonCell* last = lastBubble();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->layout().text, "new");
    EXPECT_FALSE(last->layout().bubble->isEmpty());
}

// Whatever a text's length and shape, the bubble draws what it shows whole inside its row: the last
// line, and the "…" of a text shown cut, lie above the row's bottom, beside the avatar or in share mode
// (a narrower bubble), incoming and own, failed ones too (narrower still, for the failure marker).
TEST_F(ChatScreenTest, ABubblesTextIsDrawnWholeInsideItsRow) {
    const auto repeat = [](const std::string& piece, size_t count) {
        std::string s;
        for (size_t i = 0; i < count; ++i)
            s += piece;
        return s;
    };
    const std::string han = "\xE6\xBC\xA2";
    const std::string emoji = "\xF0\x9F\x98\x80";
    const struct {
        const char* name;
        std::string text;
    } texts[] = {
        {"short", "see you at nine"},
        {"exactly at the bound, one word", std::string(chat::kBubbleTextCharacters, 'a')},
        {"exactly at the bound, words", repeat("word ", chat::kBubbleTextCharacters / 5)},
        {"one over the bound", std::string(chat::kBubbleTextCharacters + 1, 'a')},
        {"one long word", std::string(30000, '7')},
        {"many words", repeat("lorem ", 1000)},
        {"words of every length", repeat("a bb ccc dddd eeeee ffffffffffff ", 200)},
        {"lines", repeat("line\n", 300)},
        {"Han", repeat(han, 5000)},
        {"emoji", repeat(emoji, 3000)},
        {"Han and Latin", repeat(han + "abc " + han + han, 1500)},
    };
    const struct {
        const char* name;
        int status;
        bool share;
    } sides[] = {
        {"incoming", 2, false},       {"own", 1, false},
        {"own, failed", 8, false},    {"incoming, share mode", 2, true},
        {"own, share mode", 1, true},
    };
    const auto squeezed = [](std::string s) {
        std::erase_if(s, [](char c) { return c == '\n' || c == ' '; });
        return s;
    };
    for (const auto& t : texts)
        for (const auto& side : sides) {
            SCOPED_TRACE(std::string(t.name) + ", " + side.name);
            host.events.clear();
            ChatMessage m = incoming(1, "1002", now, t.text);
            m.status = side.status;
            if (side.status != 2) m.sender.clear();
            host.events.push_back(m);
            open("1002");
            if (side.share) screen->enableShareMode(true);
            chat::BaloonCell* bubble = lastBubble();
            ASSERT_NE(bubble, nullptr);
            ui::Label* label = bubble->textLabel();
            ASSERT_NE(label, nullptr);
            const std::string shown = chat::bubbleText(t.text).text;
            ASSERT_EQ(label->text(), shown);
            // Every line drawn, the ellipsis of a cut text the last of them.
            EXPECT_TRUE(squeezed(label->displayedText()) == squeezed(shown))
                << "drawn: …"
                << label->displayedText().substr(std::max<size_t>(label->displayedText().size(), 80) - 80);
            // The label, and so its last line, inside the row.
            const ui::Rect inRow = label->superview()->convertRect(label->frame(), bubble);
            EXPECT_LE(inRow.y() + inRow.height(), bubble->bounds().height());
            EXPECT_GE(inRow.y(), 0);
            close();
        }
}
