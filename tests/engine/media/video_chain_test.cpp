// The camera producer, the proxy plugins, the bitmap consumer and the video view in one process: what
// the synthetic camera takes goes out of the proxy producer, comes back into the proxy consumer as
// decoded pictures and is drawn.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <libyuv.h>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/media/NgnCallVideoPlugins.h"
#include "engine/media/NgnProxyVideoConsumer.h"
#include "engine/media/NgnProxyVideoProducer.h"
#include "kit/base/tsk_object.h"
#include "kit/bindings/ProxyConsumer.h"
#include "kit/bindings/ProxyProducer.h"
#include "kit/dav/codecs/h264/tdav_codec_h264.h"
#include "kit/media/tmedia_consumer.h"
#include "kit/media/tmedia_producer.h"
#include "platform/av/SyntheticCamera.h"
#include "platform/ui/CameraPreview.h"
#include "platform/ui/VideoView.h"
#include "tests/engine/media/video_fixture.h"
#include "tests/kit/dav/h264_test_util.h"

using namespace zavrel::engine;
using mediatest::waitFor;
using zavrel::av::CameraPosition;

namespace {

// A codec description of the size the session would negotiate.
struct CodecOf {
    tmedia_codec_video_t codec{};
    CodecOf(unsigned width, unsigned height, unsigned fps, const char* encoding = "") {
        TMEDIA_CODEC(&codec)->type = tmedia_video;
        TMEDIA_CODEC(&codec)->name = const_cast<char*>(encoding);
        codec.in.width = codec.out.width = width;
        codec.in.height = codec.out.height = height;
        codec.in.fps = codec.out.fps = fps;
    }
    const tmedia_codec_t* get() const { return (const tmedia_codec_t*)&codec; }
};

// Stands in for the video session: takes the producer's raw frames and hands them, as the decoder's RGB
// pictures, to the consumer from a decoding thread of its own.
struct Loopback {
    std::mutex mutex;
    std::condition_variable wake;
    tmedia_producer_t* producer = nullptr;
    tmedia_consumer_t* consumer = nullptr; // guarded by mutex and decoding
    std::vector<uint8_t> argb;             // guarded by mutex: the last picture, not yet decoded
    std::vector<uint32_t> stamps;          // guarded by mutex
    int width = 0, height = 0, chroma = 0; // guarded by mutex
    bool stopping = false;                 // guarded by mutex
    std::atomic<int> frames{0};
    std::mutex decoding; // held while a picture goes into the consumer
    std::thread decoder{[this] { decode(); }};

    ~Loopback() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            stopping = true;
        }
        wake.notify_all();
        decoder.join();
    }
    // The consumer leaves the loop; no picture goes to it after this returns.
    tmedia_consumer_t* takeConsumer() {
        std::lock_guard<std::mutex> d(decoding);
        std::lock_guard<std::mutex> guard(mutex);
        return std::exchange(consumer, nullptr);
    }

    static int encode(const void* data, const void* buffer, tsk_size_t size) {
        auto* self = (Loopback*)data;
        {
            std::lock_guard<std::mutex> guard(self->mutex);
            const int w = int(self->producer->video.width), h = int(self->producer->video.height);
            self->width = w, self->height = h, self->chroma = self->producer->video.chroma;
            if (size != size_t(w) * h * 3 / 2) return -1;
            const auto* y = (const uint8_t*)buffer;
            if (auto stamp = zavrel::av::readSyntheticFrameStamp(y, w, w, h)) self->stamps.push_back(*stamp);
            self->argb.resize(size_t(w) * h * 4);
            const uint8_t* chroma = y + size_t(w) * h;
            if (self->chroma == tmedia_chroma_nv12)
                libyuv::NV12ToARGB(y, w, chroma, w, self->argb.data(), w * 4, w, h);
            else
                libyuv::I420ToARGB(y, w, chroma, w / 2, chroma + size_t(w / 2) * (h / 2), w / 2,
                                   self->argb.data(), w * 4, w, h);
            ++self->frames;
        }
        self->wake.notify_all();
        return 0;
    }

    void decode() {
        std::vector<uint8_t> picture;
        for (;;) {
            int w, h;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return stopping || !argb.empty(); });
                if (stopping) return;
                picture.swap(argb);
                argb.clear();
                w = width, h = height;
            }
            std::lock_guard<std::mutex> d(decoding);
            tmedia_consumer_t* target;
            {
                std::lock_guard<std::mutex> guard(mutex);
                target = consumer;
            }
            if (!target) continue;
            // As the session does for a consumer that follows the decoded size.
            target->video.display.width = tsk_size_t(w);
            target->video.display.height = tsk_size_t(h);
            tmedia_consumer_consume(target, picture.data(), picture.size(), nullptr);
        }
    }
};

