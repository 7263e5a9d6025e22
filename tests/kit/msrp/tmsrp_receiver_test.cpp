/*
 * Drives an MSRP receiver through one end of a local socket pair and checks what it writes back
 * and which events it raises. Bytes go straight into tmsrp_receiver_recv through feed, while the
 * receiver's answers travel over the socket and are parsed by a second, peer-side parser. The
 * recorder collects events separately, so a test can compare both outcomes for the same input. A
 * test must call start before feeding; the looping tests tear the fixture down and start it again
 * for each input. The last tests swap in a callback that stops or releases the receiver while it
 * is delivering an event.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/msrp/tmsrp_parser.h"
#include "kit/msrp/tmsrp_receiver.h"
#include "tests/kit/msrp/msrp_samples.h"
#include "tests/kit/msrp/msrp_test_util.h"

using msrp_test::ErrorLog;
using msrp_test::EventRecorder;
using msrp_test::Ref;
using msrp_test::SeenEvent;

namespace {

const char kBob[] = "msrp://biloxi.example.com:12763/kjhd37s2s20w2a;tcp";
const char kAlice[] = "msrp://alice.example.com:7777/iau39soe2843z;tcp";
const char kAlicePc[] = "msrp://alicepc.example.com:7777/iau39soe2843z;tcp";

// A receiver on one end of a socket pair; the test plays the peer on the other end.
class ReceiverTest : public ::testing::Test {
protected:
    // A failed ASSERT here only returns from start, not from the test that called it. A
    // max_message_size of 0 leaves the configuration's own limit in place.
    void start(const char* our_uri, tsk_size_t max_message_size = 0) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        config_.reset(tmsrp_config_create());
        ASSERT_TRUE(config_);
        Ref<tmsrp_uri_t> uri(tmsrp_uri_parse(our_uri, strlen(our_uri)));
        config_->From_Path = tmsrp_header_From_Path_create(uri.get());
        if (max_message_size) config_->max_message_size = max_message_size;
        receiver_.reset(tmsrp_receiver_create(config_.get(), fds_[0]));
        ASSERT_TRUE(receiver_);
        // The recorder's address is the callback data, which is how events find their way back to
        // this fixture's log.
        ASSERT_EQ(tmsrp_receiver_start(receiver_.get(), &recorder_, EventRecorder::callback), 0);
        peer_parser_.reset(tmsrp_parser_create(0));
    }
    // Also called by hand between rounds of the looping tests. Before the first start it does
    // nothing, since receiver_ is empty and both descriptors are -1. The receiver is stopped
    // before its descriptor is closed.
    void TearDown() override {
        if (receiver_) tmsrp_receiver_stop(receiver_.get());
        if (fds_[0] >= 0) close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
    }

    // Feeds bytes in pieces of `piece` bytes (0: all at once); returns the worst result.
    int feed(const std::string& bytes, size_t piece = 0) {
        int worst = 0;
        // For empty input piece stays 0, but the loop below then never runs, so the call returns 0
        // without reaching the receiver.
        if (!piece) piece = bytes.size();
        for (size_t pos = 0; pos < bytes.size(); pos += piece) {
            int ret =
                tmsrp_receiver_recv(receiver_.get(), bytes.data() + pos, std::min(piece, bytes.size() - pos));
            // Errors are negative, so the lowest value wins. Feeding goes on after an error, which
            // lets a test see whether later bytes are still understood.
            if (ret < worst) worst = ret;
        }
        return worst;
    }

    // Everything the receiver wrote back, as messages (waits briefly for nothing more to come).
    std::vector<Ref<tmsrp_message_t>*> replies() {
        char buf[4096];
        while (true) {
            pollfd p{fds_[1], POLLIN, 0};
            // The wait restarts after each read, so reading ends once the socket has been quiet
            // for 50 ms. Every call therefore costs at least that long unless the peer end closes
            // or fails.
            if (poll(&p, 1, 50) <= 0) break;
            ssize_t n = read(fds_[1], buf, sizeof(buf));
            if (n <= 0) break;
            tmsrp_parser_push(peer_parser_.get(), buf, (tsk_size_t)n);
            raw_ += std::string(buf, (size_t)n);
        }
        while (true) {
            tmsrp_message_t* msg = nullptr;
            if (tmsrp_parser_pull(peer_parser_.get(), &msg) != 0) break;
            replies_.emplace_back(new Ref<tmsrp_message_t>(msg));
        }
        std::vector<Ref<tmsrp_message_t>*> out;
        for (auto& r : replies_)
            out.push_back(r.get());
        return out;
    }
    // Status codes of the responses written back, in order.
    std::vector<int> responseCodes() {
        std::vector<int> codes;
        for (auto* r : replies()) {
            // Requests are skipped, so a REPORT sent back by the receiver does not show up in the
            // codes.
            if (TMSRP_MESSAGE_IS_RESPONSE(r->get())) codes.push_back((*r)->line_response.status);
        }
        return codes;
    }
    std::vector<tmsrp_event_type_t> eventTypes() const {
        std::vector<tmsrp_event_type_t> types;
        for (const SeenEvent& e : recorder_.events())
            types.push_back(e.type);
        return types;
    }

    int fds_[2] = {-1, -1};
    Ref<tmsrp_config_t> config_;
    Ref<tmsrp_receiver_t> receiver_;
    Ref<tmsrp_parser_t> peer_parser_;
    // Each Ref sits behind its own unique_ptr so that growth of the vector doesn't move it;
    // replies hands out its address.
    std::vector<std::unique_ptr<Ref<tmsrp_message_t>>> replies_;
    std::string raw_;
    // Declared last and so destroyed first, before receiver_. The stop in TearDown has to come
    // before that, as the receiver holds this object's address.
    EventRecorder recorder_;
};

TEST_F(ReceiverTest, AnswersASendAndDeliversItsData) {
    // 0 delivers the message whole; 1 splits every header, line ending and end-line across calls.
    // The outcome must be the same for all sizes.
    for (size_t piece : {0, 1, 5, 64}) {
        SCOPED_TRACE(piece);
        TearDown();
        recorder_.clear();
        replies_.clear();
        raw_.clear();
        start(kBob);
        EXPECT_EQ(feed(msrp_samples::kSend, piece), 0);
        EXPECT_EQ(responseCodes(), std::vector<int>{200});
        // raw_ is filled by the responseCodes call above, so this check has to follow it.
        EXPECT_EQ(raw_, msrp_samples::k200);
        const auto data = recorder_.of(tmsrp_event_type_data);
        ASSERT_EQ(data.size(), 1u);
        EXPECT_EQ(data[0].data, "Hey Bob, are you there?\r\n");
        EXPECT_EQ(data[0].content_type, "text/plain");
        EXPECT_EQ(data[0].message_id, "87652491");
        EXPECT_FALSE(data[0].outgoing);
        EXPECT_EQ(data[0].callback_data, &recorder_);
        const auto progress = recorder_.of(tmsrp_event_type_bytes_received);
        ASSERT_EQ(progress.size(), 1u);
        // The text has 23 characters and its own line ending adds 2, which belong to the data.
        EXPECT_EQ(progress[0].bytes, 25);
        EXPECT_EQ(progress[0].total, 25);
    }
}

TEST_F(ReceiverTest, ReassemblesChunksInAnyOrder) {
    start(kAlice);
    EXPECT_EQ(feed(std::string(msrp_samples::kChunk2) + msrp_samples::kChunk1, 3), 0);
    EXPECT_EQ(responseCodes(), (std::vector<int>{200, 200}));
    const auto data = recorder_.of(tmsrp_event_type_data);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].data, "abcdefghijklmn");
    const auto progress = recorder_.of(tmsrp_event_type_bytes_received);
    ASSERT_EQ(progress.size(), 2u);
    // The second chunk came first, yet progress is 7 and not 14: the figure counts bytes received,
    // not the furthest position reached.
    EXPECT_EQ(progress[0].bytes, 7);
    EXPECT_EQ(progress[1].bytes, 14);
}

TEST_F(ReceiverTest, SendsTheSuccessReportAskedForAndNoResponse) {
    start("msrp://bob.example.com:8888/9di4eae923wzd;tcp");
    EXPECT_EQ(feed(msrp_samples::kSendReports), 0);
    auto got = replies();
    ASSERT_EQ(got.size(), 1u); // Failure-Report: no: the REPORT alone
    tmsrp_message_t* report = got[0]->get();
    ASSERT_TRUE(TMSRP_REQUEST_IS_REPORT(report));
    ASSERT_TRUE(report->Status && report->ByteRange && report->MessageID);
    EXPECT_EQ(report->Status->code, 200);
    EXPECT_STREQ(report->MessageID->value, "12339sdqwer");
    // Byte ranges start at 1 and include their end, so 1-94 covers 94 bytes.
    EXPECT_EQ(report->ByteRange->start, 1);
    EXPECT_EQ(report->ByteRange->end, 94);
    EXPECT_EQ(report->ByteRange->total, 94);
    char* to = tmsrp_uri_tostring(report->To->uri);
    EXPECT_STREQ(to, kAlicePc);
    tsk_free((void**)&to);
    EXPECT_EQ(recorder_.count(tmsrp_event_type_data), 1u);
}

// One table for what the receiver answers and reports for single inputs.
TEST_F(ReceiverTest, AnswersEachKindOfInput) {
    const std::string paths_to_bob = std::string("To-Path: ") + kBob + "\r\nFrom-Path: " +
                                     "msrp://atlanta.example.com:7654/jshA7weztas;tcp\r\n";
    struct Case {
        const char* name;
        std::string input;
        // An empty list means that no response may be written.
        std::vector<int> codes;
        // Compared as a whole, so order counts and an extra event fails the row.
        std::vector<tmsrp_event_type_t> events;
    };
    // Two rows rest on numbers. The other-address row replaces the 24 characters of host and port,
    // leaving only the session-id to match, and still expects 200 where a foreign session gets
    // 481. The row beyond its total puts 3 bytes at position 4, so they reach byte 6 of a message
    // announced as 5 long, which gives 400 and an abort.
    const Case kCases[] = {
        {"bodiless", msrp_samples::kBodiless, {200}, {tmsrp_event_type_message}},
        {"aborted",
         "MSRP 7a9sdj2k SEND\r\n" + paths_to_bob +
             "Message-ID: 9384jdf03m\r\nByte-Range: 1-*/*\r\nContent-Type: image/jpeg\r\n\r\nJFIF\r\n"
             "-------7a9sdj2k#\r\n",
         {200},
         {tmsrp_event_type_message, tmsrp_event_type_aborted}},
        {"for another session", msrp_samples::kChunk1, {481}, {tmsrp_event_type_message}},
        {"our session-id behind another address",
         std::string(msrp_samples::kBodiless)
             .replace(std::string(msrp_samples::kBodiless).find("biloxi.example.com:12763"), 24,
                      "192.0.2.9:4000"),
         {200},
         {tmsrp_event_type_message}},
        {"no Message-ID",
         "MSRP abcd1234 SEND\r\n" + paths_to_bob + "-------abcd1234$\r\n",
         {400},
         {tmsrp_event_type_message}},
        {"unknown method",
         "MSRP abcd1234 FETCH\r\n" + paths_to_bob + "-------abcd1234$\r\n",
         {501},
         {tmsrp_event_type_message}},
        {"Failure-Report partial and success",
         "MSRP abcd1234 SEND\r\n" + paths_to_bob +
             "Message-ID: m1234567\r\nFailure-Report: partial\r\n"
             "Content-Type: text/plain\r\n\r\nhi\r\n-------abcd1234$\r\n",
         {},
         {tmsrp_event_type_message, tmsrp_event_type_bytes_received, tmsrp_event_type_data}},
        {"success report about ours",
         msrp_samples::kReport,
         {},
         {tmsrp_event_type_message, tmsrp_event_type_success_report}},
        {"failure report about ours",
         "MSRP dkei38ib REPORT\r\n" + paths_to_bob +
             "Message-ID: 12339sdqwer\r\nStatus: 000 413 Message too large\r\n"
             "-------dkei38ib$\r\n",
         {},
         {tmsrp_event_type_message, tmsrp_event_type_failure_report}},
        {"chunk beyond its total",
         "MSRP abcd1234 SEND\r\n" + paths_to_bob +
             "Message-ID: m1234567\r\nByte-Range: 4-*/5\r\nContent-Type: text/plain\r\n\r\n"
             "abc\r\n-------abcd1234$\r\n",
         {400},
         {tmsrp_event_type_message, tmsrp_event_type_aborted}},
        {"a response nobody waits for", msrp_samples::k200, {}, {tmsrp_event_type_message}},
        {"garbage then a send",
         "HELLO\r\n" + std::string(msrp_samples::kSend),
         {200},
         {tmsrp_event_type_error, tmsrp_event_type_message, tmsrp_event_type_bytes_received,
          tmsrp_event_type_data}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Ends the previous row's receiver before the logs are cleared, so nothing from that row
        // can land in the fresh ones.
        TearDown();
        recorder_.clear();
        replies_.clear();
        start(kBob);
        feed(c.input);
        EXPECT_EQ(responseCodes(), c.codes);
        EXPECT_EQ(eventTypes(), c.events);
    }
}

