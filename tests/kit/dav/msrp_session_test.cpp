// Two message sessions on loopback, negotiated through their session managers' offer and answer,
// exchanging a text message and a file over real TCP connections.
#include "kit/base/tsk_memory.h"
#include "kit/dav/msrp/tdav_session_msrp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "kit/dav/codecs/msrp/tdav_codec_msrp.h"
#include "kit/media/tmedia_session.h"
#include "kit/msrp/tmsrp_event.h"
#include "kit/rtp/trtp_manager.h"
#include "kit/sdp/tsdp_header_M.h"
#include "kit/sdp/tsdp_message.h"
#include "tests/support/inherited_descriptors.h"
#include "tests/support/test_home.h"

namespace {

using namespace std::chrono_literals;

// What one side's MSRP callback saw.
struct Events {
    // Guards the fields below. onEvent writes them while holding it, and a test that reads them
    // outside waitFor has to lock it first.
    std::mutex mutex;
    std::condition_variable changed;
    // Grows in step with dataTypes, so the same index in both vectors belongs to the same message.
    std::vector<std::string> data;      // contents of complete incoming messages
    std::vector<std::string> dataTypes; // their content types
    int connected = 0;
    // The figures from the latest progress event, overwritten rather than summed; the two progress
    // counters tell how many such events came.
    int64_t bytesSent = 0, bytesReceived = 0;
    int sentProgress = 0, receivedProgress = 0;
    bool aborted = false;

    // The predicate runs with the mutex held, so it must not lock it again. It is tested before
    // the first wait, so an event that came earlier is not missed. The result is the predicate's
    // last value: false means the timeout passed without it coming true.
    template <typename Pred> bool waitFor(Pred pred, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return pred(*this); });
    }
};

// Finds its Events through callback_data, the pointer given to tmedia_session_mgr_set_msrp_cb, so
// one function serves both sides and each side fills its own record.
int onEvent(const tmsrp_event_t* event) {
    auto* events = static_cast<Events*>(const_cast<void*>(event->callback_data));
    std::lock_guard lock(events->mutex);
    switch (event->type) {
    case tmsrp_event_type_connected:
        ++events->connected;
        break;
    case tmsrp_event_type_data:
        // Built from pointer and size, so zero bytes in a file survive. An event without a payload
        // still adds an empty string, which keeps the message count right.
        events->data.emplace_back(event->data ? std::string((const char*)event->data->data, event->data->size)
                                              : "");
        events->dataTypes.emplace_back(event->content_type ? event->content_type : "");
        break;
    case tmsrp_event_type_bytes_sent:
        events->bytesSent = event->bytes;
        ++events->sentProgress;
        break;
    case tmsrp_event_type_bytes_received:
        events->bytesReceived = event->bytes;
        ++events->receivedProgress;
        break;
    case tmsrp_event_type_aborted:
        events->aborted = true;
        break;
    default:
        break;
    }
    // Wakes waiters for ignored event types too; that costs only another look at the predicate.
    events->changed.notify_all();
    return 0;
}

std::string attribute(const tsdp_header_M_t* m, const char* field) {
    const tsdp_header_A_t* A = m ? tsdp_header_M_findA(m, field) : nullptr;
    return A ? (A->value ? A->value : "<none>") : "<absent>";
}

class MsrpSessions : public ::testing::Test {
protected:
    // The managers find sessions and codecs through the registered plugins, so both registrations
    // have to come before the first makeManager().
    void SetUp() override {
        tmedia_session_plugin_register(tdav_session_msrp_plugin_def_t);
        tmedia_codec_plugin_register(tdav_codec_msrp_plugin_def_t);
        dir_ = zavrel::test::makeTempDir("msrp");
    }
    void TearDown() override {
        // Also runs after a failed ASSERT, when one or both managers may not have been made yet.
        // The Events members are destroyed only after TearDown, so the callbacks' target still
        // exists while the managers stop.
        for (tmedia_session_mgr_t* mgr : {offerer_, answerer_}) {
            if (!mgr) continue;
            tmedia_session_mgr_stop(mgr);
            tsk_object_unref(mgr);
        }
    }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void; a failure is
    // recorded and the null pointer still reaches the caller.
    tmedia_session_mgr_t* makeManager(bool offerer) {
        tmedia_session_mgr_t* mgr = tmedia_session_mgr_create(tmedia_msrp, "127.0.0.1", tsk_false, offerer);
        EXPECT_NE(mgr, nullptr);
        return mgr;
    }

