// The proxy plugin manager and the proxy video consumer and producer, driven as the media framework
// drives them: native instances made from the registered plugin definitions.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "kit/bindings/ProxyConsumer.h"
#include "kit/bindings/ProxyProducer.h"
#include "kit/media/tmedia_consumer.h"
#include "kit/media/tmedia_producer.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/bindings/bindings_test_util.h"

namespace {

using bindings_test::pluginRecorder;

// A kit object released at scope exit.
template <typename T> struct Native {
    T* p;
    explicit Native(T* object) : p(object) {}
    ~Native() { reset(); }
    void reset() {
        if (p) tsk_object_unref(TSK_OBJECT(p));
        p = nullptr;
    }
    T* get() const { return p; }
};

struct ConsumerCalls : ProxyVideoConsumerCallback {
    int result = 0; // of every operation
    int prepares = 0, starts = 0, pauses = 0, stops = 0, frames = 0, copies = 0;
    int width = 0, height = 0, fps = 0;
    std::string lastFrame;
    unsigned lastFrameWidth = 0, lastFrameHeight = 0;
    std::pair<unsigned, unsigned> lastCopy;
    int OnPrepare(int w, int h, int f) override {
        ++prepares;
        width = w, height = h, fps = f;
        return result;
    }
    int consume(const ProxyVideoFrame* frame) override {
        ++frames;
        lastFrame.assign((const char*)frame->getBufferPtr(), frame->getSize());
        lastFrameWidth = frame->getFrameWidth();
        lastFrameHeight = frame->getFrameHeight();
        return result;
    }
    int OnBufferCopied(unsigned copied, unsigned available) override {
        ++copies;
        lastCopy = {copied, available};
        return result;
    }
    int OnStart() override { return ++starts, result; }
    int OnPause() override { return ++pauses, result; }
    int OnStop() override { return ++stops, result; }
};

struct ProducerCalls : ProxyVideoProducerCallback {
    int result = 0;
    int prepares = 0, starts = 0, pauses = 0, stops = 0;
    int width = 0, height = 0, fps = 0;
    int OnPrepare(int w, int h, int f) override {
        ++prepares;
        width = w, height = h, fps = f;
        return result;
    }
    int OnStart() override { return ++starts, result; }
    int OnPause() override { return ++pauses, result; }
    int OnStop() override { return ++stops, result; }
};

class ProxyPlugins : public ::testing::Test {
protected:
    void SetUp() override {
        bindings_test::setUpMediaFramework();
        manager = ProxyPluginMgr::getInstance();
        ASSERT_TRUE(manager);
    }
    void TearDown() override { EXPECT_TRUE(pluginRecorder().live().empty()) << "a plugin outlived its test"; }

    // The call-interface object of the last plugin created.
    uint64_t lastCreatedId() const { return pluginRecorder().created().back().first; }

