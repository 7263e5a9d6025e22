// Bubbles of each kind drawn by the cell from their layout, compared with reviewed pictures.
#include <QApplication>

#include "platform/ui/Ui.h"
#include "screens/chat/BaloonCell.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"

namespace chat = zavrel::screens::chat;
using chat::BubbleMessage;

namespace {

// The sender and time label are fixed, so nothing in a row's picture varies with the clock or from
// run to run.
BubbleMessage message(int status, std::string text, int messageStatus = 6) {
    BubbleMessage m;
    m.status = status;
    m.messageStatus = messageStatus;
    m.text = std::move(text);
    m.sender = "1002";
    m.timeText = "10:42";
    return m;
}

// The chat table's rows: each one's layout, drawn by its cell.
struct Rows : ui::TableViewDataSource, ui::TableViewDelegate {
    // Indexed by row number. The cell and the row height both come from the same entry, so they
    // cannot disagree; the vector has to be filled before the table reloads.
    std::vector<chat::BubbleLayout> layouts;
    int numberOfRowsInSection(ui::TableView&, int) override { return int(layouts.size()); }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
        auto cell = std::make_shared<chat::BaloonCell>();
        // 320 is the width the layouts were computed for in expectColumn; the two must change
        // together.
        cell->apply(layouts[size_t(ip.row)], 320, ui::Image::named("noavatar_icon_48.png"));
        return cell;
    }
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
        return layouts[size_t(ip.row)].height;
    }
};

class BubbleSnapshotTest : public uitest::UiTest {
protected:
    // The rows one under another in a 320-point table without separators, as the chat shows them.
    void expectColumn(const std::string& name,
                      const std::vector<std::pair<BubbleMessage, chat::BubbleFlags>>& messages) {
        // Lives on this function's stack while the table is given its address, hence the detaching
        // at the end.
        Rows rows;
        double height = 0;
        for (const auto& [m, flags] : messages) {
            rows.layouts.push_back(chat::layoutBubble(m, 320, 320, flags, chat::bubbleTextMeasure()));
            // The sum becomes the table's height, so every row fits without scrolling: rows of 40
            // and 60 points would give a table 100 high.
            height += rows.layouts.back().height;
        }
        auto column = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, height), ui::TableViewStyle::Plain);
        column->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
        column->setDataSource(&rows);
        column->setDelegate(&rows);
        root->addSubview(column);
        column->reloadData();
        QApplication::processEvents();
        // Static, so the directory is made once per run and shared by the tests; each picture
        // therefore needs its own name.
        static const std::string dir = zavrel::test::makeTempDir("bubbles");
        const std::string path = dir + "/" + name + "@2x.png";
        // EXPECT rather than ASSERT: a failed snapshot or comparison must not return early and
        // skip the detaching below.
        EXPECT_TRUE(ui::snapshot(*column, path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, name));
        column->setDataSource(nullptr);
        column->setDelegate(nullptr);
        column->removeFromSuperview();
    }
};

} // namespace

TEST_F(BubbleSnapshotTest, OneToOneKinds) {
    BubbleMessage dated = message(2, "Good morning!");
    dated.showDate = true;
    dated.today = true;
    BubbleMessage scheduled = message(1, "Remember the meeting", 4);
    // Read as Unix seconds in UTC, this is the same moment as the text below. The text is written
    // out rather than formatted from the number, so no local time zone enters it here.
    scheduled.schedule = 1.8e9;
    scheduled.scheduleText = "27/01/15 08:00";
    chat::BubbleFlags scheduleFlags;
    scheduleFlags.scheduleTimer = "yes";
    expectColumn("chat_bubbles_one_to_one",
                 {{dated, {}},
                  {message(1, "Hi Bob, are you coming today?"), {}},
                  {message(2, "Yes. I will be there a little after five, the train is late again and the "
                              "platform is full of people waiting for it."),
                   {}},
                  {message(128, "Great, see you"), {}},
                  {message(8, "This one did not go out"), {}},
                  {scheduled, scheduleFlags}});
}

TEST_F(BubbleSnapshotTest, RoomAndRequests) {
    chat::BubbleFlags room;
    room.groupChat = true;
    BubbleMessage fromAlice = message(2, "Minutes are in the shared folder<sender>alice");
    // Copied once the text is complete, so both hold the "<sender>" part. The number filled in by
    // message() is then cleared, leaving senderName to identify the author.
    fromAlice.content = fromAlice.text;
    fromAlice.sender.clear();
    fromAlice.senderName = "Alice";
    // With no text, the row has only its kind, command fields and display name to draw from. It is
    // also the one row here passed without the room flags.
    BubbleMessage request = message(2, "");
    request.kind = chat::body_kind::command;
    request.cmdKey = "friend";
    request.cmdValue = "invite";
    request.remotePartyDisplayName = "Carol";
    expectColumn("chat_bubbles_room", {{message(2, "Bob has just joined this group"), room},
                                       {fromAlice, room},
                                       {message(16, "Thanks!"), room},
                                       {request, {}}});
}