    // The result is borrowed: callers must not unref it, and it is valid only while the manager
    // lives. The cast relies on the generic session sitting at the very start of the MSRP session
    // struct.
    tdav_session_msrp_t* session(tmedia_session_mgr_t* mgr) {
        tmedia_session_t* s = tmedia_session_mgr_find_session(mgr, tmedia_msrp);
        tsk_object_unref(s); // the manager keeps it alive
        return reinterpret_cast<tdav_session_msrp_t*>(s);
    }

    // Offer, answer and start on both sides; the answerer connects (it answers "actpass" with "active").
    void negotiate() {
        offerer_ = makeManager(true);
        answerer_ = makeManager(false);
        const tsdp_message_t* offer = tmedia_session_mgr_get_lo(offerer_);
        ASSERT_NE(offer, nullptr);
        // Points into the offer and is not a reference of its own, so the fixture never releases
        // offerM_ or answerM_.
        offerM_ = tsdp_message_find_media(offer, "message");
        ASSERT_EQ(tmedia_session_mgr_set_ro(answerer_, offer, tmedia_ro_type_offer), 0);
        const tsdp_message_t* answer = tmedia_session_mgr_get_lo(answerer_);
        ASSERT_NE(answer, nullptr);
        answerM_ = tsdp_message_find_media(answer, "message");
        ASSERT_EQ(tmedia_session_mgr_set_ro(offerer_, answer, tmedia_ro_type_answer), 0);
        // Callbacks go in before either side starts; otherwise the connected event could fire with
        // nobody recording it, and the waits below would time out.
        ASSERT_EQ(tmedia_session_mgr_set_msrp_cb(offerer_, &offerEvents_, onEvent), 0);
        ASSERT_EQ(tmedia_session_mgr_set_msrp_cb(answerer_, &answerEvents_, onEvent), 0);
        ASSERT_EQ(tmedia_session_mgr_start(offerer_), 0);
        ASSERT_EQ(tmedia_session_mgr_start(answerer_), 0);
        ASSERT_TRUE(offerEvents_.waitFor([](Events& e) { return e.connected == 1; }));
        ASSERT_TRUE(answerEvents_.waitFor([](Events& e) { return e.connected == 1; }));
    }

