// Two members draw on their canvases through the relay fake: what one draws lands in the other's
// store, and undo and redo move both pages alike when the relay brings them back.
#include <QImage>
#include <gtest/gtest.h>

#include "platform/ui/Graphics.h"
#include "platform/ui/Image.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/wait_until.h"
#include "tests/whiteboard/canvas_member.h"
#include "whiteboard/canvas/CanvasPainter.h"

using namespace zavrel::whiteboard;
using zavrel::test::waitUntil;
using zavrel::test::WhiteboardRelay;

using Member = wbtest::CanvasMember;

namespace {

// Both appear on the relay; true once both are live.
bool joinBoth(Member& a, Member& b) {
    a.session->appear();
    b.session->appear();
    return waitUntil([&] { return a.live() && b.live(); }, 20000);
}

} // namespace

TEST(WbCanvasRelay, TwoMembersDrawOnEachOthersPages) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    Member alice(relay, "alice"), bob(relay, "bob");
    ASSERT_TRUE(joinBoth(alice, bob));

    // Bob's own tool is the filled rectangle: Alice's line must stay a line on his page.
    bob.model.setPaintMode(kModeRect);
    bob.model.setFillMode(1);

    CanvasModel& a = alice.model;
    a.setMLineColor(WbColor::rgb(0, 0, 1));
    a.setLineWidth(3);
    a.setPaintMode(kModeLine);
    a.lineFromPoint({"10.0", "20.0", "30.0", "40.0"});
    a.setPaintMode(kModeRect);
    a.setFillMode(1);
    a.rectangleFromPoint({"50.0", "50.0", "90.0", "80.0"});
    a.setPaintMode(kModeBrush);
    a.brushWithArrayX({"100.0", "100.0", "100.0", "100.0", "120.0", "110.0", "140.0", "100.0"}, kModeBrush);

    const std::string drawn =
        "line/1 #FF0000FF w3 m0 f0 s0; rect/5 #FF0000FF w3 m3 f1 s0; stroke/2 #FF0000FF w3 m1 f1 s0";
    ASSERT_TRUE(waitUntil([&] { return bob.model.getTrackCount() == 3; }, 10000));
    EXPECT_EQ(bob.model.summary(), drawn + " | 3 of 3 in force, cursor -1");
    EXPECT_EQ(a.summary(), drawn + " | 3 of 3 in force, cursor -1");
    EXPECT_EQ(bob.model.objects()[2].cell.mPointArray(), a.objects()[2].cell.mPointArray());

    // Alice's undo button only asks; both pages move when the relay brings the undo back.
    a.undo();
    EXPECT_EQ(a.getDrawIndex(), -1);
    EXPECT_TRUE(waitUntil([&] { return a.getDrawIndex() == 2 && bob.model.getDrawIndex() == 2; }, 10000));
    bob.model.redo();
    EXPECT_TRUE(waitUntil([&] { return a.getDrawIndex() == 3 && bob.model.getDrawIndex() == 3; }, 10000));
    EXPECT_EQ(bob.model.summary(), drawn + " | 3 of 3 in force, cursor 3");
    EXPECT_EQ(a.summary(), bob.model.summary());
    EXPECT_EQ(a.checkConsistency(), "");
    EXPECT_EQ(bob.model.checkConsistency(), "");
    EXPECT_EQ(bob.model.mPaintMode(), kModeRect);
    EXPECT_EQ(bob.model.mFillMode(), 1);
}

namespace {

// A member that notes the pages shared with it.
struct SharedPageWatcher : Member {
    using Member::Member;
    std::vector<std::string> opened;
    void openWebPage(const std::string& url) override { opened.push_back(url); }
};

} // namespace