class VideoChainTest : public mediatest::VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        loop.producer = tmedia_producer_create(tmedia_video, 1);
        ASSERT_NE(loop.producer, nullptr);
        tmedia_producer_set_enc_callback(loop.producer, &Loopback::encode, &loop);
        producer = NgnProxyPluginMgr::getVideoProducerWithId(idOf(loop.producer));
        ASSERT_NE(producer, nullptr);
        // These tests follow the raw frames; the hardware encoder has its own below.
        producer->setUseHardwareEncoder(false);
    }
    void TearDown() override {
        if (loop.producer) tmedia_producer_stop(loop.producer);
        tmedia_consumer_t* consumerInstance = loop.takeConsumer();
        TSK_OBJECT_SAFE_FREE(loop.producer);
        TSK_OBJECT_SAFE_FREE(consumerInstance);
        producer.reset();
        consumer.reset();
        view.reset();
        VideoTest::TearDown();
    }
    static uint64_t idOf(const void* instance) {
        ProxyPlugin* plugin = ProxyPluginMgr::getInstance()->findPlugin((const tsk_object_t*)instance);
        return plugin ? plugin->getId() : 0;
    }
    // A consumer prepared for the size, shown in a view.
    void addConsumer(unsigned width, unsigned height) {
        tmedia_consumer_t* instance = tmedia_consumer_create(tmedia_video, 1);
        ASSERT_NE(instance, nullptr);
        const CodecOf codec(width, height, 15);
        ASSERT_EQ(tmedia_consumer_prepare(instance, codec.get()), 0);
        ASSERT_EQ(tmedia_consumer_start(instance), 0);
        consumer = NgnProxyPluginMgr::getVideoConsumerWithId(idOf(instance));
        ASSERT_NE(consumer, nullptr);
        view = add<ui::VideoView>(ui::Rect(0, 0, 160, 200));
        consumer->setDisplay(view);
        std::lock_guard<std::mutex> guard(loop.mutex);
        loop.consumer = instance;
    }
    // Prepared as for a session whose codec has the encoding name.
    void startProducer(const char* encoding = "") {
        const CodecOf codec(352, 288, 15, encoding);
        ASSERT_EQ(tmedia_producer_prepare(loop.producer, codec.get()), 0);
        ASSERT_EQ(tmedia_producer_start(loop.producer), 0);
    }
    Loopback loop;
    std::shared_ptr<NgnProxyVideoProducer> producer;
    std::shared_ptr<NgnProxyVideoConsumer> consumer;
    std::shared_ptr<ui::VideoView> view;
};