    ProxyPluginMgr* manager = nullptr;
};

TEST_F(ProxyPlugins, CreatingTheManagerTwiceKeepsOneWithTheSecondCallback) {
    bindings_test::RecordingPluginMgrCallback other;
    EXPECT_EQ(manager, ProxyPluginMgr::createInstance(&other));
    EXPECT_EQ(&other, manager->getCallback());
    EXPECT_EQ(manager, ProxyPluginMgr::createInstance(&pluginRecorder()));
    EXPECT_EQ(&pluginRecorder(), manager->getCallback());
}

TEST_F(ProxyPlugins, EachNativeInstanceGetsTheNextIdAndIsAnnouncedAndFoundByKind) {
    Native<tmedia_consumer_t> consumer(tmedia_consumer_create(tmedia_video, 0));
    ASSERT_TRUE(consumer.get());
    const uint64_t consumerId = lastCreatedId();
    Native<tmedia_producer_t> producer(tmedia_producer_create(tmedia_video, 0));
    ASSERT_TRUE(producer.get());
    const uint64_t producerId = lastCreatedId();
    EXPECT_EQ(consumerId + 1, producerId); // one counter whatever the kind

    auto created = pluginRecorder().created();
    ASSERT_GE(created.size(), 2u);
    EXPECT_EQ(std::make_pair(consumerId, (int)twrap_proxy_plugin_video_consumer),
              created[created.size() - 2]);
    EXPECT_EQ(std::make_pair(producerId, (int)twrap_proxy_plugin_video_producer), created.back());

    ProxyVideoConsumer* c = manager->findVideoConsumer(consumerId);
    ProxyVideoProducer* p = manager->findVideoProducer(producerId);
    ASSERT_TRUE(c);
    ASSERT_TRUE(p);
    EXPECT_EQ(nullptr, manager->findVideoConsumer(producerId));
    EXPECT_EQ(nullptr, manager->findVideoProducer(consumerId));
    EXPECT_EQ(c, manager->findPlugin(TSK_OBJECT(consumer.get())));
    EXPECT_EQ(p, manager->findPlugin(TSK_OBJECT(producer.get())));
    EXPECT_EQ(consumer.get()->session_id, c->getMediaSessionId());
    EXPECT_EQ(p->getWrappedPlugin(), producer.get());
    EXPECT_FALSE(*c == *p);
    EXPECT_EQ(ProxyVideoConsumer::getDefaultChroma(), c->getChroma());
    EXPECT_EQ(ProxyVideoProducer::getDefaultChroma(), p->getChroma());

    consumer.reset();
    producer.reset();
    auto destroyed = pluginRecorder().destroyed();
    ASSERT_GE(destroyed.size(), 2u);
    EXPECT_EQ(std::make_pair(consumerId, (int)twrap_proxy_plugin_video_consumer),
              destroyed[destroyed.size() - 2]);
    EXPECT_EQ(std::make_pair(producerId, (int)twrap_proxy_plugin_video_producer), destroyed.back());
    EXPECT_EQ(nullptr, manager->findPlugin(consumerId));
    EXPECT_EQ(nullptr, manager->findPlugin(producerId));
}

TEST_F(ProxyPlugins, RegistryRefusesBadAndRepeatedPlugins) {
    kitbase_test::LogCapture log;
    EXPECT_EQ(-1, manager->addPlugin(nullptr));
    ProxyPlugin* none = nullptr;
    EXPECT_EQ(-1, manager->addPlugin(&none));
    EXPECT_TRUE(log.errorLogged("Invalid parameter"));
    EXPECT_EQ(nullptr, manager->findPlugin((const tsk_object_t*)nullptr));

    Native<tmedia_consumer_t> consumer(tmedia_consumer_create(tmedia_video, 0));
    ProxyPlugin* again = manager->findPlugin(lastCreatedId());
    ASSERT_TRUE(again);
    EXPECT_EQ(-1, manager->addPlugin(&again));
    EXPECT_TRUE(log.errorLogged("Plugin already exist"));
    EXPECT_TRUE(again);                             // still the registry's
    EXPECT_EQ(0, manager->removePlugin(123456789)); // unknown ids are no error
}

TEST_F(ProxyPlugins, ConsumerPreparesFromTheCodecAndDeliversFramesOrCopies) {
    Native<tmedia_consumer_t> native(tmedia_consumer_create(tmedia_video, 0));
    ProxyVideoConsumer* consumer = manager->findVideoConsumer(lastCreatedId());
    ASSERT_TRUE(consumer);
    ConsumerCalls calls;

    tmedia_codec_video_t codec{};
    TMEDIA_CODEC(&codec)->type = tmedia_video;
    codec.in.width = 320, codec.in.height = 240, codec.in.fps = 25;
    // Without a callback nothing can be done.
    EXPECT_EQ(-1, tmedia_consumer_prepare(native.get(), TMEDIA_CODEC(&codec)));
    consumer->setCallback(&calls);
    native.get()->video.display.width = 0;
    native.get()->video.display.height = 0;
    ASSERT_EQ(0, tmedia_consumer_prepare(native.get(), TMEDIA_CODEC(&codec)));
    EXPECT_EQ(std::make_tuple(1, 320, 240, 25),
              std::make_tuple(calls.prepares, calls.width, calls.height, calls.fps));
    EXPECT_EQ(tmedia_chroma_yuv420p, native.get()->video.in.chroma);
    EXPECT_EQ((tmedia_chroma_t)consumer->getChroma(), native.get()->video.display.chroma);
    EXPECT_EQ(320u, consumer->getDisplayWidth());
    EXPECT_EQ(240u, consumer->getDisplayHeight());

    std::string picture(150, '\0');
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = (char)i;
    // Lent frames by default.
    EXPECT_EQ(0, tmedia_consumer_consume(native.get(), picture.data(), picture.size(), nullptr));
    EXPECT_EQ(picture, calls.lastFrame);
    EXPECT_EQ(std::make_pair(320u, 240u), std::make_pair(calls.lastFrameWidth, calls.lastFrameHeight));
    // Into the application's buffer when it registered one: at most its size.
    std::string buffer(100, 'x');
    ASSERT_TRUE(consumer->setConsumeBuffer(buffer.data(), (unsigned)buffer.size()));
    calls.result = 7;
    EXPECT_EQ(7, tmedia_consumer_consume(native.get(), picture.data(), picture.size(), nullptr));
    EXPECT_EQ(std::make_pair(100u, 150u), calls.lastCopy);
    EXPECT_EQ(picture.substr(0, 100), buffer);
    EXPECT_EQ(1, calls.frames);

    kitbase_test::LogCapture log;
    EXPECT_EQ(-1, tmedia_consumer_consume(native.get(), nullptr, 10, nullptr));
    EXPECT_EQ(-1, tmedia_consumer_consume(native.get(), picture.data(), 0, nullptr));
    EXPECT_TRUE(log.errorLogged("Invalid parameter"));
    consumer->setCallback(nullptr);
    EXPECT_EQ(-1, tmedia_consumer_consume(native.get(), picture.data(), picture.size(), nullptr));
    EXPECT_TRUE(log.errorLogged("Cannot find consumer with id=" + std::to_string(consumer->getId())));
}

// Start, then stop with the table's result, then the instance goes away: a stop that failed runs again.
TEST_F(ProxyPlugins, DestroyingAStartedInstanceStopsItUnlessItsStopSucceeded) {
    struct Row {
        int stopResult;
        int stopsAfterDestruction;
    } rows[] = {{0, 1}, {-1, 2}};
    for (const Row& row : rows) {
        ConsumerCalls consumerCalls;
        ProducerCalls producerCalls;
        {
            Native<tmedia_consumer_t> consumer(tmedia_consumer_create(tmedia_video, 0));
            manager->findVideoConsumer(lastCreatedId())->setCallback(&consumerCalls);
            Native<tmedia_producer_t> producer(tmedia_producer_create(tmedia_video, 0));
            manager->findVideoProducer(lastCreatedId())->setCallback(&producerCalls);
            ASSERT_EQ(0, tmedia_consumer_start(consumer.get()));
            ASSERT_EQ(0, tmedia_producer_start(producer.get()));
            consumerCalls.result = producerCalls.result = row.stopResult;
            tmedia_consumer_stop(consumer.get());
            tmedia_producer_stop(producer.get());
        }
        EXPECT_EQ(row.stopsAfterDestruction, consumerCalls.stops) << row.stopResult;
        EXPECT_EQ(row.stopsAfterDestruction, producerCalls.stops) << row.stopResult;
    }
}

struct EncodeSink {
    std::atomic<int> calls{0};
    std::string last;
    uint32_t duration = 0;
    bool marker = false;
    static int encode(const void* data, const void* buffer, tsk_size_t size) {
        auto* self = (EncodeSink*)const_cast<void*>(data);
        self->last.assign((const char*)buffer, size);
        return ++self->calls;
    }
    static int send(const void* data, const void* buffer, tsk_size_t size, uint32_t duration,
                    tsk_bool_t marker) {
        auto* self = (EncodeSink*)const_cast<void*>(data);
        self->last.assign((const char*)buffer, size);
        self->duration = duration;
        self->marker = marker;
        return 1; // "the peer asked for a key frame"
    }
};

TEST_F(ProxyPlugins, ProducerPushesOnlyWhileStarted) {
    Native<tmedia_producer_t> native(tmedia_producer_create(tmedia_video, 0));
    ProxyVideoProducer* producer = manager->findVideoProducer(lastCreatedId());
    ASSERT_TRUE(producer);
    ProducerCalls calls;
    producer->setCallback(&calls);
    const std::string frame = "frame bytes";
    // Not wired to a session yet: nothing to do.
    EXPECT_EQ(0, producer->push(frame.data(), (unsigned)frame.size()));
    EncodeSink sink;
    tmedia_producer_set_enc_callback(native.get(), &EncodeSink::encode, &sink);
    tmedia_producer_set_raw_callback(native.get(), &EncodeSink::send, &sink);
    EXPECT_EQ(-1, producer->push(frame.data(), (unsigned)frame.size()));
    ASSERT_EQ(0, tmedia_producer_start(native.get()));
    EXPECT_EQ(1, producer->push(frame.data(), (unsigned)frame.size()));
    EXPECT_EQ(frame, sink.last);
    // A pause changes nothing for the pushes.
    ASSERT_EQ(0, tmedia_producer_pause(native.get()));
    EXPECT_EQ(2, producer->push(frame.data(), (unsigned)frame.size()));
    ASSERT_EQ(0, tmedia_producer_stop(native.get()));
    EXPECT_EQ(-1, producer->push(frame.data(), (unsigned)frame.size()));
    EXPECT_EQ(2, sink.calls.load());
    // Packets of an external encoder go out whatever the state, with their duration and marker.
    EXPECT_EQ(1, producer->pushEncoded("nal", 3, 3000, true));
    EXPECT_EQ("nal", sink.last);
    EXPECT_EQ(3000u, sink.duration);
    EXPECT_TRUE(sink.marker);
    EXPECT_EQ(std::make_tuple(1, 1, 1), std::make_tuple(calls.starts, calls.pauses, calls.stops));
}

TEST_F(ProxyPlugins, ProducerSettingsReachTheNativeInstance) {
    Native<tmedia_producer_t> native(tmedia_producer_create(tmedia_video, 0));
    ProxyVideoProducer* producer = manager->findVideoProducer(lastCreatedId());
    ASSERT_TRUE(producer);
    ProducerCalls calls;
    producer->setCallback(&calls);
    EXPECT_TRUE(producer->setRotation(90));
    EXPECT_TRUE(producer->setChroma(tmedia_chroma_uyvy422));
    EXPECT_EQ(90, producer->getRotation());
    EXPECT_EQ(tmedia_chroma_uyvy422, producer->getChroma());

    tmedia_codec_video_t codec{};
    TMEDIA_CODEC(&codec)->type = tmedia_video;
    codec.out.width = 352, codec.out.height = 288, codec.out.fps = 15;
    ASSERT_EQ(0, tmedia_producer_prepare(native.get(), TMEDIA_CODEC(&codec)));
    EXPECT_EQ(std::make_tuple(352, 288, 15), std::make_tuple(calls.width, calls.height, calls.fps));
    const tmedia_producer_t* n = native.get();
    EXPECT_EQ(std::make_tuple(tmedia_chroma_uyvy422, 90, (tsk_size_t)352, (tsk_size_t)288),
              std::make_tuple(n->video.chroma, n->video.rotation, n->video.width, n->video.height));
    // The camera's real size is the size of the frames the session converts from.
    EXPECT_TRUE(producer->setActualCameraOutputSize(640, 480));
    EXPECT_EQ(std::make_pair((tsk_size_t)640, (tsk_size_t)480),
              std::make_pair(n->video.width, n->video.height));
    // And a prepare afterwards keeps it.
    ASSERT_EQ(0, tmedia_producer_prepare(native.get(), TMEDIA_CODEC(&codec)));
    EXPECT_EQ(std::make_pair((tsk_size_t)640, (tsk_size_t)480),
              std::make_pair(n->video.width, n->video.height));
}

// Detaching a callback waits for the call in progress, so the application may delete it right after.
TEST_F(ProxyPlugins, SettingTheCallbackWaitsForTheCallInProgress) {
    Native<tmedia_consumer_t> native(tmedia_consumer_create(tmedia_video, 0));
    ProxyVideoConsumer* consumer = manager->findVideoConsumer(lastCreatedId());
    ASSERT_TRUE(consumer);
    struct Blocking : ConsumerCalls {
        std::mutex m;
        std::condition_variable cv;
        bool inside = false, release = false;
        int consume(const ProxyVideoFrame*) override {
            std::unique_lock<std::mutex> lock(m);
            inside = true;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
            return 0;
        }
    } calls;
    consumer->setCallback(&calls);
    std::thread decoder([&] { tmedia_consumer_consume(native.get(), "abc", 3, nullptr); });
    {
        std::unique_lock<std::mutex> lock(calls.m);
        ASSERT_TRUE(calls.cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls.inside; }));
    }
    std::atomic<bool> detached{false};
    std::thread app([&] {
        consumer->setCallback(nullptr);
        detached = true;
    });
    // While the frame is being consumed the detach cannot finish (given a while to do so wrongly).
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!detached && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    {
        std::unique_lock<std::mutex> lock(calls.m);
        EXPECT_FALSE(detached.load());
        calls.release = true;
        calls.cv.notify_all();
    }
    app.join();
    decoder.join();
    EXPECT_TRUE(detached.load());
}

