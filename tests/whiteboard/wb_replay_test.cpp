/*
 * Drives the receiving side of the whiteboard with hand-written relay texts and compares the
 * canvas calls they cause with expected strings, order included. A text goes through splitFrame,
 * then parsePiece, then WhiteBoardReplay::apply, which calls a RecordingTarget. Stored page lists
 * come in through a fetcher handed to the replay's constructor, and parseStoredList is also called
 * directly to see which entries are kept or refused. The replay keeps state between texts, such as
 * own identities, a pending local scroll and the last mark, so tests of that state send several
 * texts to one object, while the table tests build a new one for each row.
 */
#include <gtest/gtest.h>

#include "tests/whiteboard/recording_target.h"
#include "whiteboard/command/WhiteBoardCommands.h"
#include "whiteboard/command/WhiteBoardReplay.h"

using namespace zavrel::whiteboard;
using wbtest::RecordingTarget;

namespace {

// Replays every piece of a received text as the session does: in order, a "clear" ending the text.
std::vector<std::string> replay(WhiteBoardReplay& r, RecordingTarget& t, const std::string& text) {
    // Drops the calls of an earlier text, so a test that replays twice on one target compares only
    // the latest text's calls. The target is not reset afterwards, which lets a test read
    // target.calls() itself once this returns.
    t.reset();
    int n = 0;
    for (auto piece : splitFrame(text)) {
        // The number is raised before the piece is checked, so refused pieces are counted too and
        // the first piece is 1.
        WbPiece p = parsePiece(piece, ++n);
        // A refused piece does not end the text; the pieces after it still run.
        if (!p.ok) continue;
        // A false from apply ends the text even if pieces are left: in the row "clear ends its
        // text" the undo behind the clear must not show up.
        if (!r.apply(p)) break;
    }
    return t.calls();
}

// Builds one relayed command. The field after the sender is the sender's length in bytes, so
// frame("bob", "page>1>") gives "frame>5>bob>3>page>1>" and the two closing bytes 3 and 4. Because
// each result carries its own header and end bytes, results can be joined to make a text of
// several pieces. Rows that write their header by hand end with byte 4 alone.
std::string frame(const std::string& sender, const std::string& command) {
    return "frame>5>" + sender + ">" + std::to_string(sender.size()) + ">" + command + "\x03\x04";
}

// One received text and the exact calls it must cause, in order. An empty list means that the text
// must not touch the canvas at all. The name appears only in the failure trace.
struct ReplayRow {
    const char* name;
    std::string text;
    std::vector<std::string> calls;
};

TEST(WbReplay, ReceivedCommandsReachTheCanvas) {
    const std::string style = "width 2.0|color rgb(255,0,0)|style 0|fill 0";
    // A shape sets width, colour, style and fill before it draws, so the expected calls of a shape
    // row start with these four. The shape rows all send colour -65536 and width 2.0: as 32 bits
    // -65536 is 0xFFFF0000, whose low three bytes give rgb(255,0,0).
    auto withStyle = [&](std::vector<std::string> after) {
        std::vector<std::string> out{"width 2.0", "color rgb(255,0,0)", "style 0", "fill 0"};
        out.insert(out.end(), after.begin(), after.end());
        return out;
    };
    // Several expected values are derived from the input. An origin is subtracted from each point:
    // with origin 5,5 the point 10,20 becomes 5,15. A mark with corners 30,40 and 10,20 becomes a
    // region at 10,20 of 20x20. A direct offset changes sign, -100 to 100. A text size loses its
    // fraction, 12.7 to 12. An eraser is a brush of kind 2 instead of 1. A shape from alice still
    // sets the style but draws no line, her text does nothing, and her undo is carried out.
    const ReplayRow rows[] = {
        {"red line", frame("bob", "draw>base>1>7>shape>line>0.0>0.0>-65536>2.0>0>0>4>10.0>20.0>30.0>40.0>"),
         withStyle({"line 10.0,20.0 30.0,40.0"})},
        {"line with an origin",
         frame("bob", "draw>base>1>7>shape>line>5.0>5.0>-65536>2.0>0>0>4>10.0>20.0>30.0>40.0>"),
         withStyle({"line 5.0,15.0 25.0,35.0"})},
        {"rect", frame("bob", "draw>base>1>7>shape>rect>0.0>0.0>-65536>2.0>0>0>4>1.0>2.0>3.0>4.0>"),
         withStyle({"rect 1.0,2.0 3.0,4.0"})},
        {"circle", frame("bob", "draw>base>1>7>shape>circle>0.0>0.0>-65536>2.0>0>0>4>1.0>2.0>3.0>4.0>"),
         withStyle({"circle 1.0,2.0 3.0,4.0"})},
        {"oval", frame("bob", "draw>base>1>7>shape>oval>0.0>0.0>-65536>2.0>0>0>4>1.0>2.0>3.0>4.0>"),
         withStyle({"oval 1.0,2.0 3.0,4.0"})},
        {"brush", frame("bob", "draw>base>1>7>shape>brush>0.0>0.0>-65536>2.0>0>0>4>1.0>2.0>3.0>4.0>"),
         withStyle({"brush 1 x[1.000000 3.000000] y[2.000000 4.000000]"})},
        {"eraser", frame("bob", "draw>base>1>7>shape>eraser>0.0>0.0>-65536>2.0>0>0>2>1.0>2.0>"),
         withStyle({"brush 2 x[1.000000] y[2.000000]"})},
        {"own shape: style only",
         frame("alice", "draw>base>1>7>shape>line>0.0>0.0>-65536>2.0>0>0>4>1.0>2.0>3.0>4.0>"), withStyle({})},
        {"own text: nothing", frame("alice", "draw>base>1>7>text>1.0>2.0>-65536>12.000000>true>10>hi>"), {}},
        {"text",
         frame("bob", "draw>base>1>7>text>5.00000>6.00000>-16777216>20.000000>true>10>hello>"),
         {"text \"hello\" rgb(0,0,0) 5.0,6.0 size 20.0 font 0"}},
        {"text as an object with one text member",
         frame("bob", "draw>base>1>7>text>1.0>2.0>-16777216>12.7>true>10>{\"t\":\"hi\"}>"),
         {"text \"hi\" rgb(0,0,0) 1.0,2.0 size 12.0 font 0"}},
        {"text holding a colon is not cut",
         frame("bob", "draw>base>1>7>text>1.0>2.0>-16777216>12>true>10>at 10:30>"),
         {"text \"at 10:30\" rgb(0,0,0) 1.0,2.0 size 12.0 font 0"}},
        {"text with escapes",
         frame("bob", "draw>base>1>7>text>1.0>2.0>-16777216>12>true>10>caf\\u00e9>"),
         {"text \"caf\xc3\xa9\" rgb(0,0,0) 1.0,2.0 size 12.0 font 0"}},
        {"text with a bad escape is kept",
         frame("bob", "draw>base>1>7>text>1.0>2.0>-16777216>12>true>10>a\\qb>"),
         {"text \"a\\qb\" rgb(0,0,0) 1.0,2.0 size 12.0 font 0"}},
        {"undo", frame("alice", "draw>base>1>control>undo>"), {"undo"}}, // no own test for controls
        {"redo", frame("bob", "draw>base>1>control>redo>"), {"redo"}},
        {"region mark",
         frame("bob", "draw>base>1>control>mark>0.0>0.0>30.0>40.0>10.0>20.0>"),
         {"region 10.0,20.0 20.0x20.0"}},
        {"point mark", frame("bob", "draw>base>1>control>mark>0.0>0.0>15.0>25.0>"), {"finger 15.0,25.0"}},
        {"mark withdrawn", frame("bob", "draw>base>1>control>mark>"), {"region 0.0,0.0 0.0x0.0"}},
        {"direct", frame("bob", "draw>base>1>control>direct>-100.0>-50.0>1.0>"), {"offset 100.0,50.0"}},
        {"paint",
         frame("bob", "draw>base>1>control>paint>2>-16776961>4.5>1>2>"),
         {"paint 2 rgb(0,0,255) 4.5 1 2"}},
        {"move", frame("bob", "draw>base>1>control>move>3>12.5>-4.0>"), {"move 3 12.5,-4.0"}},
        {"navi", "frame>5>bob>3>navi>doc7>3>2>\x04", {"navi doc7/3 2"}},
        {"short navi", "frame>5>bob>3>navi>\x04", {"navi base/1 0"}},
        {"page", frame("bob", "page>1>"), {"newpage"}},
        {"paper", "frame>5>server>6>paper>doc9>3>{\"name\":\"noname\"}\x04", {"paper doc9 \"noname\" 3"}},
        {"removepage", frame("bob", "draw>doc9>2>7>removepage>"), {"removepage doc9/2"}},
        {"sim", "frame>5>server>6>sim>Group closes soon\x04", {"sim Group closes soon"}},
        {"web page",
         "frame>5>server>6>message>base>1>web_open:https://example.org/x\x04",
         {"web https://example.org/x"}},
        {"web page of another scheme", "frame>5>server>6>message>base>1>web_open:file:///etc/passwd\x04", {}},
        {"a message that opens no page", "frame>5>server>6>message>base>1>hello\x04", {}},
        {"web page of the older layout, right after the word",
         "frame>5>server>6>message>web_open:https://example.org/y\x04",
         {"web https://example.org/y"}},
        {"fileget", "frame>5>server>6>fileget>doc9>3>a.png,b.png\x04", {"fileget doc9 3 a.png,b.png"}},
        {"two commands in order",
         frame("bob", "draw>base>1>control>undo>") + frame("bob", "draw>base>1>control>redo>"),
         {"undo", "redo"}},
        {"clear ends its text",
         frame("bob", "draw>base>1>7>shape>clear>") + frame("bob", "draw>base>1>control>undo>"),
         {"clear"}},
        {"a refused piece is skipped, the next runs",
         frame("bob", "draw>base>1>control>move>1>") + frame("bob", "draw>base>1>control>redo>"),
         {"redo"}},
    };
    // Target and replay are built anew for each row, so a mark, a style or a page change of one
    // row cannot alter the calls of the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingTarget target;
        WhiteBoardReplay r(target, "http://relay.test");
        // Makes "alice" the local user, so the rows framed with her name test the own-command path
        // and those from "bob" or "server" the received one.
        r.setOwnIdentities({"alice"});
        EXPECT_EQ(replay(r, target, row.text), row.calls);
    }
}