    // Starts an offerer whose peer, a plain listener of the test, accepts the connection and never reads.
    void startWithStalledPeer(int* listener, int* peer) {
        *listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(*listener, 0);
        // The port stays zero, so the kernel picks a free one; getsockname reads it back for the
        // SDP below.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(*listener, (sockaddr*)&addr, sizeof addr), 0);
        socklen_t len = sizeof addr;
        ASSERT_EQ(::getsockname(*listener, (sockaddr*)&addr, &len), 0);
        ASSERT_EQ(::listen(*listener, 1), 0);
        const int port = ntohs(addr.sin_port);

        offerer_ = makeManager(true);
        const tsdp_message_t* offer = tmedia_session_mgr_get_lo(offerer_);
        ASSERT_NE(offer, nullptr);
        // A handwritten answer stands in for a second manager. Its setup:passive leaves the
        // connecting to the offerer, and its m= port and path both name the listener above.
        const std::string sdp = "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                "m=message " +
                                std::to_string(port) +
                                " TCP/MSRP *\r\n"
                                "a=path:msrp://127.0.0.1:" +
                                std::to_string(port) +
                                "/stall;tcp\r\n"
                                "a=setup:passive\r\na=accept-types:text/plain\r\n";
        tsdp_message_t* answer = tsdp_message_parse(sdp.data(), sdp.size());
        ASSERT_NE(answer, nullptr);
        ASSERT_EQ(tmedia_session_mgr_set_ro(offerer_, answer, tmedia_ro_type_answer), 0);
        tsk_object_unref(answer);
        ASSERT_EQ(tmedia_session_mgr_set_msrp_cb(offerer_, &offerEvents_, onEvent), 0);
        // The listen backlog completes the connection even if the offerer connects before accept4
        // is reached; accept4 then blocks until there is a connection to return.
        ASSERT_EQ(tmedia_session_mgr_start(offerer_), 0);
        *peer = ::accept4(*listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(*peer, 0);
    }

    // The fixed seed gives the same bytes on each run, and they cover all byte values, so the
    // transfer cannot rely on text. The temporary stream closes at the end of its statement, so
    // the file is complete when the path is returned.
    std::string writeFile(const std::string& name, size_t size) {
        std::string content(size, '\0');
        std::mt19937 random(7);
        for (char& c : content)
            c = char(random());
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(content.data(), content.size());
        return path;
    }

    std::string dir_;
    tmedia_session_mgr_t* offerer_ = nullptr;
    tmedia_session_mgr_t* answerer_ = nullptr;
    const tsdp_header_M_t* offerM_ = nullptr;
    const tsdp_header_M_t* answerM_ = nullptr;
    Events offerEvents_, answerEvents_;
};

TEST_F(MsrpSessions, OfferAndAnswerNegotiateTcpMsrpAndATextMessageArrives) {
    // Its ASSERTs only leave the helper, not this test, hence the separate null check before
    // offerM_ is dereferenced.
    negotiate();
    ASSERT_NE(offerM_, nullptr);
    EXPECT_STREQ(offerM_->proto, "TCP/MSRP");
    EXPECT_TRUE(tsdp_header_M_have_fmt(offerM_, "*"));
    EXPECT_NE(offerM_->port, 0u);
    EXPECT_EQ(attribute(offerM_, "setup"), "actpass");
    EXPECT_EQ(attribute(offerM_, "connection"), "new");
    EXPECT_EQ(attribute(offerM_, "sendrecv"), "<none>");
    EXPECT_EQ(attribute(offerM_, "path").rfind("msrp://127.0.0.1:" + std::to_string(offerM_->port) + "/", 0),
              0u);
    EXPECT_EQ(attribute(answerM_, "setup"), "active");

    const std::string text = "Hello from the offerer";
    ASSERT_EQ(tmedia_session_mgr_send_message(offerer_, text.data(), text.size(), nullptr), 0);
    ASSERT_TRUE(answerEvents_.waitFor([](Events& e) { return !e.data.empty(); }));
    std::lock_guard lock(answerEvents_.mutex);
    EXPECT_EQ(answerEvents_.data.front(), text);
    EXPECT_EQ(answerEvents_.dataTypes.front(), "text/plain");
}

// The peer re-offers from another address: our answer keeps its format on the m= line and reads back.
TEST_F(MsrpSessions, AnswerToAReofferThatMovesThePeerIsValidSdp) {
    negotiate();
    char* text = tsdp_message_tostring(tmedia_session_mgr_get_lo(offerer_));
    ASSERT_NE(text, nullptr);
    std::string reoffer = text;
    // The serialized text belongs to the caller, so it is freed once copied into a std::string.
    tsk_free((void**)&text);
    // The peer now listens elsewhere.
    const int moved = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(moved, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(moved, (sockaddr*)&addr, sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(moved, (sockaddr*)&addr, &len), 0);
    ASSERT_EQ(::listen(moved, 1), 0);
    const std::string port = std::to_string(ntohs(addr.sin_port));
    // "m=message " is ten characters long, so m + 10 is the first digit of the port and the next
    // space ends it.
    const size_t m = reoffer.find("m=message ");
    ASSERT_NE(m, std::string::npos);
    const size_t port_end = reoffer.find(' ', m + 10);
    reoffer.replace(m + 10, port_end - (m + 10), port);
    // Searched for only after the port was replaced: a port with a different number of digits
    // shifts everything behind it, so an earlier offset would be stale.
    const size_t path = reoffer.find("a=path:msrp://");
    ASSERT_NE(path, std::string::npos);
    reoffer.replace(path, reoffer.find("\r\n", path) - path,
                    "a=path:msrp://127.0.0.1:" + port + "/moved;tcp");
    // A new version of the description (o= line: username, session id, version).
    const size_t o = reoffer.find("o=");
    // The inner find stops at the space after the username, the outer one at the space after the
    // session id. In "o=a 5 7 IN" these are offsets 3 and 5, so version is 6, the substring is "7"
    // and 8 is written in its place.
    const size_t version = reoffer.find(' ', reoffer.find(' ', o) + 1) + 1;
    const size_t version_end = reoffer.find(' ', version);
    reoffer.replace(version, version_end - version,
                    std::to_string(std::stoull(reoffer.substr(version, version_end - version)) + 1));
    tsdp_message_t* sdp = tsdp_message_parse(reoffer.data(), reoffer.size());
    ASSERT_NE(sdp, nullptr) << reoffer;
    // The answerer is already connected here, so this offer changes a running session rather than
    // setting one up.
    ASSERT_EQ(tmedia_session_mgr_set_ro(answerer_, sdp, tmedia_ro_type_offer), 0);
    tsk_object_unref(sdp);
    const tsdp_message_t* answer = tmedia_session_mgr_get_lo(answerer_);
    ASSERT_NE(answer, nullptr);
    text = tsdp_message_tostring(answer);
    ASSERT_NE(text, nullptr);
    const std::string answer_text = text;
    tsk_free((void**)&text);
    EXPECT_NE(answer_text.find(" TCP/MSRP *\r\n"), std::string::npos) << answer_text;
    // Parsing our own output shows that a peer could read it; the count below then makes sure the
    // format appears exactly once.
    tsdp_message_t* back = tsdp_message_parse(answer_text.data(), answer_text.size());
    ASSERT_NE(back, nullptr) << answer_text;
    const tsdp_header_M_t* M = tsdp_message_find_media(back, "message");
    ASSERT_NE(M, nullptr);
    ASSERT_NE(M->FMTs, nullptr);
    EXPECT_EQ(tsk_list_count_all(M->FMTs), 1u);
    tsk_object_unref(back);
    ::close(moved);
}

TEST_F(MsrpSessions, AFiveMegabyteFileArrivesWholeWithProgressBothWays) {
    negotiate();
    const size_t size = 5 * 1024 * 1024;
    const std::string path = writeFile("five.bin", size);
    // Sends from the answerer to the offerer, the opposite way to the text message test. The
    // session is a C object with function pointers, so it has to be passed to its own send_file.
    tmedia_session_msrp_t* sender = &session(answerer_)->base;
    ASSERT_EQ(sender->send_file(sender, path.c_str(), nullptr), 0);
    ASSERT_TRUE(offerEvents_.waitFor([](Events& e) { return !e.data.empty(); }, 60s));

    std::ifstream in(path, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::lock_guard lock(offerEvents_.mutex);
    ASSERT_EQ(offerEvents_.data.front().size(), size);
    // A plain comparison inside EXPECT_TRUE keeps gtest from printing both five megabyte strings
    // on a mismatch.
    EXPECT_TRUE(offerEvents_.data.front() == expected);
    EXPECT_EQ(offerEvents_.dataTypes.front(), "application/octet-stream");
    // More than one progress event shows that the file was reported in parts and not just once at
    // the end.
    EXPECT_GT(offerEvents_.receivedProgress, 1);
    EXPECT_EQ(offerEvents_.bytesReceived, int64_t(size));
    // Holding both mutexes cannot deadlock with the callbacks, since onEvent locks only the one
    // belonging to its own side.
    std::lock_guard lockSent(answerEvents_.mutex);
    EXPECT_GT(answerEvents_.sentProgress, 1);
    EXPECT_EQ(answerEvents_.bytesSent, int64_t(size));
}

TEST_F(MsrpSessions, AnOfferedFileIsAdvertisedAndSentOnceConnected) {
    const std::string path = writeFile("photo.jpg", 300 * 1024);
    offerer_ = makeManager(true);
    // The path must be set before the local offer is built, because the file attributes checked
    // below are part of that offer. TMEDIA_PARAM_NULL ends the variadic list.
    ASSERT_EQ(tmedia_session_mgr_set(offerer_, TMEDIA_SESSION_SET_STR(tmedia_msrp, "file-path", path.c_str()),
                                     TMEDIA_PARAM_NULL),
              0);
    answerer_ = makeManager(false);
    const tsdp_message_t* offer = tmedia_session_mgr_get_lo(offerer_);
    ASSERT_NE(offer, nullptr);
    const tsdp_header_M_t* m = tsdp_message_find_media(offer, "message");
    EXPECT_EQ(attribute(m, "sendonly"), "<none>");
    // Only the file's base name is announced, not the local directory, and the type is the generic
    // one despite the .jpg ending.
    EXPECT_EQ(attribute(m, "file-selector"), "name:\"photo.jpg\" type:application/octet-stream");
    EXPECT_NE(attribute(m, "file-transfer-id"), "<absent>");

    ASSERT_EQ(tmedia_session_mgr_set_ro(answerer_, offer, tmedia_ro_type_offer), 0);
    const tsdp_message_t* answer = tmedia_session_mgr_get_lo(answerer_);
    EXPECT_EQ(attribute(tsdp_message_find_media(answer, "message"), "recvonly"), "<none>");
    ASSERT_EQ(tmedia_session_mgr_set_ro(offerer_, answer, tmedia_ro_type_answer), 0);
    ASSERT_EQ(tmedia_session_mgr_set_msrp_cb(offerer_, &offerEvents_, onEvent), 0);
    ASSERT_EQ(tmedia_session_mgr_set_msrp_cb(answerer_, &answerEvents_, onEvent), 0);
    ASSERT_EQ(tmedia_session_mgr_start(offerer_), 0);
    ASSERT_EQ(tmedia_session_mgr_start(answerer_), 0);

    // The test never calls send_file: starting both ends has to be enough for the file to go out.
    ASSERT_TRUE(answerEvents_.waitFor([](Events& e) { return !e.data.empty(); }));
    // Nothing more comes: stopping both ends flushes whatever was in flight.
    tmedia_session_mgr_stop(offerer_);
    tmedia_session_mgr_stop(answerer_);
    // Locked only after both stops, because a callback delivered while they wind down needs this
    // mutex.
    std::lock_guard lock(answerEvents_.mutex);
    EXPECT_EQ(answerEvents_.data.size(), 1u);
    EXPECT_EQ(answerEvents_.data.front().size(), 300u * 1024);
}

// A peer that accepts the connection and then never reads: the sender reads the file as it goes, so
// what it has taken from the file stays within the socket buffers, whatever the file's size.
TEST_F(MsrpSessions, APeerThatStopsReadingDoesNotMakeTheSenderBuffer) {
    int listener = -1, peer = -1;
    // An ASSERT that fails in the helper returns from the helper only; this wrapper ends the test
    // too, before it uses descriptors that were never opened.
    ASSERT_NO_FATAL_FAILURE(startWithStalledPeer(&listener, &peer));

    const int64_t size = 64 * 1024 * 1024;
    const std::string path = dir_ + "/big.bin";
    // The comma expression creates an empty file and then yields its path; resize_file extends it
    // to 64 MiB without the test writing any data.
    std::filesystem::resize_file((std::ofstream(path), path), size);
    tmedia_session_msrp_t* sender = &session(offerer_)->base;
    ASSERT_EQ(sender->send_file(sender, path.c_str(), nullptr), 0);

    // Wait until the progress stops moving (or the stalled stream is given up).
    int64_t last = -1;
    // Lasts at most 40 * 500 ms = 20 s. An abort ends a round early, and two rounds in a row with
    // the same byte count mean the sender has stalled. Starting last at -1 keeps the first round
    // from matching a count of 0.
    for (int round = 0; round < 40; ++round) {
        offerEvents_.waitFor([&](Events& e) { return e.aborted; }, 500ms);
        std::lock_guard lock(offerEvents_.mutex);
        if (offerEvents_.aborted || offerEvents_.bytesSent == last) break;
        last = offerEvents_.bytesSent;
    }
    {
        std::lock_guard lock(offerEvents_.mutex);
        EXPECT_GT(offerEvents_.bytesSent, 0);
        // The bound leaves ample room for the kernel buffers at both ends, yet is far below 64
        // MiB, so a sender that read the whole file into memory would exceed it.
        EXPECT_LT(offerEvents_.bytesSent, 24 * 1024 * 1024) << "more than the socket buffers left the file";
        EXPECT_TRUE(offerEvents_.data.empty());
    }
    tmedia_session_mgr_stop(offerer_);
    ::close(peer);
    ::close(listener);
}

// Descriptor number -> what it is, for this process.
std::map<int, std::string> openDescriptors() {
    // The iterator's own descriptor on the /proc directory is listed as well. An entry whose link
    // can no longer be read is skipped.
    std::map<int, std::string> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec) fds[std::stoi(entry.path().filename().string())] = target;
    }
    return fds;
}

// Child processes (peers, the URL opener) get none of the descriptors the kit opened: the sockets and
// the wake-up descriptor of transports, an RTP manager's RTP and RTCP sockets, an MSRP session's
// connection and the file it is sending.
TEST_F(MsrpSessions, ChildProcessesInheritNoDescriptorOfTheKit) {
    // Taken before the kit opens anything in this test, so that descriptors of the test runner can
    // be subtracted later.
    const std::map<int, std::string> before = openDescriptors();
    int listener = -1, peer = -1;
    ASSERT_NO_FATAL_FAILURE(startWithStalledPeer(&listener, &peer));
    const std::string path = dir_ + "/held.bin";
    std::filesystem::resize_file((std::ofstream(path), path), 16 * 1024 * 1024);
    tmedia_session_msrp_t* sender = &session(offerer_)->base;
    // The peer does not read, so the transfer is held up and the file is still open when the
    // descriptors are listed.
    ASSERT_EQ(sender->send_file(sender, path.c_str(), nullptr), 0);
    trtp_manager_t* rtp = trtp_manager_create(tsk_true, "127.0.0.1", tsk_false);
    trtp_manager_set_port_range(rtp, 20000, 60000);
    trtp_manager_set_rtp_remote(rtp, "127.0.0.1", 9);
    ASSERT_EQ(trtp_manager_start(rtp), 0);

    std::map<int, std::string> opened = openDescriptors();
    for (const auto& [fd, target] : before)
        opened.erase(fd);
    // These two belong to the test, not to the kit; left in, they would inflate the socket count.
    opened.erase(listener);
    opened.erase(peer);
    bool file_open = false;
    size_t sockets = 0;
    for (const auto& [fd, target] : opened) {
        // The /proc link shows the resolved path, so the file's path is made canonical before
        // comparing, in case the temporary directory is reached through a symlink.
        file_open |= std::filesystem::path(target) == std::filesystem::canonical(path);
        // Linux shows a socket as "socket:[inode]"; the prefix test yields 0 or 1, which is added
        // to the count.
        sockets += target.rfind("socket:", 0) == 0;
    }
    EXPECT_TRUE(file_open) << "the file being sent should be open";
    EXPECT_GE(sockets, 4u) << "MSRP connection and listener, RTP and RTCP";

    const std::map<int, std::string> inherited = zavrel::test::descriptorsOfAChild();
    // Without this check an empty listing would pass the loop below without having tested
    // anything.
    EXPECT_TRUE(inherited.count(1)) << "the child's listing went nowhere";
    for (const auto& [fd, target] : inherited) {
        // Number and target must both match to count as inherited. A child may use the same number
        // for something of its own, but a socket's inode number in the target identifies that very
        // socket.
        const auto ours = opened.find(fd);
        EXPECT_TRUE(ours == opened.end() || ours->second != target) << "inherited " << fd << " -> " << target;
    }
    trtp_manager_stop(rtp);
    tsk_object_unref(rtp);
    tmedia_session_mgr_stop(offerer_);
    ::close(peer);
    ::close(listener);
}

} // namespace