TEST_F(ReceiverTest, ReportsTheStatusOfPeerReports) {
    start(kBob);
    feed(msrp_samples::kReport);
    const auto reports = recorder_.of(tmsrp_event_type_success_report);
    ASSERT_EQ(reports.size(), 1u);
    // The flag describes the message reported on, which our side sent, and not the direction of
    // the REPORT itself.
    EXPECT_TRUE(reports[0].outgoing);
    EXPECT_EQ(reports[0].message_id, "12339sdqwer");
    EXPECT_EQ(reports[0].bytes, 94);
    EXPECT_EQ(reports[0].total, 94);
    EXPECT_EQ(reports[0].status, 200);
}

TEST_F(ReceiverTest, RefusesAMessageLargerThanAllowed) {
    ErrorLog log;
    start(kAlice, 10);
    // 14 bytes announced: the first chunk is refused with 413, and so is the next one of the same message.
    feed(std::string(msrp_samples::kChunk1) + msrp_samples::kChunk2);
    EXPECT_EQ(responseCodes(), (std::vector<int>{413, 413}));
    EXPECT_EQ(recorder_.count(tmsrp_event_type_data), 0u);
    // Two chunks are refused but the message is aborted once; the later refusal adds no second
    // event.
    EXPECT_EQ(recorder_.count(tmsrp_event_type_aborted), 1u);
    EXPECT_TRUE(log.contains("refused"));
}