TEST(WbReplay, OwnTestReadsTheSenderNotTheText) {
    // Alice's id "1" occurs in Bob's text (his values, his id "10001"): his drawing is still his.
    RecordingTarget target;
    WhiteBoardReplay r(target, "http://relay.test");
    // The identity "1" is also the page number, part of the sender "10001" and part of several
    // coordinates. Only a comparison with the whole sender field leaves this line to be drawn.
    r.setOwnIdentities({"1"});
    auto calls = replay(
        r, target, frame("10001", "draw>base>1>7>shape>line>0.0>0.0>-65536>1.0>0>0>4>1.0>1.0>11.0>11.0>"));
    // Stops the test here when nothing was recorded, since back() on an empty vector is undefined.
    ASSERT_FALSE(calls.empty());
    // The last call is checked, not just that there were calls: an own shape would still produce
    // the four style calls, and only the line shows that the drawing was treated as someone
    // else's.
    EXPECT_EQ(calls.back(), "line 1.0,1.0 11.0,11.0");
    // With no identity nothing is own.
    r.setOwnIdentities({""});
    // The sender is empty too, so the header holds an empty name and length 0. An empty identity
    // compared as it stands would match it and the text would be dropped; the one expected call
    // shows that it is drawn.
    calls = replay(r, target, frame("", "draw>base>1>7>text>1>2>0>12>true>10>x>"));
    EXPECT_EQ(calls.size(), 1u);
}