TEST_F(VideoChainTest, CameraFramesReachTheViewThroughTheProxies) {
    addConsumer(480, 360);
    startProducer();
    EXPECT_TRUE(producer->isStarted());
    EXPECT_TRUE(producer->isPrepared());
    // The camera waits for a preview view.
    for (int i = 0; i < 10; ++i)
        ui::testing::wait(10);
    EXPECT_FALSE(producer->isCapturing());
    EXPECT_EQ(loop.frames, 0);

    auto preview = add<ui::View>(ui::Rect(170, 0, 90, 120));
    producer->setPreview(preview);
    ASSERT_TRUE(producer->isCapturing());
    ASSERT_TRUE(waitFor([&] { return view->framesDrawn() >= 3; }));
    {
        std::lock_guard<std::mutex> guard(loop.mutex);
        // 288 rows asked: the medium capture, 480 x 360; the camera's NV12 goes out as the encoders'
        // I420, split once on the way.
        EXPECT_EQ(loop.width, 480);
        EXPECT_EQ(loop.height, 360);
        EXPECT_EQ(loop.chroma, tmedia_chroma_yuv420p);
        ASSERT_GE(loop.stamps.size(), 3u);
        for (size_t i = 1; i < loop.stamps.size(); ++i)
            EXPECT_EQ(loop.stamps[i], loop.stamps[i - 1] + 1) << "frames in order, none lost on the way out";
    }
    EXPECT_EQ(producer->actualWidth(), 480);
    EXPECT_EQ(producer->getRotation(), 0) << "standing window, front camera: sent as the camera gives it";
    EXPECT_EQ(consumer->getWidth(), 480);
    EXPECT_EQ(consumer->getBufferSize(), 0u) << "whole pictures go to the view without a buffer of ours";
    EXPECT_EQ(view->imageSize().width, 480);
    EXPECT_EQ(view->contentMode(), ui::ContentMode::ScaleAspectFill);
    // The preview shows the producer's own frames, reduced on the camera's thread to what it shows: no
    // whole camera picture goes to the main thread for a small self-view.
    ASSERT_EQ(preview->subviews().size(), 1u);
    auto shown = std::dynamic_pointer_cast<ui::CameraPreview>(preview->subviews()[0]);
    ASSERT_TRUE(shown);
    const uint64_t first = shown->framesShown();
    ASSERT_TRUE(waitFor([&] { return shown->framesShown() >= first + 2; }));
    EXPECT_EQ(shown->frameSize(), (ui::Size{480, 360})) << "the camera's size is still reported";
    EXPECT_LT(shown->shownPictureSize().width, 480);
    EXPECT_NE(ui::testing::averageColor(*shown, shown->bounds()) & 0xFFFFFF, 0u) << "a picture, not black";

    const char* dir = std::getenv("ZAVREL_UI_SNAPSHOTS");
    if (dir) {
        ui::snapshot(*root, std::string(dir) + "/video_call_views.png", 2);
    }
    // The remote picture is the synthetic pattern: the stamp's blocks are bright or dark, the view black
    // nowhere.
    EXPECT_NE(ui::testing::averageColor(*view, ui::Rect(60, 80, 40, 40)) & 0xFFFFFF, 0u);

    // Stopped by the call: the camera goes, nothing more is pushed.
    ASSERT_EQ(tmedia_producer_stop(loop.producer), 0);
    EXPECT_FALSE(producer->isCapturing());
    const int pushed = loop.frames;
    for (int i = 0; i < 10; ++i)
        ui::testing::wait(10);
    EXPECT_EQ(loop.frames, pushed);
}

TEST_F(VideoChainTest, AHiddenViewHoldsOnePictureAndTheRestAreDropped) {
    addConsumer(480, 360);
    startProducer();
    auto preview = add<ui::View>(ui::Rect(170, 0, 90, 120));
    producer->setPreview(preview);
    ASSERT_TRUE(waitFor([&] { return view->framesDrawn() >= 1; }));
    view->setHidden(true);
    ASSERT_TRUE(waitFor([&] { return view->hasPendingFrame(); }));
    const uint64_t drawn = view->framesDrawn();
    const int before = loop.frames;
    ASSERT_TRUE(waitFor([&] { return loop.frames >= before + 10; }));
    EXPECT_TRUE(view->hasPendingFrame());
    EXPECT_EQ(view->framesDrawn(), drawn);
    EXPECT_GE(view->framesDropped(), 8u);
    EXPECT_EQ(consumer->getBufferSize(), 0u) << "dropped pictures need no buffer";
    view->setHidden(false);
    ASSERT_TRUE(waitFor([&] { return view->framesDrawn() > drawn + 2; })) << "drawing again once shown";
}