TEST_F(ReceiverTest, MessagesInProgressShareTheLimit) {
    start(kBob, 100);
    // Builds one chunk ending in '+', which leaves the message unfinished, so its bytes go on
    // counting towards the limit. With '*' as total, the size must be judged from the range alone.
    auto chunk = [](const char* tid, const char* id, const char* range, const std::string& body) {
        return std::string("MSRP ") + tid + " SEND\r\nTo-Path: " + kBob +
               "\r\nFrom-Path: msrp://atlanta.example.com:7654/jshA7weztas;tcp\r\nMessage-ID: " + id +
               "\r\nByte-Range: " + range + "\r\nContent-Type: text/plain\r\n\r\n" + body + "\r\n-------" +
               tid + "+\r\n";
    };
    // Each message alone is within the limit; a first chunk far into the second would pass it together.
    feed(chunk("tid00001", "msg00001", "1-60/*", std::string(60, 'a')));
    // Only 10 bytes arrive, but they end at position 60. With the 60 already held that makes 120,
    // over the limit of 100.
    feed(chunk("tid00002", "msg00002", "51-60/*", std::string(10, 'b')));
    EXPECT_EQ(responseCodes(), (std::vector<int>{200, 413}));
    // 60 held plus 40 is exactly 100, which is still allowed. It also shows that the refused
    // message takes up no room.
    feed(chunk("tid00003", "msg00003", "1-40/*", std::string(40, 'c')));
    EXPECT_EQ(responseCodes(), (std::vector<int>{200, 413, 200}));
}