// Covers picture addresses for live commands. The file name is percent-encoded before it joins the
// address, so "../a b.png" becomes "..%2Fa%20b.png": the slash and the space are encoded, the dots
// stay. The name therefore remains a single path segment under temp/.
TEST(WbReplay, PicturesArePlacedOnceEachWithEncodedNames) {
    RecordingTarget target;
    WhiteBoardReplay r(target, "http://relay.test");
    const std::string text =
        frame("bob", "draw>base>1>7>img>data>fg>10.0>20.0>100.0>50.0>pic_0001.png>") +
        frame("bob", "draw>base>2>7>img>data>bg>0.0>0.0>900.0>750.0>../a b.png>") +
        frame("bob", "draw>base>1>7>img>data>fg>1.0>2.0>3.0>4.0>abc>"); // a name too short
    // Two calls for three commands: the one with the short name adds none. Both pictures end in
    // "at -1", as a live picture carries no place among the page's objects; only foreground
    // pictures from a stored list get a counted one.
    EXPECT_EQ(
        replay(r, target, text),
        (std::vector<std::string>{
            "picture http://relay.test/Simple_Whiteboard/temp/pic_0001.png base/1 fg 10,20 100x50 at -1",
            "picture http://relay.test/Simple_Whiteboard/temp/..%2Fa%20b.png base/2 bg 0,0 900x750 at -1"}));
}

