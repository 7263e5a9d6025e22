// The process's audio session: whether audio is active and for what (calls or media), the I/O buffer
// duration the units ask their devices for, the loudspeaker override and the current route, and the
// route-change and interruption events. The kit reaches it through its audio driver; the sound
// service and the call screens observe it.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zavrel::av {

enum class AudioSessionCategory { PlayAndRecord, MediaPlayback };

// Why the route changed (the values the route listeners of the call screens and the sound service
// compare with).
enum AudioRouteChangeReason {
    AudioRouteChangeReasonUnknown = 0,
    AudioRouteChangeReasonNewDeviceAvailable = 1,
    AudioRouteChangeReasonOldDeviceUnavailable = 2,
    AudioRouteChangeReasonCategoryChange = 3,
    AudioRouteChangeReasonOverride = 4,
};

class AudioSession {
public:
    using RouteListener = std::function<void(const std::string& route, int reason)>;
    using InterruptionListener = std::function<void(bool began)>;

    static AudioSession& sharedInstance();

    void setActive(bool active);
    bool isActive() const;
    void setCategory(AudioSessionCategory category);
    AudioSessionCategory category() const;
    // Voice-chat mode, mixing with and ducking others, headset input allowed.
    void setVoiceChat();
    bool isVoiceChat() const;

    // The units ask their devices for this buffer duration, at most 10 ms (shorter buffers add less
    // delay to the call) and at least 2.5 ms.
    void setPreferredIOBufferDuration(double seconds);
    double ioBufferDuration() const;
    // The duration asked for (at most 100 ms): the units call their clients at this pace (a call's
    // packet time) while their devices keep the short buffers.
    double preferredIOBufferDuration() const;

    // Loudspeaker forced on or off; a change is a route change (reason Override) when the route name changes.
    void setSpeakerOverride(bool speaker);
    bool speakerOverride() const;
    // With the loudspeaker as default, a route to the devices' own output becomes
    // "SpeakerAndMicrophone" (a headset route stays as it is).
    void setDefaultToSpeaker(bool on);
    bool defaultToSpeaker() const;
    // "Speaker" while the loudspeaker is forced, else the devices' own route.
    std::string currentRoute() const;
    // The devices' route changed (a headset came or went); listeners hear it when the current route changes.
    void setDeviceRoute(const std::string& route, int reason);

    // Listeners are called on the thread that caused the event, without any lock of the session held.
    // The returned id removes them.
    int addRouteChangeListener(RouteListener listener);
    void removeRouteChangeListener(int id);
    int addInterruptionListener(InterruptionListener listener);
    void removeInterruptionListener(int id);

    // Another program or the device took the audio away, and gave it back.
    void beginInterruption();
    void endInterruption();
    bool isInterrupted() const;

    // Back to the state of a fresh process (tests).
    void reset();

private:
    template <class L> struct Entry {
        int id;
        L listener;
    };
    void notifyRoute(const std::string& before, int reason);
    std::string routeLocked() const;

    mutable std::mutex mutex_; // guards every field below
    bool active_ = false;
    AudioSessionCategory category_ = AudioSessionCategory::MediaPlayback;
    bool voiceChat_ = false;
    double ioBufferDuration_ = 0.01;
    double preferredIOBufferDuration_ = 0.01;
    bool speakerOverride_ = false;
    bool defaultToSpeaker_ = false;
    std::string deviceRoute_ = "ReceiverAndMicrophone";
    bool interrupted_ = false;
    int nextId_ = 1;
    std::vector<Entry<RouteListener>> routeListeners_;
    std::vector<Entry<InterruptionListener>> interruptionListeners_;
};

} // namespace zavrel::av
