// Media bubbles drawn by the cell: the blocks (a picture with its caption, a map without a file, a
// card) and a transfer's states (the placeholder with the spinner of a queued download, an upload's
// ring with its size label, a failed upload's and a failed download's button), compared with
// reviewed pictures. The transfers are a small stand-in that answers what the test sets.
#include <QApplication>
#include <cmath>
#include <map>

#include "platform/ui/CircularProgressView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/MediaBubble.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"

namespace chat = zavrel::screens::chat;
using chat::BubbleMessage;

namespace media_bubble_snapshot_test {

namespace kind = chat::body_kind;

// Stands in for the transfer service. `running` is what a bubble sees when it asks for progress,
// `observers` is who gets told, and `calls` is the log that tests compare. The direction is
// ignored in the lookups, so each message id here stands for one transfer.
struct HeldTransfers : chat::MediaTransfers {
    std::map<int64_t, float> running; // progress by message id
    std::map<int64_t, std::shared_ptr<chat::TransferObserver>> observers;
    std::vector<std::string> calls;
    // kNone means that no transfer runs for this id; a bubble may then start one, while another
    // value makes it join.
    float progress(chat::TransferDirection, int64_t id) override {
        const auto found = running.find(id);
        return found == running.end() ? kNone : found->second;
    }
    void join(chat::TransferDirection, int64_t id,
              const std::shared_ptr<chat::TransferObserver>& o) override {
        observers[id] = o;
        calls.push_back("join " + std::to_string(id));
    }
    // Removes the observer but leaves `running` alone: a bubble that goes away does not end its
    // transfer.
    void leave(chat::TransferDirection, int64_t id, const std::shared_ptr<chat::TransferObserver>&) override {
        observers.erase(id);
    }
    // Logs the direction with the id and leaves the transfer queued. It never moves on by itself,
    // so a bubble stays in its waiting state for the picture.
    float start(chat::TransferDirection d, int64_t id,
                const std::shared_ptr<chat::TransferObserver>& o) override {
        calls.push_back(std::string(d == chat::TransferDirection::Upload ? "upload " : "download ") +
                        std::to_string(id));
        observers[id] = o;
        running[id] = kQueued;
        return kQueued;
    }
    // Forgets the progress, so a later query for this id answers kNone again.
    void stop(chat::TransferDirection, int64_t id) override {
        calls.push_back("stop " + std::to_string(id));
        running.erase(id);
    }
};

// A picture standing in for a stored thumbnail: a sky over a sea.
ui::Image harbour(int width, int height) {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            // The lower two fifths are sea. With a height of 90 the limit is 54, so rows 55 to 89
            // are sea.
            const bool sea = y > height * 3 / 5;
            // The colors shift slowly with x and y, so a picture that is stretched, flipped or cut
            // differs from the reference. For the sizes used here every value stays within a byte.
            p[0] = uint8_t(sea ? 20 : 250 - y);
            p[1] = uint8_t(sea ? 70 + x / 4 : 150 - y / 2);
            p[2] = uint8_t(sea ? 140 : 90);
            p[3] = 255;
        }
    return ui::Image::fromRgba(width, height, rgba);
}

// One message of the column with the picture its bubble shows; an empty picture means there is no
// thumbnail.
struct Row {
    int64_t id = 0;
    BubbleMessage message;
    ui::Image picture;
};

// Builds a media message. The file's presence and the thumbnail's height are each stored twice, in
// `media` and in the message itself, and must agree because both are part of what the layout is
// given. Only status 2 gets a sender.
BubbleMessage media(int status, int bits, bool present, ui::Size thumbnail = {}, int messageStatus = 6) {
    BubbleMessage m;
    m.status = status;
    m.messageStatus = messageStatus;
    m.kind = bits;
    m.sender = status == 2 ? "1002" : "";
    m.timeText = "10:42";
    m.media.filePresent = present;
    m.media.thumbnail = thumbnail;
    m.mediaFilePresent = present;
    m.thumbnailHeight = thumbnail.height;
    return m;
}