TEST_F(ReceiverTest, MalformedBytesGiveAnErrorCodeAndALogLine) {
    ErrorLog log;
    start(kBob);
    // The start line alone is enough for the error; no end-line has to arrive first.
    EXPECT_EQ(feed("MSRP x SEND\r\n"), TMSRP_ERR_MALFORMED);
    EXPECT_TRUE(log.contains("Malformed MSRP message"));
    EXPECT_EQ(recorder_.count(tmsrp_event_type_error), 1u);
    // The stream goes on.
    EXPECT_EQ(feed(msrp_samples::kSend), 0);
    EXPECT_EQ(recorder_.count(tmsrp_event_type_data), 1u);
}

TEST_F(ReceiverTest, NoEventsAfterStop) {
    start(kBob);
    ASSERT_EQ(tmsrp_receiver_stop(receiver_.get()), 0);
    // A stopped receiver rejects input with a negative result, and neither answers nor raises an
    // event for it.
    EXPECT_LT(feed(msrp_samples::kSend), 0);
    EXPECT_TRUE(recorder_.events().empty());
    EXPECT_TRUE(replies().empty());
}

// The session's callback: stops the receiver from inside its event and, with `release`, lets go of
// the reference it holds too.
struct StopFromEvent {
    tmsrp_receiver_t* receiver;
    bool release;
    int calls = 0;
    static int callback(tmsrp_event_t* e) {
        auto* self = const_cast<StopFromEvent*>(static_cast<const StopFromEvent*>(e->callback_data));
        ++self->calls;
        tmsrp_receiver_stop(self->receiver);
        // Comes after the stop because it gives up the reference and sets the field to null;
        // nothing here may use the receiver afterwards.
        if (self->release) TSK_OBJECT_SAFE_FREE(self->receiver);
        return 0;
    }
};

