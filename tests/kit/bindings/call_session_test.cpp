// Calls between two SipStacks on loopback (each the other's outbound proxy) driven through CallSession:
// synthetic camera frames pushed into each side's proxy video producer come out of the other side's
// proxy video consumer; audio flows between the WAV devices; hold, resume, DTMF, the media transport
// re-INVITE and the per-call transport choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "kit/base/tsk_memory.h"
#include "kit/bindings/CallSession.h"
#include "kit/bindings/MediaSessionMgr.h"
#include "kit/bindings/ProxyConsumer.h"
#include "kit/bindings/ProxyProducer.h"
#include "kit/bindings/SipCallback.h"
#include "kit/bindings/SipEvent.h"
#include "kit/dav/audio/tdav_session_audio.h"
#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "kit/media/tmedia_session.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/bindings/bindings_test_util.h"
#include "tests/support/peer_process.h"
#include "tests/support/wait_for.h"

namespace {

using bindings_test::pluginRecorder;
using zavrel_test::waitFor;

// ---- video ends of the test -------------------------------------------------------------------------------

// A camera that pushes one pattern picture (I420, the codec's size) 25 times a second while started.
class PatternCamera : public ProxyVideoProducerCallback {
public:
    // Keeps a plain pointer to the producer, which must stay valid for as long as the thread
    // pushes.
    explicit PatternCamera(ProxyVideoProducer* producer) : mProducer(producer) {
        producer->setCallback(this);
    }
    ~PatternCamera() override { stopPushing(); }

    // The size is stored under the lock because the pushing thread reads it. The producer is told
    // the same size and chroma that run() draws, so the pushed buffers match what it was promised.
    int OnPrepare(int width, int height, int) override {
        std::lock_guard<std::mutex> lock(mLock);
        mWidth = width, mHeight = height;
        mProducer->setChroma(tmedia_chroma_yuv420p);
        mProducer->setActualCameraOutputSize((unsigned)width, (unsigned)height);
        return 0;
    }
    int OnStart() override {
        std::lock_guard<std::mutex> lock(mLock);
        // A joinable thread means the camera already runs. Assigning a new thread over it would
        // terminate the process, so a repeated start does nothing.
        if (mThread.joinable()) return 0;
        mRunning = true;
        mThread = std::thread([this] { run(); });
        return 0;
    }
    // Pausing leaves the thread running, so pictures go on being pushed until OnStop.
    int OnPause() override { return 0; }
    int OnStop() override {
        stopPushing();
        return 0;
    }
    // From now on the camera shows frame `index` of the test pattern.
    void show(int index) {
        // The thread is not woken; it picks the new index up on its next round, at most about 40
        // ms later. A negative index, the initial state, pushes nothing.
        std::lock_guard<std::mutex> lock(mLock);
        mIndex = index;
    }
    int pushed() const { return mPushed; }

private:
    // Holds the lock except while pushing and while waiting, so the size, the index and the
    // running flag are read consistently for each picture.
    void run() {
        std::vector<uint8_t> frame;
        std::unique_lock<std::mutex> lock(mLock);
        while (mRunning) {
            // Both show() and OnPrepare must have happened before there is a picture to draw;
            // until then the loop only waits.
            if (mIndex >= 0 && mWidth > 0 && mHeight > 0) {
                // I420 takes one byte per luma sample plus two quarter-size chroma planes: 176 x
                // 144 gives 25344 + 12672 = 38016 bytes.
                frame.resize((size_t)mWidth * mHeight * 3 / 2);
                tdav_producer_video_pattern_draw((uint64_t)mIndex, (unsigned)mWidth, (unsigned)mHeight,
                                                 frame.data());
                // The push leaves this class, so it runs unlocked: show() and stopPushing() need
                // not wait for it, and a callback that takes the lock cannot deadlock. The frame
                // buffer is local to this thread and needs no lock.
                lock.unlock();
                if (mProducer->push(frame.data(), (unsigned)frame.size()) >= 0) ++mPushed;
                lock.lock();
            }
            // Waiting 40 ms between pictures gives about 25 a second. The wait releases the lock,
            // and the predicate ends it at once when the camera is stopped.
            mWake.wait_for(lock, std::chrono::milliseconds(40), [this] { return !mRunning; });
        }
    }
    // Moves the thread out under the lock but joins it outside: run() must take the lock again to
    // see that mRunning is false, so joining under it would deadlock. A second call, such as the
    // destructor after OnStop, finds an empty thread and has nothing to join.
    void stopPushing() {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(mLock);
            mRunning = false;
            thread = std::move(mThread);
        }
        mWake.notify_all();
        if (thread.joinable()) thread.join();
    }