// Data source and delegate of the column. `rows` and `layouts` run in parallel: index i in both is
// the same message, so they must be filled in the same order.
struct Rows : ui::TableViewDataSource, ui::TableViewDelegate {
    std::vector<Row> rows;
    std::vector<chat::BubbleLayout> layouts;
    HeldTransfers* transfers = nullptr;
    std::map<int64_t, std::shared_ptr<chat::BaloonCell>> cells; // by message id
    int numberOfRowsInSection(ui::TableView&, int) override { return int(layouts.size()); }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
        const size_t i = size_t(ip.row);
        // A new cell for each request, with no reuse, so nothing from an earlier row can show in a
        // picture.
        auto cell = std::make_shared<chat::BaloonCell>();
        cell->apply(layouts[i], 320, ui::Image::named("noavatar_icon_48.png"));
        const chat::BubbleLayout& l = layouts[i];
        // A layout without a media block gets no media bubble, and mediaOf() then has nothing to
        // find in it.
        if (l.media) {
            chat::MediaBubble::Message m;
            m.id = rows[i].id;
            m.status = rows[i].message.status;
            m.left = l.left;
            // A bubble on the left is an incoming one and never starts an upload.
            m.startsUpload = l.startsUpload && !l.left;
            // The button is passed to the media block only when it does not stand for resending.
            if (l.failedButton && !l.failedResends) m.failedButton = l.failedButton;
            cell->media().show(*l.media, m, rows[i].picture, transfers, {});
        }
        // Holding the cell keeps it alive and lets a test reach it by message id.
        cells[rows[i].id] = cell;
        return cell;
    }
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
        return layouts[size_t(ip.row)].height;
    }
};

// Fixture that lays out messages, shows them in a table and compares the result with a picture.
// column() is called once per test, since it appends to the layouts.
class MediaBubbleSnapshotTest : public uitest::UiTest {
protected:
    void TearDown() override {
        // Cells are views, so they are released before the base class takes the user interface
        // down.
        rows_.cells.clear();
        uitest::UiTest::TearDown();
    }
    std::shared_ptr<ui::TableView> column(const std::vector<Row>& rows) {
        rows_.rows = rows;
        rows_.transfers = &transfers_;
        double height = 0;
        chat::BubbleFlags flags;
        // Captions are measured with the 12 point system font, so the layout reserves room for the
        // wrapped lines.
        flags.captionMeasure = [](const std::string& text, double width) {
            return ui::measureText(text, ui::Font::systemFont(12), width);
        };
        for (const Row& r : rows) {
            // All layouts are made before the table exists, because the sum of their heights sets
            // its size. A table as tall as its rows shows every one at once, so each gets a cell
            // and appears in the snapshot.
            rows_.layouts.push_back(
                chat::layoutBubble(r.message, 320, 320, flags, chat::bubbleTextMeasure()));
            height += rows_.layouts.back().height;
        }
        auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, height), ui::TableViewStyle::Plain);
        table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
        table->setDataSource(&rows_);
        table->setDelegate(&rows_);
        root->addSubview(table);
        table->reloadData();
        QApplication::processEvents();
        return table;
    }
    void expectLooksLike(ui::TableView& table, const std::string& name) {
        static const std::string dir = zavrel::test::makeTempDir("media-bubbles");
        const std::string path = dir + "/" + name + "@2x.png";
        EXPECT_TRUE(ui::snapshot(table, path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, name));
        // The table is cut off from `rows_` before it leaves the view tree, so it makes no further
        // calls into the fixture. Checks on the table itself belong before this call.
        table.setDataSource(nullptr);
        table.setDelegate(nullptr);
        table.removeFromSuperview();
    }
    // Gives null both for an unknown id and for a cell without media, so tests assert on the
    // result before using it.
    chat::MediaBubble* mediaOf(int64_t id) {
        const auto found = rows_.cells.find(id);
        return found == rows_.cells.end() ? nullptr : found->second->mediaBubble();
    }

    HeldTransfers transfers_;
    Rows rows_;
};

TEST_F(MediaBubbleSnapshotTest, BlocksByKind) {
    BubbleMessage captioned = media(2, kind::image, true, {120, 90});
    captioned.text = "The harbour at dusk, from the ferry";
    BubbleMessage map = media(1, kind::location, false);
    // A map without a local path has nothing to fetch, so its absent file does not start a
    // download.
    map.media.hasLocalPath = false;
    BubbleMessage card = media(2, kind::vcard, true);
    card.media.cardName = "Ada Lovelace";
    card.media.cardNumber = "+44 20 7946 0000";
    auto table = column({{1, captioned, harbour(120, 90)}, {2, map, {}}, {3, card, {}}});
    // Nothing to transfer: every file is there or named nowhere.
    EXPECT_TRUE(transfers_.calls.empty());
    auto* picture = mediaOf(1);
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->caption(), nullptr);
    EXPECT_EQ(picture->caption()->text(), "The harbour at dusk, from the ferry");
    ASSERT_NE(mediaOf(3), nullptr);
    EXPECT_EQ(mediaOf(3)->nameLabel()->text(), "Ada Lovelace");
    EXPECT_EQ(mediaOf(3)->numberLabel()->text(), "+44 20 7946 0000");
    expectLooksLike(*table, "chat_media_blocks");
}