TEST(WbReplay, ScrollOfTheUserSkipsTheNextDirectOnly) {
    RecordingTarget target;
    WhiteBoardReplay r(target, "http://relay.test");
    // The flag works once. The next direct command uses it up and moves nothing, and the one after
    // that is applied as usual, which is why the same text is replayed twice below.
    r.setLocalScroll(true);
    const std::string direct = frame("bob", "draw>base>1>control>direct>-100.0>-50.0>1.0>");
    EXPECT_TRUE(replay(r, target, direct).empty());
    EXPECT_EQ(replay(r, target, direct), (std::vector<std::string>{"offset 100.0,50.0"}));
}

// Links the sending and the receiving side: the end of a drag in WhiteBoardCommands runs the
// callback, the callback sets the replay's local scroll flag, and the flag swallows one direct
// command from a peer.
TEST(WbReplay, TheUsersOwnScrollSkipsThePeersNextDirect) {
    // Takes the builder's outgoing messages and drops them, because only the callback's effect on
    // the replay is checked here.
    struct Sink : WbCommandSink {
        void sendQueueMessage(const std::string&) override {}
        void sendQueueImage(const std::string&, const std::string&) override {}
    } sink;
    RecordingTarget target;
    WhiteBoardReplay r(target, "http://relay.test");
    WhiteBoardCommands builder(sink, [] { return WbPageRef{}; });
    // The callback holds r by reference. r is declared before builder and so is destroyed after
    // it, which keeps the reference valid for as long as the builder exists.
    builder.setOnLocalScroll([&] { r.setLocalScroll(true); });
    builder.scrollViewDidEndDragging(10, 10, 1);
    const std::string direct = frame("bob", "draw>base>1>control>direct>-100.0>-50.0>1.0>");
    EXPECT_TRUE(replay(r, target, direct).empty());
    EXPECT_EQ(replay(r, target, direct), (std::vector<std::string>{"offset 100.0,50.0"}));
}

// One replay object takes three marks in turn, and each must replace the rectangle left by the one
// before.
TEST(WbReplay, MarkStateFollowsTheLastMark) {
    RecordingTarget target;
    WhiteBoardReplay r(target, "http://relay.test");
    replay(r, target, frame("bob", "draw>base>1>control>mark>0.0>0.0>15.0>25.0>"));
    // A mark without a second corner is a point. It is stored as a 2 by 2 rectangle at that point,
    // here 15,25, although the canvas hears of it as a finger and not as a region.
    EXPECT_EQ(r.markRect(), (WbRect{15, 25, 2, 2}));
    replay(r, target, frame("bob", "draw>base>1>control>mark>0.0>0.0>30.0>40.0>10.0>20.0>"));
    // The size is the difference of the corners: 30-10 by 40-20 gives 20 by 20 at 10,20.
    EXPECT_EQ(r.markRect(), (WbRect{10, 20, 20, 20}));
    replay(r, target, frame("bob", "draw>base>1>control>mark>"));
    // A mark without coordinates withdraws the last one and puts the rectangle back to its default
    // value.
    EXPECT_EQ(r.markRect(), WbRect{});
}