TEST(WbCanvasRelay, FramingBytesInAMembersCommandForgeNoRelayCommand) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    SharedPageWatcher alice(relay, "alice");
    Member mallory(relay, "mallory");
    ASSERT_TRUE(joinBoth(alice, mallory));
    const std::string share = "\x03\x04"
                              "frame>5>server>6>message>base>1>web_open:http://127.0.0.1:9/forged\x04";
    struct Row {
        const char* how;
        std::string sent; // as a raw member writes it on the socket
    } rows[] = {
        {"a text ended by the forged frame",
         "draw>base>1>text>300.0>250.0>-16777216>20.0>true>10>inj>" + share},
        {"a member's frame made whole after it", "draw>base>1>text>300.0>250.0>-16777216>20.0>true>10>inj>" +
                                                     share + "frame>5>mallory>7>draw>base>1>control>redo>"},
    };
    size_t texts = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        mallory.session->sendQueueMessage(row.sent);
        // A plain line after it: once it is on Alice's page, the forged text was read before it.
        mallory.commands->synDrawLine({"10.0", "20.0", "30.0", "40.0"}, WbColor::rgb(0, 0, 1), 2, 0);
        texts += 2;
        ASSERT_TRUE(waitUntil([&] { return size_t(alice.model.getTrackCount()) >= texts; }, 10000));
        EXPECT_TRUE(alice.opened.empty()) << alice.opened.front();
    }
    // The builders never put a framing byte into a command, whatever the text held.
    alice.opened.clear();
    mallory.commands->synDrawText("typed" + share, WbColor::rgb(0, 0, 1), 5, 6, 20);
    ASSERT_TRUE(waitUntil([&] { return size_t(alice.model.getTrackCount()) > texts; }, 10000));
    EXPECT_TRUE(alice.opened.empty());
    EXPECT_EQ(alice.model.objects().back().cell.mText().find_first_of("\x03\x04"), std::string::npos);
}

namespace {

// The canvas as its page shows it: its layer over a white page.
QImage paintedCanvas(CanvasModel& m) {
    CanvasPainter painter;
    ui::ImageContext layer({300, 200}, 1);
    painter.paint(m, layer.context(), {0, 0, 300, 200}, true);
    ui::ImageContext page({300, 200}, 1, true);
    page.context().setFillColor(ui::Color::white());
    page.context().fillRect({0, 0, 300, 200});
    page.context().drawImage(layer.image(), {0, 0, 300, 200});
    const auto png = page.image().pngData();
    QImage q;
    q.loadFromData(png.data(), int(png.size()), "PNG");
    return q;
}

} // namespace

TEST(WbCanvasRelay, TheErasersWipeOnTheSendersPageIsWhatEveryMemberWipes) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    Member alice(relay, "alice"), bob(relay, "bob");
    ASSERT_TRUE(joinBoth(alice, bob));
    CanvasModel& a = alice.model;
    a.setMLineColor(WbColor::rgb(0, 0.5, 0));
    a.setLineWidth(3);
    const struct {
        const char* name;
        int style;
    } styles[] = {{"Normal", 0}, {"Emboss", 1}, {"Blur", 2}};
    for (const auto& s : styles) {
        SCOPED_TRACE(s.name);
        a.setPaintStyle(0);
        a.setPaintMode(kModeRect);
        a.setFillMode(1);
        a.rectangleFromPoint({"10.0", "10.0", "290.0", "190.0"});
        a.setPaintStyle(s.style);
        a.setPaintMode(kModeEraser);
        a.brushWithArrayX({"60.0", "100.0", "150.0", "100.0", "240.0", "100.0"}, kModeEraser);
        ASSERT_TRUE(waitUntil([&] { return bob.model.getTrackCount() == a.getTrackCount(); }, 10000));
        const QImage mine = paintedCanvas(a), theirs = paintedCanvas(bob.model);
        // The band is wiped on both, the rectangle's corners are left on both.
        EXPECT_EQ(theirs.pixel(150, 100), qRgb(255, 255, 255));
        EXPECT_NE(theirs.pixel(20, 20), qRgb(255, 255, 255));
        const auto d = zavrel::test::comparePictures(mine, theirs);
        EXPECT_TRUE(d.sameSize);
        EXPECT_EQ(d.differing, 0) << d.differing << " of " << d.total << " pixels differ";
    }
}