    ProxyVideoProducer* mProducer;
    std::mutex mLock; // the fields below
    std::condition_variable mWake;
    std::thread mThread;
    bool mRunning = false;
    int mIndex = -1, mWidth = 0, mHeight = 0;
    std::atomic<int> mPushed{0};
};

// A view that keeps the last picture it was given.
class FrameRecorder : public ProxyVideoConsumerCallback {
public:
    explicit FrameRecorder(ProxyVideoConsumer* consumer) { consumer->setCallback(this); }
    int OnPrepare(int, int, int) override { return 0; }
    int consume(const ProxyVideoFrame* frame) override {
        std::lock_guard<std::mutex> lock(mLock);
        // The bytes are copied, so the comparison can run later without relying on the frame's
        // buffer.
        mLast.assign((const uint8_t*)frame->getBufferPtr(),
                     (const uint8_t*)frame->getBufferPtr() + frame->getSize());
        mWidth = frame->getFrameWidth(), mHeight = frame->getFrameHeight();
        ++mFrames;
        return 0;
    }
    int OnBufferCopied(unsigned, unsigned) override { return 0; }
    int OnStart() override { return 0; }
    int OnPause() override { return 0; }
    int OnStop() override { return 0; }

    int frames() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mFrames;
    }
    // Peak signal-to-noise ratio (dB) of the last picture's luma against frame `index` of the pattern.
    double psnrAgainst(int index) const {
        std::lock_guard<std::mutex> lock(mLock);
        // With no picture yet, or one too short for its luma plane, the answer is 0 dB. That fails
        // a lower bound such as 30, so tests can poll from the start of the call.
        if (!mWidth || !mHeight || mLast.size() < (size_t)mWidth * mHeight) return 0;
        // The pattern writes a whole I420 picture, so room for chroma is needed although only the
        // leading width x height luma bytes are compared.
        std::vector<uint8_t> expected((size_t)mWidth * mHeight * 3 / 2);
        tdav_producer_video_pattern_draw((uint64_t)index, mWidth, mHeight, expected.data());
        double sum = 0;
        for (size_t i = 0; i < (size_t)mWidth * mHeight; ++i) {
            const double d = (double)mLast[i] - expected[i];
            sum += d * d;
        }
        const double mse = sum / ((double)mWidth * mHeight);
        // Identical pictures would divide by zero, so they count as 99 dB. Otherwise a mean
        // squared error of 65.025 gives 65025 / 65.025 = 1000, which is 30 dB.
        return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    }

private:
    mutable std::mutex mLock;
    std::vector<uint8_t> mLast;
    unsigned mWidth = 0, mHeight = 0;
    int mFrames = 0;
};