TEST_F(VideoChainTest, AShortPictureIsCompletedThroughABufferMadeForIt) {
    addConsumer(64, 48);
    tmedia_consumer_t* instance = loop.takeConsumer(); // fed by hand here, not by the loop
    instance->video.display.width = 64;
    instance->video.display.height = 48;
    // A whole grey picture goes to the view as it is.
    std::vector<uint8_t> whole(64 * 48 * 4, 0x80);
    ASSERT_EQ(tmedia_consumer_consume(instance, whole.data(), whole.size(), nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return view->framesDrawn() >= 1; }));
    EXPECT_EQ(consumer->getBufferSize(), 0u);
    // Its top half only, white: the bottom comes from the consumer's buffer, new and black.
    std::vector<uint8_t> half(64 * 24 * 4, 0xFF);
    ASSERT_EQ(tmedia_consumer_consume(instance, half.data(), half.size(), nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return view->framesDrawn() >= 2; }));
    EXPECT_EQ(consumer->getBufferSize(), 64u * 48 * 4);
    // Scaled to the view's size before it is drawn, the edge between the halves blends a little.
    const auto near = [](unsigned rgb, unsigned want) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((rgb >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 16) return false;
        return true;
    };
    const unsigned top = ui::testing::averageColor(*view, ui::Rect(60, 20, 40, 40)) & 0xFFFFFF;
    const unsigned bottom = ui::testing::averageColor(*view, ui::Rect(60, 140, 40, 40)) & 0xFFFFFF;
    EXPECT_TRUE(near(top, 0xFFFFFF)) << std::hex << top;
    EXPECT_TRUE(near(bottom, 0)) << std::hex << bottom;
    // Another size: the buffer of the old one goes, and whole pictures need none.
    instance->video.display.width = 32;
    instance->video.display.height = 24;
    std::vector<uint8_t> small(32 * 24 * 4, 0x80);
    ASSERT_EQ(tmedia_consumer_consume(instance, small.data(), small.size(), nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return view->framesDrawn() >= 3; }));
    EXPECT_EQ(consumer->getBufferSize(), 0u);
    EXPECT_EQ(view->imageSize().width, 32);
    TSK_OBJECT_SAFE_FREE(instance);
}

// The kit converts a picture into the memory the consumer offers: the view's own picture while the view
// is free, the consumer's buffer while it is busy (the picture then dropped and counted there).
TEST_F(VideoChainTest, PicturesAreWrittenWhereTheViewShowsThem) {
    addConsumer(64, 48);
    tmedia_consumer_t* instance = loop.takeConsumer(); // fed by hand here, not by the loop
    instance->video.display.width = 64;
    instance->video.display.height = 48;
    const size_t whole = 64 * 48 * 4;
    EXPECT_EQ(tmedia_consumer_picture_target(instance, whole - 4), nullptr) << "not the display's size";
    auto* target = static_cast<uint8_t*>(tmedia_consumer_picture_target(instance, whole));
    ASSERT_NE(target, nullptr);
    std::fill(target, target + whole, 0xFF);
    ASSERT_EQ(tmedia_consumer_consume(instance, target, whole, nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return view->framesDrawn() >= 1; }));
    EXPECT_EQ(ui::testing::averageColor(*view, ui::Rect(60, 80, 40, 40)) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(consumer->getBufferSize(), 0u) << "the view's memory only";

    view->setHidden(true);
    ASSERT_NE(tmedia_consumer_picture_target(instance, whole), nullptr);
    std::vector<uint8_t> grey(whole, 0x80);
    ASSERT_EQ(tmedia_consumer_consume(instance, grey.data(), grey.size(), nullptr), 0);
    ASSERT_TRUE(view->hasPendingFrame());
    auto* busy = static_cast<uint8_t*>(tmedia_consumer_picture_target(instance, whole));
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(consumer->getBufferSize(), whole) << "the consumer's buffer while the view is busy";
    const uint64_t dropped = view->framesDropped();
    ASSERT_EQ(tmedia_consumer_consume(instance, busy, whole, nullptr), 0);
    EXPECT_EQ(view->framesDropped(), dropped + 1);
    view->setHidden(false);
    ASSERT_TRUE(waitFor([&] { return view->framesDrawn() >= 2; }));
    TSK_OBJECT_SAFE_FREE(instance);
}