TEST_F(ReceiverTest, StopFromItsOwnEventIsSafe) {
    start(kAlice);
    StopFromEvent stopper{receiver_.get(), false};
    // This second start replaces the recorder that the fixture registered, so events now go to
    // stopper alone.
    ASSERT_EQ(tmsrp_receiver_start(receiver_.get(), &stopper, StopFromEvent::callback), 0);
    // Both chunks would normally raise several events. A single call shows that a stop inside the
    // first event suppresses the rest, even within the same input.
    feed(std::string(msrp_samples::kChunk1) + msrp_samples::kChunk2);
    EXPECT_EQ(stopper.calls, 1);
}

// The session lets its receiver go from inside an event (the last reference): the receiver lives on
// until the bytes it is reading are done with.
TEST_F(ReceiverTest, ReleasedFromItsOwnEvent) {
    start(kAlice);
    // Takes a reference of its own for the callback to release; without it, the reset below would
    // already destroy the receiver.
    StopFromEvent owner{(tmsrp_receiver_t*)tsk_object_ref(receiver_.get()), true};
    ASSERT_EQ(tmsrp_receiver_start(receiver_.get(), &owner, StopFromEvent::callback), 0);
    tmsrp_receiver_t* borrowed = receiver_.get();
    // With receiver_ empty, TearDown skips its stop and just closes the descriptors.
    receiver_.reset(nullptr); // the owner holds the only reference now
    // The callback drops the last reference during this call, so borrowed must not be used once it
    // returns. The result is still 0: being stopped midway is no error.
    EXPECT_EQ(tmsrp_receiver_recv(borrowed, msrp_samples::kChunk1, strlen(msrp_samples::kChunk1)), 0);
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.receiver, nullptr);
}

} // namespace