// Narrow bubbles without a caption: the time under each keeps clear of the status beside it.
TEST_F(MediaBubbleSnapshotTest, TimeAndStatusUnderNarrowBubbles) {
    // A voice note and a picture only 40 wide both make narrow bubbles, where the time and the
    // status have the least room.
    BubbleMessage note = media(32, kind::audio, true);
    note.media.audioDuration = 4;
    BubbleMessage slim = media(128, kind::image, true, {40, 60});
    auto table = column({{21, note, {}}, {22, slim, harbour(40, 60)}});
    for (const chat::BubbleLayout& l : rows_.layouts) {
        ASSERT_TRUE(l.timeLine && l.partyLine);
        // The right edge of the time may touch the left edge of the status but not pass it.
        EXPECT_LE(l.timeLine->x() + l.timeLine->width(), l.partyLine->x());
    }
    expectLooksLike(*table, "chat_media_narrow_status");
}

TEST_F(MediaBubbleSnapshotTest, TransferStates) {
    transfers_.running[12] = 0.4f; // an upload already running: joined, not started again
    // The file is absent and no transfer runs for it, so showing this bubble starts a download.
    BubbleMessage waiting = media(2, kind::image, false);
    BubbleMessage uploading = media(1, kind::image, true, {120, 90}, 1);
    BubbleMessage failedUpload = media(8, kind::image, true, {120, 90}, 3);
    BubbleMessage failedDownload = media(64, kind::image, false);
    auto table = column({{11, waiting, {}},
                         {12, uploading, harbour(120, 90)},
                         {13, failedUpload, harbour(120, 90)},
                         {14, failedDownload, {}}});
    // Only the first two bubbles touch the transfers. The two failed ones wait for a tap on their
    // button, so they log nothing.
    EXPECT_EQ(transfers_.calls, (std::vector<std::string>{"download 11", "join 12"}));
    auto* queued = mediaOf(11);
    ASSERT_NE(queued, nullptr);
    ASSERT_NE(queued->spinner(), nullptr);
    EXPECT_FALSE(queued->spinner()->isHidden());
    // A queued transfer has no progress to draw yet, so there is a spinner and no ring.
    EXPECT_EQ(queued->progressView(), nullptr);

    auto* running = mediaOf(12);
    ASSERT_NE(running, nullptr);
    ASSERT_NE(running->progressView(), nullptr);
    EXPECT_FLOAT_EQ(running->progressView()->progress(), 0.4f);
    // Sizes are shown in units of 1024 bytes: 49152 is 48.0 KB and 122880 is 120.0 KB. Their ratio
    // is 0.4, so the ring keeps the value it had when it joined.
    transfers_.observers.at(12)->transferProgressed(49152, 122880);
    EXPECT_EQ(running->sizeLabel()->text(), "48.0 KB/120.0 KB");
    EXPECT_FLOAT_EQ(running->progressView()->progress(), 0.4f);
    // The ring covers the bubble inside its margins: (10, 14, width - 22, height - 28).
    EXPECT_EQ(running->progressView()->frame(), ui::Rect(10, 14, 120, 100));

    ASSERT_NE(mediaOf(13), nullptr);
    // After a failure the button takes the place of the ring.
    EXPECT_NE(mediaOf(13)->failedButton(), nullptr);
    EXPECT_EQ(mediaOf(13)->progressView(), nullptr);
    ASSERT_NE(mediaOf(14), nullptr);
    ASSERT_NE(mediaOf(14)->failedButton(), nullptr);
    EXPECT_EQ(mediaOf(14)->failedButton()->frame(), ui::Rect(0, 0, 24, 24));
    QApplication::processEvents();
    expectLooksLike(*table, "chat_media_transfers");

    // A tap on the ring stops that transfer.
    ut::tap(*running->progressView());
    EXPECT_EQ(transfers_.calls.back(), "stop 12");
}

// Values outside 0 to 1 are moved to the nearer end, 1.5 to 1 and -1 to 0. Not-a-number compares
// false with everything, so it needs its own case, and it ends at 0.
TEST(CircularProgressView, KeepsItsValueInRange) {
    auto ring = std::make_shared<ui::CircularProgressView>(ui::Rect(0, 0, 120, 100));
    const struct {
        float in, shown;
    } cases[] = {{0.25f, 0.25f}, {1.5f, 1.0f}, {-1.0f, 0.0f}, {std::nanf(""), 0.0f}, {1.0f, 1.0f}};
    for (const auto& c : cases) {
        ring->setProgress(c.in);
        EXPECT_EQ(ring->progress(), c.shown) << c.in;
    }
    int taps = 0;
    // The ring is also a control: one touch inside runs the added action once, which is what lets
    // a tap on it stop a transfer.
    ring->addTarget([&] { ++taps; }, ui::TouchUpInside);
    ring->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_EQ(taps, 1);
}

} // namespace media_bubble_snapshot_test