TEST_F(ProxyPlugins, WithoutManagerInstancesHaveNoPartnerAndLookupsFail) {
    kitbase_test::LogCapture log;
    delete manager;
    EXPECT_EQ(nullptr, ProxyPluginMgr::getInstance());
    EXPECT_TRUE(log.errorLogged("No instance of the manager could be found"));
    {
        Native<tmedia_consumer_t> consumer(tmedia_consumer_create(tmedia_video, 0));
        Native<tmedia_producer_t> producer(tmedia_producer_create(tmedia_video, 0));
        ASSERT_TRUE(consumer.get());
        ASSERT_TRUE(producer.get());
        EXPECT_EQ(-1, tmedia_consumer_start(consumer.get()));
        EXPECT_EQ(-1, tmedia_producer_start(producer.get()));
        EXPECT_EQ(-1, tmedia_consumer_consume(consumer.get(), "abc", 3, nullptr));
        EXPECT_TRUE(log.errorLogged("No ProxyPluginMgr"));
    }
    manager = ProxyPluginMgr::createInstance(&pluginRecorder());
    ASSERT_TRUE(manager);
}

TEST(ProxyPluginDefaults, ClassDefaultsApplyToPluginsMadeAfterwards) {
    bindings_test::setUpMediaFramework();
    ProxyVideoConsumer::setDefaultChroma(tmedia_chroma_nv12);
    ProxyVideoConsumer::setDefaultAutoResizeDisplay(false);
    ProxyVideoProducer::setDefaultChroma(tmedia_chroma_rgb32);
    Native<tmedia_consumer_t> consumer(tmedia_consumer_create(tmedia_video, 0));
    const uint64_t consumerId = pluginRecorder().created().back().first;
    Native<tmedia_producer_t> producer(tmedia_producer_create(tmedia_video, 0));
    const uint64_t producerId = pluginRecorder().created().back().first;
    ProxyPluginMgr* manager = ProxyPluginMgr::getInstance();
    EXPECT_EQ(tmedia_chroma_nv12, manager->findVideoConsumer(consumerId)->getChroma());
    EXPECT_FALSE(manager->findVideoConsumer(consumerId)->getAutoResizeDisplay());
    EXPECT_EQ(tmedia_chroma_rgb32, manager->findVideoProducer(producerId)->getChroma());
    ProxyVideoConsumer::setDefaultChroma(tmedia_chroma_rgb32);
    ProxyVideoConsumer::setDefaultAutoResizeDisplay(true);
    ProxyVideoProducer::setDefaultChroma(tmedia_chroma_nv12);
}

} // namespace
