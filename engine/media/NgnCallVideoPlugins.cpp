/*
 * Adapts the proxy video producer and consumer to the interfaces a call session works with. A
 * plugin id is looked up in the proxy registry, and the object found is wrapped in an adapter that
 * forwards each call straight to it. The adapters hold no state beyond that shared pointer, so
 * settings made through one land in the proxy itself. The two free functions at the end go the
 * other way, handing a screen's view to the session.
 */
#include "engine/media/NgnCallVideoPlugins.h"

#include "engine/media/NgnProxyPluginMgr.h"
#include "engine/media/NgnProxyVideoConsumer.h"
#include "engine/media/NgnProxyVideoProducer.h"
#include "engine/sip/NgnAVSession.h"

namespace zavrel::engine {

// The pointer must not be null: the forwarding methods dereference it unchecked, and
// producerWithId wraps only a producer it found.
NgnProxyCallVideoProducer::NgnProxyCallVideoProducer(std::shared_ptr<NgnProxyVideoProducer> producer)
    : mProducer(std::move(producer)) {}
void NgnProxyCallVideoProducer::setUseHardwareEncoder(bool use) {
    mProducer->setUseHardwareEncoder(use);
}
void NgnProxyCallVideoProducer::setProfile(int profile) {
    mProducer->setProfile(profile);
}
void NgnProxyCallVideoProducer::setBitrate(int kbps) {
    mProducer->setBitrate(kbps);
}
bool NgnProxyCallVideoProducer::setVideoSize(int width, int height) {
    return mProducer->setVideoSize(width, height);
}
bool NgnProxyCallVideoProducer::toggleCamera() {
    return mProducer->toggleCamera();
}
void NgnProxyCallVideoProducer::setOrientation(int orientation) {
    mProducer->setOrientation(orientation);
}
void NgnProxyCallVideoProducer::setPaused(bool paused) {
    mProducer->setPaused(paused);
}
// Null is passed on like a view, not filtered here.
void NgnProxyCallVideoProducer::setPreview(std::shared_ptr<ui::View> view) {
    mProducer->setPreview(std::move(view));
}

NgnProxyCallVideoConsumer::NgnProxyCallVideoConsumer(std::shared_ptr<NgnProxyVideoConsumer> consumer)
    : mConsumer(std::move(consumer)) {}
void NgnProxyCallVideoConsumer::setOrientation(int orientation) {
    mConsumer->setOrientation(orientation);
}
void NgnProxyCallVideoConsumer::setDisplay(std::shared_ptr<ui::VideoView> view) {
    mConsumer->setDisplay(std::move(view));
}

// Every successful lookup builds a new adapter, so asking twice for one id gives two different
// pointers; compare producer() to tell whether they share a proxy.
std::shared_ptr<NgnCallVideoProducer> NgnProxyCallVideoPlugins::producerWithId(uint64_t pluginId) {
    auto producer = NgnProxyPluginMgr::getVideoProducerWithId(pluginId);
    return producer ? std::make_shared<NgnProxyCallVideoProducer>(std::move(producer)) : nullptr;
}

// The null test is evaluated before the move, so an unknown id yields null rather than an adapter
// around nothing.
std::shared_ptr<NgnCallVideoConsumer> NgnProxyCallVideoPlugins::consumerWithId(uint64_t pluginId) {
    auto consumer = NgnProxyPluginMgr::getVideoConsumerWithId(pluginId);
    return consumer ? std::make_shared<NgnProxyCallVideoConsumer>(std::move(consumer)) : nullptr;
}

bool setRemoteVideoDisplay(const NgnAVSession& session, std::shared_ptr<ui::VideoView> display) {
    return session.setRemoteVideoDisplay(std::move(display));
}

bool setLocalVideoDisplay(const NgnAVSession& session, std::shared_ptr<ui::View> preview) {
    return session.setLocalVideoDisplay(std::move(preview));
}

} // namespace zavrel::engine