TEST_F(VideoChainTest, CaptureSizeCameraAndPauseFollowTheCall) {
    addConsumer(640, 480);
    startProducer();
    // Asked before the camera runs: stored only.
    EXPECT_TRUE(producer->setVideoSize(640, 480));
    EXPECT_FALSE(producer->isCapturing());
    EXPECT_TRUE(producer->toggleCamera());
    EXPECT_FALSE(producer->isUsingFrontCamera());
    EXPECT_TRUE(producer->toggleCamera());

    auto preview = add<ui::View>(ui::Rect(170, 0, 90, 120));
    producer->setPreview(preview);
    ASSERT_TRUE(waitFor([&] { return loop.frames >= 2; }));
    EXPECT_EQ(producer->captureFormat().width, 640);
    ASSERT_EQ(producer->captureDevice()->position, CameraPosition::Front);

    // The same size again does not restart; a new one does, from the screens' thread.
    EXPECT_TRUE(producer->setVideoSize(640, 480));
    EXPECT_TRUE(producer->setVideoSize(1280, 720));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> guard(loop.mutex);
        return loop.width == 1280 && loop.height == 720;
    }));
    // The back camera while capturing: its frames, and the rotation of the back camera.
    producer->setOrientation(3);
    EXPECT_EQ(producer->getRotation(), 90);
    ASSERT_TRUE(producer->toggleCamera());
    EXPECT_EQ(producer->captureDevice()->position, CameraPosition::Back);
    EXPECT_EQ(producer->getRotation(), 270);
    ASSERT_TRUE(waitFor([&] { return producer->isCapturing(); }));

    // Held: nothing goes out, the camera keeps running.
    producer->setPaused(true);
    ui::testing::wait(100);
    const uint64_t pushed = producer->framesPushed();
    ui::testing::wait(200);
    EXPECT_EQ(producer->framesPushed(), pushed);
    producer->setPaused(false);
    ASSERT_TRUE(waitFor([&] { return producer->framesPushed() > pushed; }));

    // Without the preview view the camera stops.
    producer->setPreview(nullptr);
    EXPECT_FALSE(producer->isCapturing());
    EXPECT_TRUE(preview->subviews().empty());
}

TEST_F(VideoChainTest, DestroyedPluginsLeaveTheRegistryAndTheirObjectsInvalid) {
    addConsumer(176, 144);
    auto weakProducer = std::weak_ptr<NgnProxyVideoProducer>(producer);
    EXPECT_EQ(NgnProxyPluginMgr::getAllPlugins().size(), 2u);
    tmedia_consumer_t* instance = loop.takeConsumer();
    TSK_OBJECT_SAFE_FREE(instance);
    EXPECT_FALSE(consumer->isValid());
    TSK_OBJECT_SAFE_FREE(loop.producer);
    EXPECT_FALSE(producer->isValid());
    EXPECT_FALSE(producer->setVideoSize(640, 480)) << "no producer any more";
    EXPECT_TRUE(NgnProxyPluginMgr::getAllPlugins().empty());
    producer.reset();
    EXPECT_TRUE(weakProducer.expired()) << "the callback let go of the producer";
    // Unknown ids and types.
    EXPECT_EQ(NgnProxyPluginMgr::OnPluginDestroyed(987654, 1), -1);
    EXPECT_EQ(NgnProxyPluginMgr::OnPluginCreated(987654, 2), -1);
    EXPECT_EQ(NgnProxyPluginMgr::OnPluginDestroyed(987654, 2), -1);
}

TEST_F(VideoChainTest, CallsFindTheirVideoEndsByPluginId) {
    addConsumer(176, 144);
    NgnProxyCallVideoPlugins plugins;
    const uint64_t producerId = producer->getId(), consumerId = consumer->getId();
    auto producerEnd =
        std::dynamic_pointer_cast<NgnProxyCallVideoProducer>(plugins.producerWithId(producerId));
    auto consumerEnd =
        std::dynamic_pointer_cast<NgnProxyCallVideoConsumer>(plugins.consumerWithId(consumerId));
    ASSERT_NE(producerEnd, nullptr);
    ASSERT_NE(consumerEnd, nullptr);
    EXPECT_EQ(producerEnd->producer(), producer);
    EXPECT_EQ(consumerEnd->consumer(), consumer);
    // The wrong kind or an unknown id: nothing.
    EXPECT_EQ(plugins.producerWithId(consumerId), nullptr);
    EXPECT_EQ(plugins.consumerWithId(producerId), nullptr);
    EXPECT_EQ(plugins.producerWithId(424242), nullptr);
    // What the call asks goes to the producer and the consumer.
    producerEnd->setOrientation(4);
    EXPECT_EQ(producer->getOrientation(), 4);
    producerEnd->setBitrate(384);
    EXPECT_EQ(producer->bitrate(), 384);
    producerEnd->setProfile(77);
    EXPECT_EQ(producer->profile(), 77);
    producerEnd->setUseHardwareEncoder(false);
    EXPECT_FALSE(producer->useHardwareEncoder());
    producerEnd->setPaused(true);
    EXPECT_TRUE(producer->isPaused());
    producerEnd->setPaused(false);
    EXPECT_FALSE(producer->isPaused());
    consumerEnd->setOrientation(2);
    EXPECT_EQ(consumer->getOrientation(), 2);
}