TEST(WbReplay, StoredListReplaysItsEntriesInOrder) {
    RecordingTarget target;
    std::string fetched;
    // Stands in for the download: it notes the address asked for, fills in the list and returns
    // true for success. The part before the first colon is a head and makes no entry; the entries
    // follow, separated by colons. The 12 in the head differs from the number of entries in the
    // body, and the replay goes by the entries.
    WhiteBoardReplay r(target, "http://relay.test", [&](const std::string& url, std::string& body) {
        fetched = url;
        body = "12 "
               "entries:shape>line>0.0>0.0>-65536>2.0>0>0>4>1.0>2.0>3.0>4.0>:text>5.0>6.0>-16777216>20>true>"
               "10>hi:"
               "img>data>fg>1>2>3>4>pic_9.png:shape>clear>:x:shape>line>0>0>0>1>0>0>4>9>9>9>9>";
        return true;
    });
    // The pageget command gives the page, base/2, and the address of its list. The list's own
    // entries name no page, so the picture's "base/2" comes from here.
    replay(r, target, "frame>5>server>6>pageget>base>2>http://relay.test/list?p=2\x04");
    EXPECT_EQ(fetched, "http://relay.test/list?p=2");
    // "attach" comes before the first entry and "afterpageget" after the last. The picture is "at
    // 2" because a line and a text precede it, and its address goes through datasync.php rather
    // than the temp folder used for live pictures. The clear does not end a stored list as it ends
    // a live text; the entry "x" does, so the line behind it is never drawn.
    EXPECT_EQ(
        target.calls(),
        (std::vector<std::string>{
            "attach", "width 2.0", "color rgb(255,0,0)", "style 0", "fill 0", "line 1.0,2.0 3.0,4.0",
            "text \"hi\" rgb(0,0,0) 5.0,6.0 size 20.0 font 0",
            "picture "
            "http://relay.test/Simple_Whiteboard/service/datasync.php?dbuff=pic_9.png&RAPD=false base/2 fg "
            "1,2 3x4 at 2",
            "clear", "afterpageget"})); // "x" has fewer than two fields: the list ends there
}

// A picture of a stored list takes its place among the objects the list has made since its last clear:
// those before the clear are off every member's page, and a background is no object of the page.
// A stored picture takes the place the canvases gave it: the objects since the last clear, less those
// undone when it came (the relay tells undone objects with the undos that took them off, and the next
// object drops them).
TEST(WbReplay, AStoredPicturesPlaceCountsTheObjectsSinceTheLastClear) {
    // The colon at the end lets this entry be repeated or put in front of another one by plain
    // joining.
    const std::string line = "shape>line>0>0>0>1>0>0>4>1>1>2>2>:";
    // The places can be worked out by counting. "After a clear": the line and the text before it
    // no longer count, the background gets -1, and one new line gives 1. "After an undo and a
    // line": 2-1+1 is 2. "After two undos and a redo": 3-2+1 is 2. "Undone after it came": one
    // line precedes the picture, so its place is 1 and the later undos do not change it.
    const struct Row {
        const char* name;
        std::string body;
        std::vector<std::string> pictures; // the places, -1 for a background
        // How many undo and redo calls must still reach the canvas; counting them for the place
        // does not use them up.
        size_t undos, redos;
    } rows[] = {
        {"after a clear",
         "6:" + line +
             "text>5.0>6.0>-16777216>20>true>10>gone:shape>clear>:img>data>bg>0>0>900>750>back.png:" + line +
             "img>data>fg>1>2>3>4>on.png",
         {"-1", "1"},
         0,
         0},
        {"after an undo and a line",
         "5:" + line + line + "control>undo>:" + line + "img>data>fg>1>2>3>4>on.png",
         {"2"},
         1,
         0},
        {"after two undos and a redo",
         "7:" + line + line + line + "control>undo>:control>undo>:control>redo>:img>data>fg>1>2>3>4>on.png",
         {"2"},
         2,
         1},
        {"undone after it came",
         "4:" + line + "img>data>fg>1>2>3>4>on.png:control>undo>:control>undo>",
         {"1"},
         2,
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingTarget target;
        WhiteBoardReplay r(target, "http://relay.test", [&](const std::string&, std::string& body) {
            body = row.body;
            return true;
        });
        replay(r, target, "frame>5>server>6>pageget>base>1>http://relay.test/list\x04");
        std::vector<std::string> pictures;
        size_t undos = 0, redos = 0;
        for (const auto& c : target.calls()) {
            // A picture's call ends with its place, so the text after the last space is taken:
            // "... at 2" gives "2". The rfind from position 0 tests only whether the call starts
            // with "picture ".
            if (c.rfind("picture ", 0) == 0) pictures.push_back(c.substr(c.rfind(' ') + 1));
            // The comparison yields 0 or 1, so the sum counts the matching calls.
            undos += c == "undo";
            redos += c == "redo";
        }
        EXPECT_EQ(pictures, row.pictures) << wbtest::join(target.calls());
        EXPECT_EQ(undos, row.undos) << wbtest::join(target.calls());
        EXPECT_EQ(redos, row.redos);
    }
}

TEST(WbReplay, StoredListRefusesShortEntriesWithAReason) {
    // The line entry announces 2 values where a line needs 4, and the text entry has 3 fields
    // where 8 are needed. Both are refused, yet the oval behind them is read: a short entry with a
    // known word is skipped, while one with fewer than two fields ends the list.
    auto list =
        parseStoredList("head:shape>line>0>0>0>1>0>0>2>1>2>:text>1>2:shape>oval>0>0>0>1>0>0>4>1>2>3>4>");
    // An assertion that stops the test, because the next line reads entries[0].
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].shape.word, WbShapeWord::Oval);
    // The numbers in the reasons count entries from 1 and leave out the head.
    EXPECT_EQ(list.skipped, (std::vector<std::string>{"entry 1: shape line: 4 values expected, 2 given",
                                                      "entry 2: text: 8 fields expected, 3 given"}));
    // Neither an empty body nor a head without a colon holds an entry, and both give an empty
    // list.
    EXPECT_TRUE(parseStoredList("").entries.empty());
    EXPECT_TRUE(parseStoredList("only a head").entries.empty());
}

