#include "engine/media/NgnCallVideoPlugins.h"

#include "engine/media/NgnProxyPluginMgr.h"
#include "engine/media/NgnProxyVideoConsumer.h"
#include "engine/media/NgnProxyVideoProducer.h"
#include "engine/sip/NgnAVSession.h"

namespace zavrel::engine {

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
void NgnProxyCallVideoProducer::pause() {
    mProducer->setPaused(true);
}
void NgnProxyCallVideoProducer::resume() {
    mProducer->setPaused(false);
}

NgnProxyCallVideoConsumer::NgnProxyCallVideoConsumer(std::shared_ptr<NgnProxyVideoConsumer> consumer)
    : mConsumer(std::move(consumer)) {}
void NgnProxyCallVideoConsumer::setOrientation(int orientation) {
    mConsumer->setOrientation(orientation);
}

std::shared_ptr<NgnCallVideoProducer> NgnProxyCallVideoPlugins::producerWithId(uint64_t pluginId) {
    auto producer = NgnProxyPluginMgr::getVideoProducerWithId(pluginId);
    return producer ? std::make_shared<NgnProxyCallVideoProducer>(std::move(producer)) : nullptr;
}

std::shared_ptr<NgnCallVideoConsumer> NgnProxyCallVideoPlugins::consumerWithId(uint64_t pluginId) {
    auto consumer = NgnProxyPluginMgr::getVideoConsumerWithId(pluginId);
    return consumer ? std::make_shared<NgnProxyCallVideoConsumer>(std::move(consumer)) : nullptr;
}

bool setRemoteVideoDisplay(const NgnAVSession& session, std::shared_ptr<ui::VideoView> display) {
    auto end = std::dynamic_pointer_cast<NgnProxyCallVideoConsumer>(session.getVideoConsumer());
    if (!end) return false;
    end->consumer()->setDisplay(std::move(display));
    return true;
}

bool setLocalVideoDisplay(const NgnAVSession& session, std::shared_ptr<ui::View> preview) {
    auto end = std::dynamic_pointer_cast<NgnProxyCallVideoProducer>(session.getVideoProducer());
    if (!end) return false;
    end->producer()->setPreview(std::move(preview));
    return true;
}

} // namespace zavrel::engine