// The application side of the plugin manager: a camera for every proxy producer, a view for every consumer.
class VideoEnds {
public:
    VideoEnds() {
        // The hooks capture this object, so the destructor has to remove them. The recorder holds
        // one pair at a time: a second VideoEnds would replace the hooks of the first.
        pluginRecorder().setHooks([this](uint64_t id, twrap_proxy_plugin_type_t type) { created(id, type); },
                                  [this](uint64_t id, twrap_proxy_plugin_type_t) { destroyed(id); });
    }
    ~VideoEnds() { pluginRecorder().setHooks(nullptr, nullptr); }
    // Gives nullptr for a null plugin or an id without a camera. The map keeps ownership, so the
    // pointer is good only until destroyed() runs for that id.
    PatternCamera* camera(const ProxyPlugin* plugin) {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = plugin ? mCameras.find(plugin->getId()) : mCameras.end();
        return it == mCameras.end() ? nullptr : it->second.get();
    }
    FrameRecorder* view(const ProxyPlugin* plugin) {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = plugin ? mViews.find(plugin->getId()) : mViews.end();
        return it == mViews.end() ? nullptr : it->second.get();
    }

private:
    void created(uint64_t id, twrap_proxy_plugin_type_t type) {
        ProxyPluginMgr* manager = ProxyPluginMgr::getInstance();
        std::lock_guard<std::mutex> lock(mLock);
        // The setup registers proxies for video only, so a type other than the video producer is
        // taken to be a video consumer.
        if (type == twrap_proxy_plugin_video_producer)
            mCameras[id] = std::make_unique<PatternCamera>(manager->findVideoProducer(id));
        else
            mViews[id] = std::make_unique<FrameRecorder>(manager->findVideoConsumer(id));
    }
    // The locals are declared before the lock guard and so are destroyed after it. The camera's
    // destructor, which joins the pushing thread, therefore runs with mLock already released, and
    // lookups of other plugins are not held up by it.
    void destroyed(uint64_t id) {
        std::unique_ptr<PatternCamera> camera;
        std::unique_ptr<FrameRecorder> view;
        std::lock_guard<std::mutex> lock(mLock);
        if (auto it = mCameras.find(id); it != mCameras.end()) {
            camera = std::move(it->second);
            mCameras.erase(it);
        }
        if (auto it = mViews.find(id); it != mViews.end()) {
            view = std::move(it->second);
            mViews.erase(it);
        }
    }
    std::mutex mLock;
    std::map<uint64_t, std::unique_ptr<PatternCamera>> mCameras;
    std::map<uint64_t, std::unique_ptr<FrameRecorder>> mViews;
};

// ---- SIP ends of the test ---------------------------------------------------------------------------------

struct Heard {
    bool dialog = false; // else an invite event
    int type = 0;
    short code = 0;
    std::string message; // the SIP message as text, "" without one
    // Serves for comparing addresses; the record does not own the session.
    const InviteSession* session = nullptr;
};

// One user agent: its SipStack, what it heard, and the call the network offered it.
class Agent : public SipCallback {
public:
    // Builds the stack and points its proxy at the peer's port, so requests reach the other agent
    // without a server between them. The chain stops at the first setting that is refused, and the
    // stack is then not started.
    bool start(const char* user, int port, int peerPort) {
        const std::string impu = std::string("sip:") + user + "@127.0.0.1";
        stack = std::make_unique<SipStack>(this, "sip:127.0.0.1", user, impu.c_str());
        return stack->isValid() && stack->setLocalIP("127.0.0.1") &&
               stack->setLocalPort((unsigned short)port) &&
               stack->setProxyCSCF("127.0.0.1", (unsigned short)peerPort, "udp", "ipv4") && stack->start();
    }
    void stop() {
        // Stops the stack but keeps the object, because the fixture releases its outgoing
        // CallSession, built on this stack, only afterwards.
        if (stack) stack->stop();
        std::lock_guard<std::mutex> lock(mLock);
        incoming.reset();
    }

    // Stores the offered call before recording the event. A test that has waited for
    // tsip_i_newcall can therefore rely on call() returning that call.
    int OnInviteEvent(const InviteEvent* e) override {
        Heard h{false, e->getType(), e->getCode(), text(e), e->getSession()};
        if (e->getType() == tsip_i_newcall) {
            std::unique_ptr<CallSession> first(e->takeCallSessionOwnership());
            // Ownership is to be handed over once: the flag becomes true only if the first take
            // gave a call and the second gave nothing.
            std::unique_ptr<CallSession> second(e->takeCallSessionOwnership());
            std::lock_guard<std::mutex> lock(mLock);
            secondTakeGaveNull = first && !second;
            offeredMedia = e->getMediaType();
            // A later offer replaces the earlier call and destroys it, so pointers obtained from
            // call() end with the next offer.
            incoming = std::move(first);
        }
        record(std::move(h));
        return 0;
    }
    int OnDialogEvent(const DialogEvent* e) override {
        // Dialog events are matched by their code alone, so the type is left at 0.
        record(Heard{true, 0, e->getCode(), text(e), nullptr});
        return 0;
    }