TEST(WbReplay, StoredListLinkOfAnotherSchemeIsNotFetched) {
    RecordingTarget target;
    bool called = false;
    // The assignment in the return both records that the fetcher ran and reports success, so a
    // fetch would be noticed even though it supplies no body.
    WhiteBoardReplay r(target, "http://relay.test",
                       [&](const std::string&, std::string&) { return called = true; });
    // Calls the method with a page and link directly, without a pageget command around them.
    r.processSynDataAtPageWithLink("file:///etc/passwd", "base", 1);
    EXPECT_FALSE(called);
    // The page is attached although its link is refused, but "afterpageget" does not follow, as no
    // list was replayed.
    EXPECT_EQ(target.calls(), (std::vector<std::string>{"attach"}));
}

} // namespace

namespace {

// A value in place of "@" in a received command (after its relay header) and in a page's stored entry
// (none: the value has no stored form).
struct BoundRow {
    const char* name;
    std::string value;
    std::string live;
    std::string stored;
    std::string why; // the refusal's reason; empty: the value is taken on both paths
};

// Puts the value in place of the first "@". The text must contain one: otherwise find returns npos
// and replace throws std::out_of_range, so a row without a stored form must not be passed here.
std::string with(std::string text, const std::string& value) {
    text.replace(text.find('@'), 1, value);
    return text;
}

} // namespace

