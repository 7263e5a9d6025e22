// The video ends of a call as the engine's media side hands them out: the camera producer and the
// consumer that shows the remote pictures. A call session finds them by the id of the media plugin
// that stands for its video session; without a provider installed, calls simply have no video ends
// (audio calls do not need one).
#pragma once

#include <cstdint>
#include <memory>

namespace ui {
class View;
class VideoView;
} // namespace ui

namespace zavrel::engine {

class NgnCallVideoProducer {
public:
    virtual ~NgnCallVideoProducer() = default;
    virtual void setUseHardwareEncoder(bool use) = 0;
    // H.264 profile: 66 Baseline, 77 Main, 100 High.
    virtual void setProfile(int profile) = 0;
    virtual void setBitrate(int kbps) = 0;
    // Restarts a running capture at the new size; false without a producer to capture for.
    virtual bool setVideoSize(int width, int height) = 0;
    virtual bool toggleCamera() = 0;
    // The device orientation (1 portrait, 2 upside down, 3 landscape left, 4 landscape right).
    virtual void setOrientation(int orientation) = 0;
    // Holding a call stops sending pictures; resuming sends them again.
    virtual void setPaused(bool paused) = 0;
    // Main thread. The view that shows the local camera, or null to remove it; the camera runs only
    // while one is set.
    virtual void setPreview(std::shared_ptr<ui::View> view) = 0;
};

class NgnCallVideoConsumer {
public:
    virtual ~NgnCallVideoConsumer() = default;
    // 0 upright, 1 upside down, 2 and 3 the two landscapes.
    virtual void setOrientation(int orientation) = 0;
    // Main thread. The view that shows the remote pictures, or null.
    virtual void setDisplay(std::shared_ptr<ui::VideoView> view) = 0;
};

class NgnCallVideoPlugins {
public:
    virtual ~NgnCallVideoPlugins() = default;
    // The application's object for a media plugin id, or null.
    virtual std::shared_ptr<NgnCallVideoProducer> producerWithId(uint64_t pluginId) = 0;
    virtual std::shared_ptr<NgnCallVideoConsumer> consumerWithId(uint64_t pluginId) = 0;
};

} // namespace zavrel::engine