TEST(NgnProxyVideoProducerTables, RotationAndCapturePresets) {
    // A phone's sensor, and our cameras, whose pictures come upright while the window stands.
    struct Rotation {
        int orientation, front, back, uprightFront, uprightBack;
    } rotations[] = {{1, 90, 90, 0, 0},    {2, 270, 270, 180, 180}, {3, 180, 0, 90, 270},
                     {4, 0, 180, 270, 90}, {0, 0, 0, 0, 0},         {5, 0, 0, 0, 0}};
    for (const auto& r : rotations) {
        EXPECT_EQ(NgnProxyVideoProducer::rotationFor(r.orientation, true), r.front) << r.orientation;
        EXPECT_EQ(NgnProxyVideoProducer::rotationFor(r.orientation, false), r.back) << r.orientation;
        EXPECT_EQ(NgnProxyVideoProducer::uprightRotationFor(r.orientation, true), r.uprightFront)
            << r.orientation;
        EXPECT_EQ(NgnProxyVideoProducer::uprightRotationFor(r.orientation, false), r.uprightBack)
            << r.orientation;
    }
    struct Preset {
        int height, width, capturedHeight;
    } presets[] = {{144, 192, 144}, {145, 480, 360}, {288, 480, 360}, {360, 480, 360},  {361, 640, 480},
                   {480, 640, 480}, {600, 480, 360}, {719, 480, 360}, {720, 1280, 720}, {1080, 1280, 720}};
    for (const auto& p : presets) {
        const auto f = NgnProxyVideoProducer::captureFormatForHeight(p.height, 20);
        EXPECT_EQ(f.width, p.width) << p.height;
        EXPECT_EQ(f.height, p.capturedHeight) << p.height;
        EXPECT_EQ(f.fps, 20);
    }
}

TEST(NgnProxyVideoConsumerTables, ImageOrientationForInterfaceAndConsumerCodes) {
    using O = ui::ImageOrientation;
    const O want[4][4] = {{O::Up, O::Down, O::Left, O::Right},
                          {O::Down, O::Up, O::Right, O::Left},
                          {O::Right, O::Left, O::Up, O::Down},
                          {O::Left, O::Right, O::Down, O::Up}};
    for (int ui = 0; ui < 4; ++ui)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(NgnProxyVideoConsumer::imageOrientationFor(ui, c), want[ui][c]) << ui << "," << c;
    // An interface orientation outside the four counts as the consumer's own: always upright.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(NgnProxyVideoConsumer::imageOrientationFor(7, c), O::Up);
}

TEST_F(VideoChainTest, OrientationTurnsThePictureShown) {
    addConsumer(480, 360);
    startProducer();
    producer->setPreview(add<ui::View>(ui::Rect(170, 0, 90, 120)));
    ASSERT_TRUE(waitFor([&] { return view->framesDrawn() >= 1; }));
    // Device turned left (consumer code 3) under a portrait screen: the picture turns right.
    consumer->setOrientation(3);
    ASSERT_TRUE(waitFor([&] { return view->imageOrientation() == ui::ImageOrientation::Right; }));
    const uint64_t drawn = view->framesDrawn();
    ASSERT_TRUE(waitFor([&] { return view->framesDrawn() > drawn + 1; }));
    EXPECT_EQ(view->imageOrientation(), ui::ImageOrientation::Right) << "later pictures keep it";
    // A landscape-right screen with the same device orientation shows it upright.
    NgnProxyVideoConsumer::setInterfaceOrientation(3);
    consumer->setOrientation(0);
    consumer->setOrientation(3);
    ASSERT_TRUE(waitFor([&] { return view->imageOrientation() == ui::ImageOrientation::Up; }));
    NgnProxyVideoConsumer::setInterfaceOrientation(0);
    consumer->setDisplay(nullptr);
    EXPECT_FALSE(view->hasImage()) << "the old view is cleared";
}

} // namespace

// The hardware encoder's packets, numbered as the video session numbers what it sends.
struct EncodedPackets {
    std::mutex mutex;
    std::vector<video_test::RtpPayload> payloads; // guarded by mutex
    uint16_t seq = 1;                             // guarded by mutex
    uint32_t timestamp = 90000;                   // guarded by mutex