// Every number from outside has a bound a real page can use, the same on the live path (a peer's
// command) and on the stored one (a page's list, as a joiner gets it): out of it, the command is refused
// with its reason on both, and nothing reaches the page; at the bound it is taken on both.
TEST(WbReplay, NumbersBeyondAPageAreRefusedAliveAndStored) {
    const std::string line = "draw>base>1>7>shape>line>0.0>0.0>-65536>2.0>0>0>4>1.0>@>3.0>4.0>";
    const std::string storedLine = "shape>line>0.0>0.0>-65536>2.0>0>0>4>1.0>@>3.0>4.0>";
    // Far more digits than a double can hold. The expected reason quotes only the first 40 of them
    // followed by "...", so a long value does not fill the message.
    const std::string digits400(400, '9');
    // The large whole numbers are picked for what they become when cut to fewer bits: 4294967296
    // is 2^32 and would turn into 0, 4294967297 into 1, 4294967300 into 4, and
    // 18446744073709551617, which is 2^64+1, into 1. Each would then pass as an ordinary value, so
    // the range has to be checked before narrowing. The colour 4294901760 is taken, since it is
    // 0xFFFF0000, the same 32 bits as -65536. The limits themselves count as inside, as 4000
    // shows.
    const BoundRow rows[] = {
        {"a point at the page's reach", "4000", line, storedLine, ""},
        {"a point beyond it", "4000.5", line, storedLine, "coordinate \"4000.5\" out of range -4000 .. 4000"},
        {"inf", "inf", line, storedLine, "coordinate \"inf\" out of range -4000 .. 4000"},
        {"nan", "nan", line, storedLine, "coordinate \"nan\" out of range -4000 .. 4000"},
        {"400 digits", digits400, line, storedLine,
         "coordinate \"" + digits400.substr(0, 40) + "...\" out of range -4000 .. 4000"},
        {"an origin", "-1000000000", "draw>base>1>7>shape>rect>@>0.0>-65536>2.0>0>0>4>1.0>2.0>3.0>4.0>",
         "shape>rect>@>0.0>-65536>2.0>0>0>4>1.0>2.0>3.0>4.0>",
         "coordinate \"-1000000000\" out of range -4000 .. 4000"},
        {"a brush point", "-9000", "draw>base>1>7>shape>brush>0.0>0.0>-65536>2.0>0>0>2>1.0>@>",
         "shape>brush>0.0>0.0>-65536>2.0>0>0>2>1.0>@>", "coordinate \"-9000\" out of range -4000 .. 4000"},
        {"a line width", "250", "draw>base>1>7>shape>line>0.0>0.0>-65536>@>0>0>4>1.0>2.0>3.0>4.0>",
         "shape>line>0.0>0.0>-65536>@>0>0>4>1.0>2.0>3.0>4.0>", "line width \"250\" out of range 0 .. 200"},
        {"a negative width", "-2", "draw>base>1>7>shape>line>0.0>0.0>-65536>@>0>0>4>1.0>2.0>3.0>4.0>",
         "shape>line>0.0>0.0>-65536>@>0>0>4>1.0>2.0>3.0>4.0>", "line width \"-2\" out of range 0 .. 200"},
        {"a fill mode", "7", "draw>base>1>7>shape>rect>0.0>0.0>-65536>2.0>@>0>4>1.0>2.0>3.0>4.0>",
         "shape>rect>0.0>0.0>-65536>2.0>@>0>4>1.0>2.0>3.0>4.0>", "fill mode \"7\" out of range 0 .. 2"},
        {"a colour of 20 digits", "18446744073709551617",
         "draw>base>1>7>shape>line>0.0>0.0>@>2.0>0>0>4>1.0>2.0>3.0>4.0>",
         "shape>line>0.0>0.0>@>2.0>0>0>4>1.0>2.0>3.0>4.0>",
         "colour \"18446744073709551617\" out of range -2147483648 .. 4294967295"},
        {"a colour written unsigned", "4294901760",
         "draw>base>1>7>shape>line>0.0>0.0>@>2.0>0>0>4>1.0>2.0>3.0>4.0>",
         "shape>line>0.0>0.0>@>2.0>0>0>4>1.0>2.0>3.0>4.0>", ""},
        {"a text's place", "100000", "draw>base>1>7>text>@>6.0>-16777216>20>true>10>hi>",
         "text>@>6.0>-16777216>20>true>10>hi", "coordinate \"100000\" out of range -4000 .. 4000"},
        {"a text's size", "999999999", "draw>base>1>7>text>5.0>6.0>-16777216>@>true>10>hi>",
         "text>5.0>6.0>-16777216>@>true>10>hi", "text size \"999999999\" out of range 0 .. 200"},
        {"a picture frame's side", "999999999.000000",
         "draw>base>1>7>img>data>fg>1.0>2.0>@>300.000000>pic_1.png>", "img>data>fg>1>2>@>300>pic_1.png",
         "picture side \"999999999.000000\" out of range 0 .. 4000"},
        {"a picture frame at the page's reach", "4000", "draw>base>1>7>img>data>bg>0>0>@>750>pic_1.png>",
         "img>data>bg>0>0>@>750>pic_1.png", ""},
        {"a picture's corner", "-4001", "draw>base>1>7>img>data>fg>@>2.0>10>10>pic_1.png>",
         "img>data>fg>@>2>10>10>pic_1.png", "coordinate \"-4001\" out of range -4000 .. 4000"},
        {"a page number of 20 digits", "18446744073709551617",
         "draw>base>@>7>shape>line>0.0>0.0>-65536>2.0>0>0>4>1.0>2.0>3.0>4.0>", "",
         "page number \"18446744073709551617\" out of range 1 .. 1000"},
        {"a page number wrapping to 1", "4294967297", "navi>base>@>3>", "",
         "page number \"4294967297\" out of range 1 .. 1000"},
        {"a removed page 0", "0", "draw>base>@>7>removepage>", "",
         "page number \"0\" out of range 1 .. 1000"},
        {"a scroll near 1e9", "-999999999.000000", "draw>base>1>control>direct>@>-10.000000>1.000000>", "",
         "scroll offset \"-999999999.000000\" out of range -40000 .. 40000"},
        {"a zoom", "1000000", "draw>base>1>control>direct>-10.0>-10.0>@>", "",
         "zoom \"1000000\" out of range 0 .. 10"},
        {"a move's index wrapping to 0", "4294967296", "draw>base>1>control>move>@>5.0>5.0>", "",
         "object index \"4294967296\" out of range 0 .. 1000000"},
        {"a move's offset", "nan", "draw>base>1>control>move>0>@>5.0>", "",
         "coordinate \"nan\" out of range -4000 .. 4000"},
        {"a paint's width", "inf", "draw>base>1>control>paint>0>-65536>@>0>0>", "",
         "line width \"inf\" out of range 0 .. 200"},
        {"a value count wrapping to 4", "4294967300",
         "draw>base>1>7>shape>line>0.0>0.0>-65536>2.0>0>0>@>1.0>2.0>3.0>4.0>", "",
         "value count \"4294967300\" out of range 0 .. 10000000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingTarget target;
        // The "1:" is the list's head. A row without a stored form keeps the head alone, which
        // also avoids calling with() on a text that has no "@". The fetcher refers to this string,
        // so it has to outlive the replay.
        const std::string body = "1:" + (row.stored.empty() ? "" : with(row.stored, row.value));
        WhiteBoardReplay r(target, "http://relay.test", [&](const std::string&, std::string& out) {
            out = body;
            return true;
        });
        // Live: the piece is refused with its reason, and the page hears nothing of it.
        const std::string text = frame("bob", with(row.live, row.value));
        // Parsed once by hand to get at the error text, which replay() does not return. Every live
        // row is a single command, so the first piece is the whole of it.
        WbPiece piece = parsePiece(splitFrame(text)[0], 1);
        EXPECT_EQ(piece.ok, row.why.empty()) << piece.error;
        if (!row.why.empty()) {
            // Searches for the reason inside the message, so the message may carry other words
            // around it.
            EXPECT_NE(piece.error.find(row.why), std::string::npos) << piece.error;
        }
        // The same text on the full path: a refused value leaves no call at all, and a taken one
        // must leave at least one.
        EXPECT_EQ(replay(r, target, text).empty(), !row.why.empty());
        if (row.stored.empty()) continue;
        // Stored: the entry is skipped with the same reason; what is left is the page's attachment.
        const WbStoredList list = parseStoredList(body);
        EXPECT_EQ(list.entries.size(), row.why.empty() ? 1u : 0u);
        if (!row.why.empty()) {
            // Guards the access to skipped[0] and also requires that the entry is reported exactly
            // once.
            ASSERT_EQ(list.skipped.size(), 1u);
            EXPECT_NE(list.skipped[0].find(row.why), std::string::npos) << list.skipped[0];
        }
        // Removes the calls of the live replay, which would otherwise be counted with those of the
        // stored list below.
        target.reset();
        r.processSynDataAtPageWithLink("http://relay.test/list", "base", 1);
        // A list whose only entry was refused gives exactly one call, while a taken entry adds its
        // own, so a count of 1 must go together with a refusal.
        EXPECT_EQ(target.calls().size() == 1, !row.why.empty()) << wbtest::join(target.calls());
    }
}