namespace {

tsdp_message_t* parseSdp(const std::string& mediaLines) {
    const std::string sdp = "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=message 2855 TCP/MSRP *\r\nc=IN IP4 127.0.0.9\r\n" +
                            mediaLines;
    return tsdp_message_parse(sdp.data(), sdp.size());
}

TEST(MsrpSessionRemoteDescription, SetupDirectionAndAcceptTypesFollowTheRemoteLine) {
    tmedia_session_plugin_register(tdav_session_msrp_plugin_def_t);
    // The lines are the peer's, the other fields what our side must end up with: sendonly there
    // becomes recvonly here, and active there makes us passive. In the first case message/CPIM is
    // chosen although text/plain comes first; in the second, without it, the first type listed is
    // taken. A null type means nothing was negotiated, which EXPECT_STREQ accepts as equal to
    // null.
    struct Case {
        const char* lines;
        tdav_msrp_setup_t setup;
        tdav_msrp_dir_t dir;
        const char* acceptType;
        const char* wrappedType;
    } cases[] = {
        {"a=setup:actpass\r\na=sendonly\r\na=accept-types:text/plain message/CPIM\r\n"
         "a=accept-wrapped-types:text/html image/png\r\n",
         msrp_setup_active, tdav_msrp_dir_recvonly, "message/CPIM", "text/html"},
        {"a=setup:active\r\na=recvonly\r\na=accept-types:text/html text/plain\r\n", msrp_setup_passive,
         tdav_msrp_dir_sendonly, "text/html", nullptr},
        {"a=setup:holdconn\r\na=sendrecv\r\n", msrp_setup_actpass, tdav_msrp_dir_sendrecv, nullptr, nullptr},
        {"a=setup\r\n", msrp_setup_passive, tdav_msrp_dir_none, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // A new session for each case, so nothing negotiated in one row can carry over into the
        // next. There is no manager here, so the plugin's functions are called directly.
        tmedia_session_t* session = tmedia_session_create(tmedia_msrp);
        ASSERT_NE(session, nullptr);
        auto* msrp = reinterpret_cast<tdav_session_msrp_t*>(session);
        tsdp_message_t* sdp = parseSdp(c.lines);
        ASSERT_NE(sdp, nullptr) << c.lines;
        ASSERT_EQ(session->plugin->set_remote_offer(session, tsdp_message_find_media(sdp, "message")), 0);
        EXPECT_EQ(msrp->setup, c.setup) << c.lines;
        EXPECT_EQ(msrp->dir, c.dir) << c.lines;
        EXPECT_STREQ(msrp->neg_accept_type, c.acceptType) << c.lines;
        EXPECT_STREQ(msrp->neg_accept_w_type, c.wrappedType) << c.lines;
        EXPECT_STREQ(msrp->remote_ip, "127.0.0.9");
        EXPECT_EQ(msrp->remote_port, 2855);
        tsk_object_unref(sdp);
        tsk_object_unref(session);
    }
}

TEST(MsrpSessionRemoteDescription, ReportFlagsAndPause) {
    tmedia_session_plugin_register(tdav_session_msrp_plugin_def_t);
    tmedia_session_t* session = tmedia_session_create(tmedia_msrp);
    ASSERT_NE(session, nullptr);
    auto* msrp = reinterpret_cast<tdav_session_msrp_t*>(session);
    // The case of "yes" does not matter, and any other value tried here, "partial" included, turns
    // the flag off. The expected result flips at each step, so a set that changed nothing would be
    // noticed.
    const std::pair<const char*, tsk_bool_t> values[] = {
        {"yes", tsk_true}, {"no", tsk_false}, {"YES", tsk_true}, {"partial", tsk_false}};
    for (const auto& [value, expected] : values) {
        tmedia_param_t* param = tmedia_param_create(tmedia_pat_set, tmedia_msrp, tmedia_ppt_session,
                                                    tmedia_pvt_pchar, "Failure-Report", (void*)value);
        ASSERT_EQ(session->plugin->set(session, param), 0);
        EXPECT_EQ(msrp->config->Failure_Report, expected) << value;
        tsk_object_unref(param);
    }
    // An MSRP session refuses to pause, and callers see that as -1.
    EXPECT_EQ(session->plugin->pause(session), -1);
    tsk_object_unref(session);
}

} // namespace
