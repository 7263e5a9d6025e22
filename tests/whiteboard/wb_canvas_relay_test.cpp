// Two members draw on their canvases through the relay fake: what one draws lands in the other's
// store, and undo and redo move both pages alike when the relay brings them back.
#include <gtest/gtest.h>

#include "tests/fixtures/whiteboard_relay.h"
#include "tests/support/wait_until.h"
#include "tests/whiteboard/canvas_member.h"

using namespace zavrel::whiteboard;
using zavrel::test::waitUntil;
using zavrel::test::WhiteboardRelay;

using Member = wbtest::CanvasMember;

TEST(WbCanvasRelay, TwoMembersDrawOnEachOthersPages) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    Member alice(relay, "alice"), bob(relay, "bob");
    alice.session->appear();
    bob.session->appear();
    ASSERT_TRUE(waitUntil([&] { return alice.live() && bob.live(); }, 20000));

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
