/*
 * Checks the whiteboard's text protocol from both ends, then the colour, path and canvas record
 * helpers beside it. A builder turns a drawing call into a command, queues its text in a recording
 * sink and returns the command, so a test can compare the text, the command and what the parser
 * makes of either. Received text goes the other way: splitFrame cuts it into pieces, parsePiece
 * reads one piece, and parseFrameText reads a whole text and also judges the order of its pieces.
 * Refusals are compared word for word, so changing an error message breaks a test as surely as
 * changing the grammar.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "tests/whiteboard/recording_target.h"
#include "whiteboard/command/FileUtils.h"
#include "whiteboard/command/PathCell.h"
#include "whiteboard/command/WbCommand.h"
#include "whiteboard/command/WhiteBoardCommands.h"

using namespace zavrel::whiteboard;

namespace {

// On the wire a colour is its ARGB bytes read as a signed 32-bit number. Red is FFFF0000, which
// gives the -65536 in the rows below, black is FF000000 or -16777216, and blue is FF0000FF or
// -16776961.
const WbColor kRed = WbColor::rgb(1, 0, 0);
const WbColor kBlack = WbColor::rgb(0, 0, 0);
const WbColor kBlue = WbColor::rgb(0, 0, 1);

// One object plays both roles a builder needs, the outgoing queue and the user's own page, so each
// test passes it twice. The two lists stay apart to show which calls are sent, which act locally
// and which do both.
struct SinkRecord : WbCommandSink, WbLocalPage {
    std::vector<std::string> queued, local; // pictures: their text, "+", their byte count
    void sendQueueMessage(const std::string& t) override { queued.push_back(t); }
    // Keeping the byte count instead of the bytes lets a test expect a 70000-byte picture as a
    // short string ending in "+70000".
    void sendQueueImage(const std::string& t, const std::string& bytes) override {
        queued.push_back(t + "+" + std::to_string(bytes.size()));
    }
    void clear() override { local.push_back("clear"); }
    void regionMark(const WbRect& r) override { local.push_back("region " + wbtest::rectText(r)); }
};

// Every builder: the text it sends, the frame the relay makes of it (its inserted field, the
// picture's name, the draw index, the link), and the command read back from that frame, which must
// be what went in (with what the relay added).
struct RoundTrip {
    const char* name;
    std::function<WbCommand(WhiteBoardCommands&)> build;
    // The text in the client's own layout, which has neither the "frame" header nor the end bytes.
    const char* sent;
    // Shapes, texts and pictures gain one field after the page number, while control, page and
    // navi texts do not. The circle row carries "R" there where others have 7, so the reader must
    // not insist on a number.
    const char* relayed;
    // Left empty where the relay adds nothing that the command keeps. The inserted field and the
    // header belong to that group, since the command read back equals the one built without them.
    std::function<void(WbCommand&)> relayAdds; // what the relay's frame carries beyond what was sent
};

TEST(WbCommandLanguage, EveryBuilderRoundTripsThroughTheRelaysFrame) {
    std::vector<std::string> v4{"10.0", "20.0", "30.0", "40.0"};
    // The rect and circle rows pass different values for the last two arguments because the text
    // swaps them: synDrawRect(..., 2, 1) is written as "1>2". With equal values a change of that
    // order would go unnoticed.
    const RoundTrip rows[] = {
        {"line",
         [&](auto& b) { return b.synDrawLine(v4, kRed, 2.0, 0); },
         "draw>base>1>shape>line>0.0>0.0>-65536>2.0>0>0>4>10.0>20.0>30.0>40.0>",
         "frame>5>alice>5>draw>base>1>7>shape>line>0.0>0.0>-65536>2.0>0>0>4>10.0>20.0>30.0>40.0>\x03\x04",
         {}},
        {"rect",
         [&](auto& b) { return b.synDrawRect(v4, kBlack, 3.5, 2, 1); },
         "draw>base>1>shape>rect>0.0>0.0>-16777216>3.5>1>2>4>10.0>20.0>30.0>40.0>",
         "frame>5>alice>5>draw>base>1>7>shape>rect>0.0>0.0>-16777216>3.5>1>2>4>10.0>20.0>30.0>40.0>\x03\x04",
         {}},
        {"circle",
         [&](auto& b) { return b.synDrawCircle(v4, kBlue, 1.0, 1, 2); },
         "draw>base>1>shape>circle>0.0>0.0>-16776961>1.0>2>1>4>10.0>20.0>30.0>40.0>",
         "frame>5>alice>5>draw>base>1>R>shape>circle>0.0>0.0>-16776961>1.0>2>1>4>10.0>20.0>30.0>40.0>"
         "\x03\x04",
         {}},
        {"oval",
         [&](auto& b) { return b.synDrawEllipse(v4, kRed, 5.0, 0, 0); },
         "draw>base>1>shape>oval>0.0>0.0>-65536>5.0>0>0>4>10.0>20.0>30.0>40.0>",
         "frame>5>alice>5>draw>base>1>7>shape>oval>0.0>0.0>-65536>5.0>0>0>4>10.0>20.0>30.0>40.0>\x03\x04",
         {}},
        {"brush, odd list made even",
         [&](auto& b) {
             // Values are x and y in turn, so an odd list would leave a point without its y. The
             // last value is repeated: three values become 1.0, 2.0, 3.0, 3.0, and the announced
             // count is 4, not 3.
             return b.synBrush({"1.0", "2.0", "3.0"}, kRed, 2.0, 0);
         },
         "draw>base>1>shape>brush>0.0>0.0>-65536>2.0>0>0>4>1.0>2.0>3.0>3.0>",
         "frame>5>alice>5>draw>base>1>7>shape>brush>0.0>0.0>-65536>2.0>0>0>4>1.0>2.0>3.0>3.0>\x03\x04",
         {}},
        {"eraser",
         [&](auto& b) {
             // An eraser takes neither colour nor width from the caller; its text carries the
             // fixed fields -65536 and 20.
             return b.synERASE({"5.0", "6.0", "7.5", "8.5"});
         },
         "draw>base>1>shape>eraser>0.0>0.0>-65536>20>0>0>4>5.0>6.0>7.5>8.5>",
         "frame>5>alice>5>draw>base>1>7>shape>eraser>0.0>0.0>-65536>20>0>0>4>5.0>6.0>7.5>8.5>\x03\x04",
         {}},
        {"clear",
         [&](auto& b) { return b.clear(); },
         "draw>base>1>shape>clear>",
         "frame>5>alice>5>draw>base>1>7>shape>clear>\x03\x04",
         {}},
        {"undo",
         [&](auto& b) { return b.synUndoControl(); },
         "draw>base>1>control>undo>",
         "frame>5>alice>5>draw>base>1>control>undo>\x03\x04",
         {}},
        {"redo",
         [&](auto& b) { return b.synRedoControl(); },
         "draw>base>1>control>redo>",
         "frame>5>alice>5>draw>base>1>control>redo>\x03\x04",
         {}},
        {"move",
         [&](auto& b) { return b.synMoving(3, 12.5, -4.0); },
         "draw>base>1>control>move>3>12.5>-4.0>",
         "frame>5>alice>5>draw>base>1>control>move>3>12.5>-4.0>\x03\x04",
         {}},
        {"mark point",
         [&](auto& b) {
             // The points die with this lambda while the command is compared later, so the command
             // has to hold its own copy of them.
             std::vector<std::string> p{"15.0", "25.0"};
             return b.synMarker(&p);
         },
         "draw>base>1>control>mark>0.0>0.0>15.0>25.0>",
         "frame>5>alice>5>draw>base>1>control>mark>0.0>0.0>15.0>25.0>\x03\x04",
         {}},
        {"mark region",
         [&](auto& b) {
             // The larger corner comes first on purpose: the text must keep the corners in the
             // order given, not sort them into a normal rectangle.
             std::vector<std::string> p{"30.0", "40.0", "10.0", "20.0"};
             return b.synMarker(&p);
         },
         "draw>base>1>control>mark>0.0>0.0>30.0>40.0>10.0>20.0>",
         "frame>5>alice>5>draw>base>1>control>mark>0.0>0.0>30.0>40.0>10.0>20.0>\x03\x04",
         {}},
        {"mark withdrawn",
         [&](auto& b) { return b.synMarker(nullptr); },
         "draw>base>1>control>mark>",
         "frame>5>alice>5>draw>base>1>control>mark>\x03\x04",
         {}},
        {"paint",
         [&](auto& b) { return b.synEditProperties(kBlue, 4.0, 2); },
         "draw>base>1>control>paint>2>-16776961>4.000000>0>0>",
         "frame>5>alice>5>draw>base>1>control>paint>2>-16776961>4.000000>0>0>\x03\x04",
         {}},
        {"direct",
         [&](auto& b) { return b.scrollViewDidEndDragging(100, 50, 1.5); },
         "draw>base>1>control>direct>-100.000000>-50.000000>1.500000>",
         "frame>5>alice>5>draw>base>1>control>direct>-100.000000>-50.000000>1.500000>\x03\x04",
         {}},
        {"text",
         [&](auto& b) { return b.synDrawText("hi there", kBlack, 5.0, 6.0, 20); },
         "draw>base>1>text>5.00000>6.00000>-16777216>20.000000>true>10>hi there>",
         "frame>5>alice>5>draw>base>1>7>text>5.00000>6.00000>-16777216>20.000000>true>10>hi there>\x03\x04",
         {}},
        {"picture",
         [&](auto& b) {
             // The picture's bytes travel beside the text, which ends after the four numbers of
             // the rectangle. The file name is absent until the relay supplies it.
             return b.synDrawImage(false, {10, 20, 100, 50}, std::string(30, 'p'));
         },
         "draw>base>1>img>data>fg>10.000000>20.000000>100.000000>50.000000>",
         "frame>5>alice>5>draw>base>1>7>img>data>fg>10.000000>20.000000>100.000000>50.000000>pic_0001.png>"
         "\x03\x04",
         [](WbCommand& c) { std::get<WbImage>(c).name = "pic_0001.png"; }},
        {"background",
         [&](auto& b) {
             return b.synDrawImage(true, {0, 0, 900, 750}, "x");
         },
         "draw>base>1>img>data>bg>0.000000>0.000000>900.000000>750.000000>",
         "frame>5>alice>5>draw>base>1>7>img>data>bg>0.000000>0.000000>900.000000>750.000000>bg_01.jpg>"
         "\x03\x04",
         [](WbCommand& c) { std::get<WbImage>(c).name = "bg_01.jpg"; }},
        {"new page", [&](auto& b) { return b.newPage(); }, "page>1>", "frame>5>alice>5>page>1>\x03\x04", {}},
        {"navigation", [&](auto& b) { return b.navigate("doc7", 3); }, "navi>doc7>3>",
         "frame>5>alice>5>navi>doc7>3>2>\x04", [](WbCommand& c) { std::get<WbNavigation>(c).drawIndex = 2; }},
        {"stored list", [&](auto& b) { return b.pageGet("base", 2); }, "pageget>base>2>",
         "frame>5>server>6>pageget>base>2>http://127.0.0.1/list?p=2\x04",
         [](WbCommand& c) { std::get<WbNavigation>(c).link = "http://127.0.0.1/list?p=2"; }},
    };
    // A fresh sink for each row makes the count of queued texts below apply to that row alone.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SinkRecord sink;
        WhiteBoardCommands builder(
            sink,
            [] {
                // The builder gets the page through this callback; here it yields the "base>1" in
                // the drawing texts. Page and navigation texts show no such prefix.
                return WbPageRef{"base", 1};
            },
            &sink);
        // Building also sends, so this single call yields both the command to compare and the one
        // entry expected in the queue.
        WbCommand built = row.build(builder);
        ASSERT_EQ(sink.queued.size(), 1u);
        const std::string& out = sink.queued[0];
        // A picture's record has "+" and its byte count at the end, as in "...50.000000>+30".
        // Cutting at the last plus leaves the text alone; other rows hold no plus and are compared
        // whole.
        EXPECT_EQ(out.find('+') == std::string::npos ? out : out.substr(0, out.rfind('+')), row.sent);
        // The relay reads the client's layout back to what went in.
        WbParse asSent = parseCommand(row.sent, WbLayout::Sent);
        // Stops here on a refusal, since the command of a failed parse has nothing worth
        // comparing.
        ASSERT_TRUE(asSent.ok) << asSent.error;
        EXPECT_TRUE(asSent.command == built);
        // The client reads the relay's frame back to what went in, plus what the relay adds.
        auto pieces = splitFrame(row.relayed);
        ASSERT_EQ(pieces.size(), 1u);
        WbPiece piece = parsePiece(pieces[0], 1);
        ASSERT_TRUE(piece.ok) << piece.error;
        // Works on a copy because the last check of the loop writes the built command out again
        // and expects the sent text, without the relay's name, index or link.
        WbCommand expected = built;
        // An empty std::function throws when called, hence the test before the call.
        if (row.relayAdds) row.relayAdds(expected);
        EXPECT_TRUE(piece.command == expected);
        EXPECT_EQ(toText(built), row.sent);
    }
}

// A page other than "base" 1 is used here, so a builder that ignored the page callback would be
// caught by the "doc2>4" expected in every text.
TEST(WbCommandLanguage, BuildersOwnEffectsAndChannels) {
    SinkRecord sink;
    WhiteBoardCommands builder(
        sink,
        [] {
            return WbPageRef{"doc2", 4};
        },
        &sink);
    builder.clear();
    // A null list withdraws the mark: the local page gets an empty region at the origin, and the
    // text sent ends right after "mark>".
    builder.synMarker(nullptr);
    builder.synDrawText("x", kRed, 1, 2, 3);
    builder.synDrawImage(false, {1, 2, 3, 4}, std::string(70000, 'i'));
    // Two entries for four calls: the text and the picture are sent without any call on the local
    // page.
    EXPECT_EQ(sink.local, (std::vector<std::string>{"clear", "region 0.0,0.0 0.0x0.0"}));
    // One queue, in the order the user made them: a text or a picture never overtakes a stroke.
    EXPECT_EQ(sink.queued, (std::vector<std::string>{
                               "draw>doc2>4>shape>clear>", "draw>doc2>4>control>mark>",
                               "draw>doc2>4>text>1.00000>2.00000>-65536>3.000000>true>10>x>",
                               "draw>doc2>4>img>data>fg>1.000000>2.000000>3.000000>4.000000>+70000"}));
}

// Received texts that are not what a builder makes: the relay's own commands and malformed input.
TEST(WbCommandLanguage, RelayCommandsAndRefusals) {
    // A row uses either check or error, depending on ok. A check that calls std::get also pins the
    // kind of command, since std::get throws when the variant holds another kind.
    struct Row {
        const char* text;
        bool ok;
        const char* error; // for refusals
        std::function<bool(const WbCommand&)> check;
    } rows[] = {
        {"frame>5>server>6>register_group>Retry\x04", true, "",
         [](auto& c) {
             // The last value needs no closing ">": "Retry" runs up to the end byte and still
             // counts as one value.
             return c == WbCommand(WbSession{WbSessionWord::RegisterGroup, {"Retry"}});
         }},
        {"frame>5>server>6>sync_data>http://h/doc.json\x04", true, "",
         [](auto& c) {
             return c == WbCommand(WbSession{WbSessionWord::SyncData, {"http://h/doc.json"}});
         }},
        {"frame>5>server>6>sgroup_switch>10.0.0.2>7000>\x04", true, "",
         [](auto& c) {
             // The closing ">" ends the second value and does not start an empty third one.
             return c == WbCommand(WbSession{WbSessionWord::GroupSwitch, {"10.0.0.2", "7000"}});
         }},
        {"frame>5>server>6>paper>doc9>3>{\"name\":\"noname\"}\x04", true, "",
         [](auto& c) {
             // The number after the document id becomes the command's third member, while its page
             // stays 1. The name is taken out of the JSON value.
             return c == WbCommand(WbPage{WbPageWord::Paper, {"doc9", 1}, 3, "noname"});
         }},
        {"frame>5>bob>3>draw>doc9>2>7>removepage>\x03\x04", true, "",
         [](auto& c) {
             // This page command arrives in the form of a drawing, so its page comes from the
             // "doc9>2" prefix and the inserted 7 is passed over.
             return c == WbCommand(WbPage{WbPageWord::RemovePage, {"doc9", 2}, 1, ""});
         }},
        {"frame>5>server>6>navi>doc9\x04", true, "", // a short navi shows the base page 1
         [](auto& c) {
             // The document id of the short form is dropped: "doc9" comes in, yet the command
             // refers to "base".
             return c == WbCommand(WbNavigation{WbNavigationWord::Navi, {"base", 1}, 0, {}});
         }},
        {"frame>5>bob>3>draw>base>1>7>text>1.0>2.0>-16777216>12>true>10>a>b>\x03\x04", true, "",
         [](auto& c) { return std::get<WbText>(c).text == "a"; }}, // ">" inside a value splits it
        {"frame>5>bob>3>draw>base>1>7>shape>line>0.0>0.0>black>2.0>0>0>4>1.0>2.0>3.0>4.0>\x03\x04", true, "",
         [](auto& c) { return std::get<WbShape>(c).color == 0; }}, // a colour that is no number
        {"frame>5>bob>3>draw>base>1>7>shape>brush>0.0>0.0>-65536>2.0>0>0>6>1.0>2.0>3.0>4.0>5.0>\x03\x04",
         false,
         "piece 1: shape brush: 6 values announced, 5 given",
         {}},
        {"frame>5>bob>3>draw>base>1>7>shape>line>0.0>0.0>-65536>2.0>0>0>2>1.0>2.0>\x03\x04",
         false,
         "piece 1: shape line: 4 values expected, 2 given",
         {}},
        {"frame>5>bob>3>draw>base>1>7>text>1.0>2.0>\x03\x04",
         false,
         "piece 1: text text: 7 fields expected, 2 given",
         {}},
        {"frame>5>bob>3>draw>base>1>control>move>1>\x03\x04",
         false,
         "piece 1: control move: 3 fields expected, 1 given",
         {}},
        {"frame>5>bob>3>draw>base>1>control>mark>1.0>2.0>3.0>\x03\x04",
         false,
         "piece 1: control mark: 0, 4 or 6 values expected, 3 given",
         {}},
        {"frame>5>bob>3>draw>base>1>control>move>0>59999999999999999999999999999999999999999>5>\x03\x04",
         false,
         "piece 1: control move: coordinate \"5999999999999999999999999999999999999999...\" out of range "
         "-4000 .. 4000",
         {}},
        {"frame>5>bob>3>draw>base>1>7>shape>line>0.0>0.0>-65536>2.0>0>0>4>1.0>inf>3.0>nan>\x03\x04",
         false,
         "piece 1: shape line: coordinate \"inf\" out of range -4000 .. 4000",
         {}},
        {"frame>5>bob>3>draw>base>1>control>move>0>-4000>4000.0>\x03\x04", true, "",
         [](auto& c) {
             // Both ends of the coordinate range are accepted, with or without a decimal part.
             return std::get<WbControl>(c).values == std::vector<double>{-4000, 4000};
         }},
        {"frame>5>bob>3>draw>base>1>7>img>data>fg>1>2>3>4>\x03\x04",
         false,
         "piece 1: img img: 7 fields expected, 6 given",
         {}},
        {"frame>5>bob>3>draw>base>1>7>shape>spiral>\x03\x04",
         false,
         "piece 1: draw shape: unknown word \"spiral\"",
         {}},
        {"frame>5>bob>3>dance>\x04", false, "piece 1: unknown command word \"dance\"", {}},
        {"frame>5>bob\x04", false, "piece 1: header of 3 fields, 4 expected", {}},
        {"hello>5>bob>3>page>1>\x04", false, "piece 1: \"frame\" expected, \"hello\" given", {}},
        {"frame>5>bob>3>draw>base>\x04", false, "piece 1: draw: 3 fields, too short for a kind", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto pieces = splitFrame(row.text);
        ASSERT_EQ(pieces.size(), 1u);
        // The number passed in serves the error text, which is why the expected refusals begin
        // with "piece 1".
        WbPiece p = parsePiece(pieces[0], 1);
        EXPECT_EQ(p.ok, row.ok) << p.error;
        if (row.ok)
            EXPECT_TRUE(row.check(p.command));
        else
            EXPECT_EQ(p.error, row.error);
    }
}

TEST(WbCommandLanguage, SplitFrameCutsAfterEveryEndByte) {
    // The literal is closed after \x04 because a hex escape swallows every hex digit that follows:
    // joined to "frame", it would be read as \x04f and the end byte would be lost.
    const std::string two = "frame>5>a>1>draw>base>1>control>undo>\x03\x04"
                            "frame>5>a>1>draw>base>1>control>redo>\x03\x04";
    auto pieces = splitFrame(two);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(std::get<WbControl>(parsePiece(pieces[0], 1).command).word == WbControlWord::Undo);
    EXPECT_TRUE(std::get<WbControl>(parsePiece(pieces[1], 2).command).word == WbControlWord::Redo);
    // A rest without an end byte is one more piece; an empty text none.
    EXPECT_EQ(splitFrame("a\x04"
                         "b")
                  .size(),
              2u);
    EXPECT_TRUE(splitFrame("").empty());
    // The second piece's refusal names it.
    auto bad = splitFrame("frame>5>a>1>page>1>\x04"
                          "frame>5>a>1>draw>base>1>7>shape>brush>0>0>0>1>0>0>6>1>2>3>4>5>\x03\x04");
    // The caller supplies the piece number, counting from 1, so index 1 of the list goes with
    // number 2.
    EXPECT_EQ(parsePiece(bad[1], 2).error, "piece 2: shape brush: 6 values announced, 5 given");
}

// The rule under test concerns order: once a member's piece has been read, a command of the
// relay's own later in the same text is refused. This needs parseFrameText, because parsePiece
// sees one piece at a time.
TEST(WbCommandLanguage, AFrameTextCannotCarryAForgedRelayCommand) {
    const std::string relayPage = "frame>5>server>6>page>1>\x04";
    const std::string memberUndo = "frame>5>a>1>draw>base>1>control>undo>\x03\x04";
    // In the last row the member's text value holds the end bytes, so its piece closes early and
    // reads well. The embedded relay page then becomes piece 2 and is refused for its place. The
    // closing bytes left over form piece 3, with one header field instead of four.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> errors; // per piece, "" when read
    } rows[] = {
        {"the relay's own, then a member's", relayPage + memberUndo, {"", ""}},
        {"members' only", memberUndo + memberUndo, {"", ""}},
        {"the relay's after a member's",
         memberUndo + relayPage,
         {"", "piece 2: the relay's own command after a member's"}},
        {"a member's text holding a frame",
         "frame>5>a>1>draw>base>1>7>text>1.0>2.0>-16777216>20.0>true>10>x>" +
             memberUndo.substr(memberUndo.size() - 2) + relayPage + "\x03\x04",
         {"", "piece 2: the relay's own command after a member's",
          "piece 3: header of 1 fields, 4 expected"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto pieces = parseFrameText(row.text);
        // The list has to match in length before it is indexed. Refused pieces keep their place in
        // it, so each error can be tied to its position.
        ASSERT_EQ(pieces.size(), row.errors.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].ok, row.errors[i].empty()) << i;
            EXPECT_EQ(pieces[i].error, row.errors[i]) << i;
        }
    }
    // What this client writes never holds a framing byte, whatever a text held.
    WbText text;
    // The writing side has its own guard: were byte 4 written out as it stands, a reader would cut
    // this text in two.
    text.at = {"base", 1};
    text.text = "in\x03\x04side";
    EXPECT_EQ(toText(text).find_first_of("\x03\x04"), std::string::npos);
}

TEST(WbCommandLanguage, NumbersAreReadAndWrittenWhateverTheLocale) {
    // Reading stops at the first character that cannot continue the number, and text that does not
    // start with one gives 0, not an error.
    EXPECT_EQ(leadingNumber("12.5abc"), 12.5);
    EXPECT_EQ(leadingNumber("-3"), -3.0);
    EXPECT_EQ(leadingNumber("x1"), 0.0);
    EXPECT_EQ(leadingNumber(""), 0.0);
    // Short decimals take a quicker path than long ones: each reads as the C library reads it.
    for (const char* field : {".5", "-.5", "5.", "-", ".", "0.1", "-0.0", "1e5", "+7.25", " 3.75x", "007.50",
                              "123456789012345.5", "1234567890123456.5", "0.30000000000000004", "2.675"}) {
        SCOPED_TRACE(field);
        const char* text = field;
        while (*text == ' ')
            ++text;
        if (*text == '+') ++text;
        char* end = nullptr;
        const double expected = std::strtod(text, &end);
        // strtod reads exponents; the protocol's numbers have none.
        EXPECT_EQ(leadingNumber(field), std::string(field) == "1e5" ? 1.0 : expected);
    }
    // 4294901760 minus 2^32 is -65536, so both spellings of the same colour give one value.
    EXPECT_EQ(leadingInt("-65536"), -65536);
    EXPECT_EQ(leadingInt("4294901760"), -65536); // the same 32 bits written unsigned
    // 2.25 is exact in binary and lies halfway, so it goes to the even digit, 2.2 and not 2.3.
    EXPECT_EQ(formatFixed(2.25, 1), "2.2");      // as printf rounds the binary value
    // The sign outlives rounding to zero, again as printf has it.
    EXPECT_EQ(formatFixed(-0.04, 1), "-0.0");
    EXPECT_EQ(formatFixed(1, 6), "1.000000");
    // The quick path and the long one write each value as the C library does.
    for (double v : {0.0, -0.0, 2.25, 2.35, -0.04, 0.5, 2.5, -2.5, 0.0000005, -0.0000004, 0.125, 123.456789,
                     -987654.3210987, 9999999.9999995, 1e7, 1e300}) {
        // One, five and six decimals all occur in the texts above: 20.0 in a mark, 5.00000 for a
        // text's position and 20.000000 for its size.
        for (int d : {0, 1, 5, 6}) {
            // 1e300 has 301 digits before the point; with the point, six decimals and the closing
            // null it still fits.
            char expected[400];
            std::snprintf(expected, sizeof expected, "%.*f", d, v);
            EXPECT_EQ(formatFixed(v, d), expected) << v << " " << d;
        }
    }
    // Numbers from the wire that no int holds are held to its range, never converted undefined.
    EXPECT_EQ(wholeNumber(2.308e9), 2147483647);
    // The lowest int is written as a subtraction because 2147483648 does not fit an int before the
    // minus is applied.
    EXPECT_EQ(wholeNumber(-1e300), -2147483647 - 1);
    EXPECT_EQ(wholeNumber(leadingNumber("nan")), 0);
    // The fraction is cut toward zero; rounding down would give -3.
    EXPECT_EQ(wholeNumber(-2.7), -2);
}

// An empty value counts as a value. If writing dropped it, the second reading would hold fewer
// values than the first and the commands would differ.
TEST(WbCommandLanguage, RelayTextsWithEmptyValuesWriteBackAsTheyCame) {
    for (const char* text :
         {"sync_data>a>b>>", "sync_data>>", "KT>", "register_group>Retry", "fileget>d>3>>"}) {
        SCOPED_TRACE(text);
        WbParse once = parseCommand(text, WbLayout::Received);
        ASSERT_TRUE(once.ok) << once.error;
        // Texts are read in the Received layout but read back as Sent, the layout toText writes.
        // Commands are compared, not strings, so the test does not fix how the last value is
        // closed.
        WbParse again = parseCommand(toText(once.command), WbLayout::Sent);
        ASSERT_TRUE(again.ok);
        EXPECT_TRUE(again.command == once.command);
    }
}

TEST(WbFileUtils, ColourTextsAndWireNumbers) {
    // Channels are scaled by 255 and cut, not rounded: grey 0.5 gives 127.5, hence 7F. Read as
    // signed, FF7F7F7F is -8421505.
    struct Row {
        WbColor color;
        const char* hex;
        int32_t wire;
    } rows[] = {
        {WbColor::rgb(1, 0, 0), "#FFFF0000", -65536},      {WbColor::rgb(0, 0, 0), "#FF000000", -16777216},
        {WbColor::rgb(1, 1, 1), "#FFFFFFFF", -1},          {WbColor::grey(0.5), "#FF7F7F7F", -8421505},
        {WbColor::rgb(1, 0, 0, 0.5), "#FFFF0000", -65536}, // alpha never shows
        {WbColor::rgb(0.999, 0, 0), "#FFFE0000", -131072}, // 254.745 cut
        {WbColor::other(), "#FFFFFF", 16777215},           // a CMYK colour: not -1
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hex);
        EXPECT_EQ(FileUtils::hexStringFromUIColor(row.color), row.hex);
        EXPECT_EQ(FileUtils::wireColor(row.color), row.wire);
    }
    // The top byte is ignored on reading: 16711680 is FF0000 without alpha, -65536 is the same red
    // with it.
    EXPECT_EQ(FileUtils::getColorFromHex(16711680), FileUtils::getColorFromHex(-65536));
    EXPECT_EQ(FileUtils::getColorFromHex(-65536), WbColor::rgb(1, 0, 0));
    // This is also the number written for other(), so a colour of that kind comes back as white.
    EXPECT_EQ(FileUtils::getColorFromHex(16777215), WbColor::rgb(1, 1, 1));
    EXPECT_EQ(FileUtils::getColorFromHex(-16777216), WbColor::rgb(0, 0, 0));
    const std::string docs = FileUtils::getDocumentDirectory();
    // The folder is joined with exactly one slash whether or not the given path starts with one,
    // and a slash at its end is kept.
    EXPECT_EQ(FileUtils::generateFilePathFromFileOrDirectory("Quillstream/root/media/"),
              docs + "/Quillstream/root/media/");
    EXPECT_EQ(FileUtils::generateFilePathFromFileOrDirectory("/a"), docs + "/a");
    // Pictures the relay names stay in the whiteboard's own folder of the media folder, whatever the
    // name; so do page images, whatever the document id.
    const std::string media = docs + "/Quillstream/root/media/whiteboard/";
    EXPECT_EQ(FileUtils::pageImagePath("base", 2), media + "local_base_2");
    // Only the slash needs encoding here. The dots may stay, because after the "local_" prefix the
    // name can no longer be a parent folder.
    EXPECT_EQ(FileUtils::pageImagePath("../d", 0), media + "local_..%2Fd_0");
    // Slashes and spaces are percent-encoded, so a name stays a single path component. A bare ".."
    // has no slash to encode and would still mean the parent folder, so its dots are encoded too.
    // An empty name gives an empty path, not the folder itself.
    struct {
        const char* name;
        std::string path;
    } pictures[] = {{"pic_0001.png", media + "pic_0001.png"},
                    {"../../.bashrc", media + "..%2F..%2F.bashrc"},
                    {"..", media + "%2E%2E"},
                    {"a b/c", media + "a%20b%2Fc"},
                    {"", ""}};
    for (const auto& p : pictures)
        EXPECT_EQ(FileUtils::mediaFilePath(p.name), p.path) << p.name;
}

TEST(WbPathCell, RecordKeepsWhatTheCanvasGivesIt) {
    PathCell cell;
    EXPECT_EQ(cell.getLineWidth(), 0);
    EXPECT_FALSE(cell.isText());
    EXPECT_EQ(cell.image(), nullptr);
    // The width is kept as a whole number, with the fraction cut.
    cell.setLineWidth(2.7);
    EXPECT_EQ(cell.getLineWidth(), 2);
    WbPath first{{{{0, 0}, {1, 1}}}}, second{{{{5, 5}, {6, 6}}}};
    cell.setPath(first);
    // setPath replaces and addPath appends: after both, the cell holds the second path's subpath
    // first and the added one at index 1. Adding must not disturb what was set.
    cell.setPath(second);
    EXPECT_EQ(cell.getPath(), second);
    cell.addPath(first);
    EXPECT_EQ(cell.getPath().subpaths.size(), 2u);
    EXPECT_EQ(cell.getPath().subpaths[1], first.subpaths[0]);
    // Several words share a type, brush with eraser and circle with oval, so the type alone cannot
    // be turned back into the word.
    struct {
        const char* word;
        int type;
    } types[] = {{"line", 1}, {"brush", 2}, {"eraser", 2}, {"circle", 4},
                 {"oval", 4}, {"rect", 5},  {"clear", 0}};
    for (auto t : types)
        EXPECT_EQ(PathCell::pathTypeForShapeWord(t.word), t.type) << t.word;
}

} // namespace