    // The n-th event heard (from 1) that matches, waiting up to 10 s for it; code -1 when none came.
    Heard waitFor(const std::function<bool(const Heard&)>& match, size_t n = 1) {
        std::unique_lock<std::mutex> lock(mLock);
        Heard found{false, 0, -1, "", nullptr};
        // The predicate is tried before the first sleep and scans the whole history again at each
        // wake, so an event heard before this call counts too. With n = 2 the first match is
        // passed over and the second is returned. The matcher runs under mLock and must not call
        // this agent's locking methods.
        mHeardOne.wait_for(lock, std::chrono::seconds(10), [&] {
            size_t seen = 0;
            for (const Heard& h : mHeard)
                if (match(h) && ++seen == n) return found = h, true;
            return false;
        });
        return found;
    }
    Heard waitInvite(int type) {
        return waitFor([type](const Heard& h) { return !h.dialog && h.type == type; });
    }
    bool waitDialog(short code) {
        // After a timeout the code is -1, which differs from the awaited code and so gives false.
        return waitFor([code](const Heard& h) { return h.dialog && h.code == code; }).code == code;
    }
    // Counts what has been heard so far. Taken before an action, the count plus one is the n with
    // which waitFor finds the event that action causes.
    size_t count(const std::function<bool(const Heard&)>& match) {
        std::lock_guard<std::mutex> lock(mLock);
        size_t n = 0;
        for (const Heard& h : mHeard)
            n += match(h);
        return n;
    }
    // The lock covers only the reading of the pointer; the call stays valid until the next offer
    // or stop().
    CallSession* call() {
        std::lock_guard<std::mutex> lock(mLock);
        return incoming.get();
    }

    std::unique_ptr<SipStack> stack;
    std::unique_ptr<CallSession> incoming; // the call the network offered, taken
    bool secondTakeGaveNull = false;
    twrap_media_type_t offeredMedia = twrap_media_none;

private:
    static std::string text(const SipEvent* e) {
        const tsip_message_t* m = e->getSipMessage() ? e->getSipMessage()->getWrappedSipMessage() : nullptr;
        // The text is allocated for the caller, so it is copied into the string before being
        // freed. An event without a message gives an empty string.
        char* s = m ? tsip_message_tostring(m) : nullptr;
        std::string out = s ? s : "";
        tsk_free((void**)&s);
        return out;
    }
    void record(Heard h) {
        std::lock_guard<std::mutex> lock(mLock);
        // The event is appended under the lock before the notification, so a waiter that wakes
        // finds it in the history.
        mHeard.push_back(std::move(h));
        mHeardOne.notify_all();
    }
    std::mutex mLock; // guards incoming, the flags and mHeard
    std::condition_variable mHeardOne;
    std::vector<Heard> mHeard;
};

// The transport of each m= line of an SDP text, by media ("audio" -> "RTP/AVP").
std::map<std::string, std::string> mediaTransports(const std::string& message) {
    std::map<std::string, std::string> out;
    // Searching with the leading newline matches m= only at the start of a line, not inside
    // another one.
    for (size_t at = message.find("\nm="); at != std::string::npos; at = message.find("\nm=", at + 1)) {
        // Skips the newline and "m=", then takes the text up to the next newline. On a last line
        // without one the length becomes huge and substr cuts it at the end of the text.
        const std::string line = message.substr(at + 3, message.find('\n', at + 1) - at - 3);
        char media[16] = {}, proto[32] = {};
        // The port is read but not stored, so two conversions mean success: "audio 5004 RTP/AVP 0"
        // gives audio and RTP/AVP. The widths 15 and 31 leave room for the terminator in the
        // buffers of 16 and 32. A second line for the same media overwrites the first.
        if (sscanf(line.c_str(), "%15s %*d %31s", media, proto) == 2) out[media] = proto;
    }
    return out;
}

// Collects telephone events that arrive on the audio session's side while the test thread polls
// get(), hence the lock.
struct DtmfHeard {
    std::mutex lock;
    std::vector<int> digits; // ends of telephone events, in order
    static void callback(const void* data, uint8_t event, tsk_bool_t isEnd, uint16_t, uint32_t) {
        auto* self = (DtmfHeard*)const_cast<void*>(data);
        std::lock_guard<std::mutex> guard(self->lock);
        // The end of a telephone event is normally sent several times, so an end equal to the last
        // digit recorded is dropped. Pressing the same key twice in a row would therefore show as
        // one digit, which is why the test sends two different ones.
        if (isEnd && (self->digits.empty() || self->digits.back() != event)) self->digits.push_back(event);
    }
    std::vector<int> get() {
        std::lock_guard<std::mutex> guard(lock);
        return digits;
    }
};