    static int onPacket(const void* data, const void* buffer, tsk_size_t size, uint32_t duration,
                        tsk_bool_t marker) {
        auto* self = (EncodedPackets*)data;
        const auto* p = (const uint8_t*)buffer;
        std::lock_guard<std::mutex> guard(self->mutex);
        self->payloads.push_back(
            {std::vector<uint8_t>(p, p + size), self->seq++, self->timestamp, bool(marker), duration});
        if (marker) self->timestamp += duration;
        return 0;
    }
    std::vector<video_test::RtpPayload> take() {
        std::lock_guard<std::mutex> guard(mutex);
        return std::exchange(payloads, {});
    }
};

// With the hardware encoder on, the camera's frames leave the producer as H.264 packets (not as raw
// frames), and the kit's H.264 decoder turns them back into the synthetic camera's frames, in order.
TEST_F(VideoChainTest, TheHardwareEncoderSendsH264ThatTheKitDecodesIntoTheCameraFrames) {
    EncodedPackets packets;
    ASSERT_EQ(tmedia_producer_set_raw_callback(loop.producer, &EncodedPackets::onPacket, &packets), 0);
    producer->setUseHardwareEncoder(true);
    producer->setBitrate(1024);
    producer->setOrientation(1); // the window standing: not turned
    startProducer("H264");
    auto preview = add<ui::View>(ui::Rect(170, 0, 90, 120));
    producer->setPreview(preview);
    ASSERT_TRUE(producer->isCapturing());

    ASSERT_EQ(tmedia_codec_plugin_register(tdav_codec_h264_base_plugin_def_t), 0);
    tmedia_codec_t* decoder = tmedia_codec_create("104");
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(tmedia_codec_open(decoder), 0);
    video_test::DecoderFeed feed(decoder);
    std::vector<uint32_t> stamps;
    double worst = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> expected;
    const bool decoded = waitFor(
        [&] {
            for (const auto& p : packets.take()) {
                const tsk_size_t n = feed.feed(p);
                if (n == 0 || n == tsk_size_t(-1)) continue;
                width = int(TMEDIA_CODEC_VIDEO(decoder)->in.width);
                height = int(TMEDIA_CODEC_VIDEO(decoder)->in.height);
                if (n != size_t(width) * height * 3 / 2) continue;
                const auto* y = (const uint8_t*)feed.out;
                const auto stamp = zavrel::av::readSyntheticFrameStamp(y, width, width, height);
                if (!stamp) continue;
                stamps.push_back(*stamp);
                expected.resize(n);
                zavrel::av::drawSyntheticFrame(CameraPosition::Front, *stamp, width, height, expected.data());
                uint64_t difference = 0;
                for (size_t i = 0, pixels = size_t(width) * height; i < pixels; ++i)
                    difference += uint64_t(std::abs(int(y[i]) - int(expected[i])));
                worst = std::max(worst, double(difference) / (double(width) * height));
            }
            return stamps.size() >= 10;
        },
        20000);
    producer->setPreview(nullptr);
    TSK_OBJECT_SAFE_FREE(decoder);
    ASSERT_TRUE(decoded) << stamps.size() << " pictures decoded with a stamp";
    // The camera's size (288 rows asked: the medium capture), encoded as it comes.
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 360);
    EXPECT_LT(worst, 12.0) << "mean luma difference to the frame the camera drew";
    for (size_t i = 1; i < stamps.size(); ++i)
        EXPECT_GT(stamps[i], stamps[i - 1]) << "frames in the order taken";
    EXPECT_EQ(loop.frames, 0) << "no raw frame took the software path";
}

// The hardware encoder makes H.264 only: a call that negotiated another codec encodes in software.
TEST_F(VideoChainTest, TheHardwareEncoderStandsAsideForAnotherCodec) {
    EncodedPackets packets;
    ASSERT_EQ(tmedia_producer_set_raw_callback(loop.producer, &EncodedPackets::onPacket, &packets), 0);
    producer->setUseHardwareEncoder(true);
    startProducer("VP8");
    addConsumer(480, 360);
    producer->setPreview(add<ui::View>(ui::Rect(170, 0, 90, 120)));
    ASSERT_TRUE(waitFor([&] { return loop.frames >= 3; }));
    producer->setPreview(nullptr);
    EXPECT_TRUE(packets.take().empty());
}
