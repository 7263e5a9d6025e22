// The camera producer and the bitmap video consumer as a call session sees them (its video ends), the
// provider that finds them by plugin id, and the call screens' way to give a call its views.
#pragma once

#include <memory>

#include "engine/sip/NgnCallVideo.h"

namespace ui {
class VideoView;
class View;
} // namespace ui

namespace zavrel::engine {

class NgnAVSession;
class NgnProxyVideoConsumer;
class NgnProxyVideoProducer;

class NgnProxyCallVideoProducer : public NgnCallVideoProducer {
public:
    explicit NgnProxyCallVideoProducer(std::shared_ptr<NgnProxyVideoProducer> producer);
    void setUseHardwareEncoder(bool use) override;
    void setProfile(int profile) override;
    void setBitrate(int kbps) override;
    bool setVideoSize(int width, int height) override;
    bool toggleCamera() override;
    void setOrientation(int orientation) override;
    void setPaused(bool paused) override;
    void setPreview(std::shared_ptr<ui::View> view) override;
    const std::shared_ptr<NgnProxyVideoProducer>& producer() const { return mProducer; }

private:
    std::shared_ptr<NgnProxyVideoProducer> mProducer;
};

class NgnProxyCallVideoConsumer : public NgnCallVideoConsumer {
public:
    explicit NgnProxyCallVideoConsumer(std::shared_ptr<NgnProxyVideoConsumer> consumer);
    void setOrientation(int orientation) override;
    void setDisplay(std::shared_ptr<ui::VideoView> view) override;
    const std::shared_ptr<NgnProxyVideoConsumer>& consumer() const { return mConsumer; }

private:
    std::shared_ptr<NgnProxyVideoConsumer> mConsumer;
};

// Backed by the proxy plugin registry; NgnProxyPluginMgr::initialize installs one in NgnAVSession.
class NgnProxyCallVideoPlugins : public NgnCallVideoPlugins {
public:
    std::shared_ptr<NgnCallVideoProducer> producerWithId(uint64_t pluginId) override;
    std::shared_ptr<NgnCallVideoConsumer> consumerWithId(uint64_t pluginId) override;
};

// The call screens' views of a call (main thread): the remote pictures go to the video view, the local
// preview to the view (null removes either). False when the call has no such video end yet.
bool setRemoteVideoDisplay(const NgnAVSession& session, std::shared_ptr<ui::VideoView> display);
bool setLocalVideoDisplay(const NgnAVSession& session, std::shared_ptr<ui::View> preview);

} // namespace zavrel::engine