class CallThroughBindings : public ::testing::Test {
protected:
    void SetUp() override {
        bindings_test::setUpMediaFramework();
        // Small pictures for a quick test; decoded pictures as planar YUV to compare with the source.
        ASSERT_TRUE(MediaSessionMgr::defaultsSetPrefVideoSize(tmedia_pref_video_size_qcif));
        // This default is process-wide and TearDown sets it to RGB32 again. psnrAgainst needs
        // planar pictures, where the luma plane comes first.
        ProxyVideoConsumer::setDefaultChroma(tmedia_chroma_yuv420p);
        const int pa = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
        int pb = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
        // The two ports are picked before either stack binds one, so the second is drawn again
        // until it differs from the first.
        while (pb == pa)
            pb = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
        ASSERT_TRUE(alice.start("alice", pa, pb));
        ASSERT_TRUE(bob.start("bob", pb, pa));
    }
    void TearDown() override {
        // Both stacks stop before the outgoing session is released. The plugins may go away on
        // other threads, so the live map is polled until it is empty rather than read once.
        alice.stop();
        bob.stop();
        outgoing.reset();
        EXPECT_TRUE(waitFor([] { return pluginRecorder().live().empty(); }))
            << "a proxy plugin outlived the call";
        ProxyVideoConsumer::setDefaultChroma(tmedia_chroma_rgb32);
    }

    // alice calls bob with `place`, bob accepts; true when both sides are connected.
    bool connect(const std::function<bool(CallSession&)>& place) {
        outgoing = std::make_unique<CallSession>(alice.stack.get());
        // The wait must come before bob.call(), which is null until the offer has arrived. A
        // refused call or a timeout returns false before anything is accepted.
        if (!place(*outgoing) || bob.waitInvite(tsip_i_newcall).code == -1 || !bob.call()) return false;
        // waitDialog looks through the whole history, so this proves a connection only for the
        // first call of a test; a second one would match the events of the first.
        return bob.call()->accept() && alice.waitDialog(901) && bob.waitDialog(901);
    }
    void hangUp() {
        // The assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(outgoing->hangup());
        EXPECT_TRUE(alice.waitDialog(903));
        EXPECT_TRUE(bob.waitDialog(903));
    }

    // Members are destroyed in reverse order: the video hooks and cameras first, then the outgoing
    // call, and the stacks last, so the call goes before the stack it was created on.
    Agent alice, bob;
    std::unique_ptr<CallSession> outgoing;
    VideoEnds video;
};

TEST_F(CallThroughBindings, VideoAndAudioFlowBothWaysThroughTheProxiesAndTheCallIsSteered) {
    ASSERT_TRUE(connect([](CallSession& s) { return s.callAudioVideo("sip:bob@127.0.0.1"); }));
    EXPECT_TRUE(bob.secondTakeGaveNull);
    EXPECT_EQ(twrap_media_audiovideo, bob.offeredMedia);
    // Events of a call carry its session.
    EXPECT_EQ(outgoing.get(), alice.waitInvite(tsip_ao_request).session);

    MediaSessionMgr* aliceMedia = outgoing->getMediaMgr();
    MediaSessionMgr* bobMedia = bob.call()->getMediaMgr();
    ASSERT_TRUE(aliceMedia);
    ASSERT_TRUE(bobMedia);
    // Asking again must give the same manager, since the pointers taken above are used for the
    // rest of the call.
    EXPECT_EQ(aliceMedia, outgoing->getMediaMgr());

    // Each side's video session stands on a proxy producer and a proxy consumer; audio on the WAV device.
    ProxyPlugin* aliceCamera = aliceMedia->findProxyPlugin(twrap_media_video, false);
    // The last argument chooses the end: true gives the consumer, false the producer, as the type
    // checks below confirm.
    ProxyPlugin* aliceView = aliceMedia->findProxyPlugin(twrap_media_video, true);
    ProxyPlugin* bobCamera = bobMedia->findProxyPlugin(twrap_media_video, false);
    ProxyPlugin* bobView = bobMedia->findProxyPlugin(twrap_media_video, true);
    ASSERT_TRUE(aliceCamera && aliceView && bobCamera && bobView);
    EXPECT_EQ(twrap_proxy_plugin_video_producer, aliceCamera->getType());
    EXPECT_EQ(twrap_proxy_plugin_video_consumer, aliceView->getType());
    // The two ends of one video session report the same session id, and it must not be zero.
    EXPECT_EQ(aliceCamera->getMediaSessionId(), aliceView->getMediaSessionId());
    EXPECT_NE(0u, aliceCamera->getMediaSessionId());
    EXPECT_EQ(nullptr, aliceMedia->findProxyPlugin(twrap_media_audio, true));
    {
        kitbase_test::LogCapture log;
        EXPECT_EQ(nullptr, aliceMedia->findProxyPlugin(twrap_media_audiovideo, true));
        EXPECT_EQ(nullptr, aliceMedia->findProxyPlugin(twrap_media_msrp, false));
        // The call's media threads may log meanwhile: only the two refusals are counted.
        const auto errors = log.lines(TSK_DEBUG_LEVEL_ERROR);
        EXPECT_EQ(2, std::count_if(errors.begin(), errors.end(), [](const std::string& line) {
                      return line.find("Invalid media type") != std::string::npos;
                  }));
    }

    // Alice's camera shows pattern frame 7, Bob's frame 40; each view gets the other's picture.
    ASSERT_TRUE(video.camera(aliceCamera) && video.camera(bobCamera));
    // Until this point the cameras have pushed nothing, so the first pictures the views get
    // already show the chosen frames.
    video.camera(aliceCamera)->show(7);
    video.camera(bobCamera)->show(40);
    FrameRecorder* atBob = video.view(bobView);
    FrameRecorder* atAlice = video.view(aliceView);
    ASSERT_TRUE(atBob && atAlice);
    // The codec is lossy, so the picture is judged by a threshold. More than 30 dB means a mean
    // squared error below about 65, and polling gives the decoder time to reach it.
    EXPECT_TRUE(waitFor([&] { return atBob->frames() >= 10 && atBob->psnrAgainst(7) > 30; }))
        << atBob->frames() << " frames, " << atBob->psnrAgainst(7) << " dB";
    EXPECT_TRUE(waitFor([&] { return atAlice->frames() >= 10 && atAlice->psnrAgainst(40) > 30; }))
        << atAlice->frames() << " frames, " << atAlice->psnrAgainst(40) << " dB";
    // Below 20 dB means a mean squared error above about 650. This shows that the two pattern
    // frames are far enough apart for the 30 dB checks to tell them from each other.
    EXPECT_LT(atBob->psnrAgainst(40), 20); // not just any picture

    // Audio packets arrive on both sides; a key no session knows reads 0.
    EXPECT_TRUE(
        waitFor([&] { return aliceMedia->sessionGetInt32(twrap_media_audio, "last_receive_seq") != 0; }));
    EXPECT_TRUE(
        waitFor([&] { return bobMedia->sessionGetInt32(twrap_media_audio, "last_receive_seq") != 0; }));
    EXPECT_EQ(0, aliceMedia->sessionGetInt32(twrap_media_audio, "no such key"));
    // Muting is undone at once, so the audio session goes on as before.
    EXPECT_TRUE(aliceMedia->producerSetInt32(twrap_media_audio, "mute", 1));
    EXPECT_TRUE(aliceMedia->producerSetInt32(twrap_media_audio, "mute", 0));
    EXPECT_TRUE(aliceMedia->producerSetInt32(twrap_media_video, "bps", 256));

    // Telephone events reach the other side's audio session.
    DtmfHeard dtmf;
    // The lookup returns a reference that this test owns, so it is released with tsk_object_unref
    // once the callback has been removed.
    tmedia_session_t* bobAudio = tmedia_session_mgr_find_session(bobMedia->getWrappedMgr(), tmedia_audio);
    ASSERT_TRUE(bobAudio);
    tdav_session_audio_set_dtmf_in_callback((tdav_session_audio_t*)bobAudio, &DtmfHeard::callback, &dtmf);
    ASSERT_TRUE(outgoing->sendDTMF(1));
    // The first digit must have arrived before the second is sent, so the order in the list is
    // certain.
    EXPECT_TRUE(waitFor([&] { return dtmf.get().size() == 1; }));
    ASSERT_TRUE(outgoing->sendDTMF(11));
    EXPECT_TRUE(waitFor([&] { return dtmf.get() == std::vector<int>{1, 11}; }));
    // Removed before dtmf goes out of scope, because the session holds its address and calls it
    // when telephone events arrive.
    tdav_session_audio_set_dtmf_in_callback((tdav_session_audio_t*)bobAudio, nullptr, nullptr);
    tsk_object_unref(TSK_OBJECT(bobAudio));

    // Hold and resume.
    ASSERT_TRUE(outgoing->hold());
    // Each change is awaited on both sides before the next begins, so the re-INVITEs do not
    // overlap.
    EXPECT_NE(-1, alice.waitInvite(tsip_m_local_hold_ok).code);
    EXPECT_NE(-1, bob.waitInvite(tsip_m_remote_hold).code);
    ASSERT_TRUE(outgoing->resume());
    EXPECT_NE(-1, alice.waitInvite(tsip_m_local_resume_ok).code);
    EXPECT_NE(-1, bob.waitInvite(tsip_m_remote_resume).code);

    // Both media stay on UDP: the re-INVITE still goes, saying so.
    const auto updating = [](const Heard& h) { return !h.dialog && h.type == tsip_m_updating; };
    // Hold and resume may already have left updating events in bob's history. If two were counted,
    // the wait below asks for the third, which belongs to this change.
    const size_t updates = bob.count(updating);
    ASSERT_TRUE(outgoing->setMediaProtocol(false, false));
    const Heard update = bob.waitFor(updating, updates + 1);
    ASSERT_NE(-1, update.code);
    EXPECT_EQ((std::map<std::string, std::string>{{"audio", "RTP/AVP"}, {"video", "RTP/AVP"}}),
              mediaTransports(update.message));
    EXPECT_EQ(0, aliceMedia->sessionGetInt32(twrap_media_video, "tcp"));
    // Video still flows after the re-INVITEs.
    const int before = atBob->frames();
    // Comparing with a count taken just now means that pictures from before the re-INVITEs cannot
    // satisfy the check.
    EXPECT_TRUE(waitFor([&] { return atBob->frames() > before + 5; }));

    hangUp();
}

TEST_F(CallThroughBindings, MediaProtocolReInviteMovesBothMediaToTheProxyTransport) {
    ASSERT_TRUE(connect([](CallSession& s) { return s.callAudio("sip:bob@127.0.0.1"); }));
    EXPECT_EQ(twrap_media_audio, bob.offeredMedia);
    // Both media are asked to change, but the call has only audio, so the offer below is expected
    // to hold a single m= line.
    ASSERT_TRUE(outgoing->setMediaProtocol(true, true));
    const Heard update = bob.waitInvite(tsip_m_updating);
    ASSERT_NE(-1, update.code);
    EXPECT_EQ((std::map<std::string, std::string>{{"audio", "tcp/proxy"}}), mediaTransports(update.message));
    EXPECT_EQ(1, outgoing->getMediaMgr()->sessionGetInt32(twrap_media_audio, "tcp"));
    // The session keeps both choices, including the one for video, which this call does not carry.
    EXPECT_TRUE(outgoing->getVideoTcp() && outgoing->getAudioTcp());
    hangUp();
}

// The TCP choice belongs to the call: neither the process-wide default nor an earlier call decides it.
TEST_F(CallThroughBindings, EachCallCarriesItsOwnMediaTransport) {
    // The defaults are set opposite to what the second row expects: if a call took its transport
    // from them, its offer would show tcp/proxy instead of RTP/AVP.
    ASSERT_TRUE(MediaSessionMgr::defaultsSetVideoUseTcp(true));
    ASSERT_TRUE(MediaSessionMgr::defaultsSetAudioUseTcp(true));
    struct Row {
        bool videoTcp, audioTcp, set;
        std::map<std::string, std::string> offered;
    } rows[] = {
        {true, false, true, {{"audio", "RTP/AVP"}, {"video", "tcp/proxy"}}},
        {false, false, false, {{"audio", "RTP/AVP"}, {"video", "RTP/AVP"}}},
    };
    const auto newCall = [](const Heard& h) { return !h.dialog && h.type == tsip_i_newcall; };
    const auto busy = [](const Heard& h) { return !h.dialog && h.type == tsip_ao_request && h.code == 486; };
    const auto ended = [](const Heard& h) { return h.dialog && h.code == 903; };
    // The histories are not cleared between rows, so n tells the calls apart: in the second round
    // each wait asks for the second match and cannot be satisfied by the first call.
    size_t n = 0;
    for (const Row& row : rows) {
        // Created anew in each round and destroyed at its end, so a choice made with setMediaTcp
        // can reach the next row only if it leaks out of the call.
        CallSession call(alice.stack.get());
        if (row.set) call.setMediaTcp(row.videoTcp, row.audioTcp);
        ASSERT_TRUE(call.callAudioVideo("sip:bob@127.0.0.1"));
        ++n;
        const Heard offer = bob.waitFor(newCall, n);
        ASSERT_NE(-1, offer.code) << n;
        EXPECT_EQ(row.offered, mediaTransports(offer.message)) << n;
        // Refused with the response line of the configuration.
        ActionConfig config;
        // The offer awaited above was stored before it was recorded, so this is the call of the
        // current row and not the one before.
        ASSERT_TRUE(bob.call());
        ASSERT_TRUE(bob.call()->reject(config.setResponseLine(486, "Busy Here")));
        EXPECT_EQ(486, alice.waitFor(busy, n).code) << n;
        // Waiting for the end of the dialog on alice's side keeps the session alive until its call
        // is over.
        EXPECT_EQ(903, alice.waitFor(ended, n).code) << n;
    }
    // The defaults outlive the test, so they are put back for the tests that follow in the same
    // process.
    MediaSessionMgr::defaultsSetVideoUseTcp(false);
    MediaSessionMgr::defaultsSetAudioUseTcp(false);
}

TEST_F(CallThroughBindings, AnUnparsableUriSendsNothingAndTheMediaManagerComesWithTheCall) {
    kitbase_test::LogCapture log;
    CallSession bad(alice.stack.get());
    EXPECT_FALSE(bad.callAudio("this is not a uri"));
    EXPECT_TRUE(log.errorLogged("Failed to parse sip uri=this is not a uri"));
    // The cast picks the SipUri overload; a bare nullptr would fit the string overload as well.
    EXPECT_FALSE(bad.callAudio((const SipUri*)nullptr));
    EXPECT_TRUE(log.errorLogged("Invalid parameter"));
    // No INVITE was built: no media yet, and a warning says so.
    EXPECT_EQ(nullptr, bad.getMediaMgr());
    bool warned = false;
    for (const std::string& line : log.lines(TSK_DEBUG_LEVEL_WARN))
        warned |= line.find("No media session associated to this session") != std::string::npos;
    EXPECT_TRUE(warned);
    // No dialog event at alice's side means that neither failed call got as far as opening a
    // dialog.
    EXPECT_EQ(0u, alice.count([](const Heard& h) { return h.dialog; }));

    // The next call from the same stack is the first INVITE bob sees (loopback keeps the order).
    ASSERT_TRUE(connect([](CallSession& s) {
        // Takes the SipUri overload on its successful path; the object lives until callAudio has
        // returned.
        SipUri uri("sip:bob@127.0.0.1");
        return s.callAudio(&uri);
    }));
    // Exactly one offer: had one of the failed calls sent an INVITE, it would have arrived earlier
    // and made the count two.
    EXPECT_EQ(1u, bob.count([](const Heard& h) { return !h.dialog && h.type == tsip_i_newcall; }));
    MediaSessionMgr* media = outgoing->getMediaMgr();
    ASSERT_TRUE(media);
    EXPECT_EQ(media, outgoing->getMediaMgr());
    hangUp();
}

// The SIP thread's event dispatch and the main thread ask for the media manager at the same time.
TEST_F(CallThroughBindings, MediaManagerIsCreatedOnceWhateverThreadAsks) {
    ASSERT_TRUE(connect([](CallSession& s) { return s.callAudio("sip:bob@127.0.0.1"); }));
    CallSession* call = bob.call();
    // Sized before the threads start and not resized afterwards. Each thread writes only its own
    // slot, so no lock is needed.
    std::vector<MediaSessionMgr*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = call->getMediaMgr(); });
    // Joining comes before the slots are read, which makes the threads' writes visible here.
    for (auto& t : threads)
        t.join();
    // Without this check, four null pointers would pass the comparison below as equal.
    ASSERT_TRUE(seen[0]);
    for (MediaSessionMgr* m : seen)
        EXPECT_EQ(seen[0], m);
    hangUp();
}

} // namespace
