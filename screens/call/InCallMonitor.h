// The once-a-second watch over a connected call's media: when media stops arriving it asks for the
// media transport to switch (TCP through the media proxy, or back to UDP), gives the switch up when no
// re-negotiation confirms it, and hangs up an incoming call whose media died. Each call page runs one.
//
// The call's figures come from a statistics source, the ticks from a clock, and what the monitor
// decides goes to its host; all three are handed in, so the rules run in a test without a call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "screens/call/CallFailureMessage.h" // CallPage

namespace zavrel::call {

// Media types of the statistics (the engine's numbering).
inline constexpr int kStatAudio = 1;
inline constexpr int kStatVideo = 2;

// What the monitor reads of the call. A figure that cannot be read is 0.
class CallStatisticsSource {
public:
    virtual ~CallStatisticsSource() = default;
    virtual bool hasSession() const = 0;
    virtual bool isConnected() const = 0;
    virtual bool hasMediaManager() const = 0;
    virtual bool isOutgoing() const = 0;
    virtual bool isLocalHeld() const = 0;
    virtual bool isRemoteHeld() const = 0;
    virtual std::optional<std::string> remoteUserAgent() const = 0;
    // "tcp", "last_receive_seq", "last_receive_time_duration", "cumulative_no_lost", "fraction".
    virtual int32_t statistic(int mediaType, const char* key) const = 0;
};

// Repeating ticks and the main queue. The handle stops its timer when dropped.
class MonitorClock {
public:
    virtual ~MonitorClock() = default;
    virtual std::shared_ptr<void> startRepeating(double seconds, std::function<void()> tick) = 0;
    // Runs `work` on the main thread after the current event (the tick) has returned.
    virtual void post(std::function<void()> work) = 0;
};

// Where the monitor's decisions go. All calls come on the main thread.
class InCallMonitorHost {
public:
    virtual ~InCallMonitorHost() = default;
    virtual void showProgress(const std::string& text) = 0; // indefinite, localised by the host
    virtual void dismissProgress() = 0;
    // A notice that replaces the indicator for a few seconds, localised by the host.
    virtual void showNotice(const std::string&) {}
    // Re-negotiates both media onto the given transports (a re-INVITE; it does not block).
    virtual void switchMediaProtocol(bool videoTcp, bool audioTcp) = 0;
    virtual void hangUp() = 0;
    virtual void setRemoteVideoHidden(bool) {}
    virtual void setTransportTitle(const std::string&) {} // the transport being switched to
    virtual void log(const std::string&) {}
};

class InCallMonitor {
public:
    // Ticks after a switch request that only count; the next one gives up.
    static constexpr int kReconnectTicks = 44;
    static constexpr int kSilenceAnyPeerMs = 20000;
    static constexpr int kSilenceEarlyMs = 5000;
    static constexpr int kEarlyReceiveTicks = 8;
    static constexpr int kBrokenLinkMs = 45000;
    static constexpr int kRemoteVideoHideMs = 4000;
    // Told while, and once, the media come back to UDP because no media proxy took them over TCP.
    static constexpr const char* kTcpUnavailable =
        "TCP is not available: no media proxy answers. The call goes on over UDP.";

    // The three are borrowed and must outlive the monitor.
    InCallMonitor(CallPage page, const CallStatisticsSource& stats, InCallMonitorHost& host,
                  MonitorClock& clock);
    ~InCallMonitor();
    InCallMonitor(const InCallMonitor&) = delete;
    InCallMonitor& operator=(const InCallMonitor&) = delete;

    // Resets the counters and the flags and (re)starts the 1.0 s timer for the call `callId`: never two
    // timers. What the monitor learnt of an earlier call (a transport error) goes with that call.
    void start(long callId);
    void stop();
    bool isRunning() const { return timer_ != nullptr; }
    void tick();

    // Event 6 or 17: the switch is confirmed. The media it restarted get their time: silence counts from
    // here at the earliest.
    void onMediaUpdated();
    // Event 16: the next tick switches even while media flows. One that arrives while the monitor
    // moves the media back to UDP is the left transport's (each medium's connection reports its own)
    // and asks for nothing. With a medium on TCP it means no media proxy took it: the next tick takes
    // both media back to UDP (a video the user moved alone too) and says why.
    void onTransportError(long callId);
    void onTransportError() { onTransportError(callId_); }
    // A switch the user asked for (the video page's transport button).
    void beginManualSwitch();

    bool exitFlag() const { return exitFlag_; }
    void setExitFlag(bool on) { exitFlag_ = on; }
    bool reconnecting() const { return reconnecting_; }
    int reconnectCount() const { return reconnectCount_; }
    bool forceReConnection() const { return forceReConnection_; }
    int receiveDataCount() const { return receiveDataCount_; }
    bool remoteVideoHidden() const { return remoteVideoHidden_; }
    // The video page shows the remote view again when a call closes.
    void resetRemoteVideoHidden() { remoteVideoHidden_ = false; }

private:
    void switchTransport(bool toTcp, const std::string& progress);
    // What the monitor learnt of another call goes.
    void followCall(long callId);
    // Queued hang-up: runs once, whatever number of ticks queued it.
    void hangUpLater();

    CallPage page_;
    const CallStatisticsSource& stats_;
    InCallMonitorHost& host_;
    MonitorClock& clock_;
    std::shared_ptr<void> timer_;
    std::shared_ptr<bool> alive_; // queued work checks it: the monitor may be gone when it runs

    bool reconnecting_ = false;
    int reconnectCount_ = 0;
    bool forceReConnection_ = false;
    bool exitFlag_ = false;
    int lastSeqFrame_ = 0;
    int receiveDataCount_ = 0;
    int lastCumulativeLost_ = 0;
    bool remoteVideoHidden_ = false;
    long callId_ = 0;
    bool switchingToUdp_ = false;    // the monitor's switch under way moves the media to UDP
    bool tcpRefused_ = false;        // a medium on TCP reported that no media proxy took it
    bool tellingTcpRefused_ = false; // the switch under way is the way back from a refused TCP
    bool noticeShown_ = false;       // since the last switch: later confirmations leave it
    int ticksSinceUpdate_ = -1;      // ticks since the last re-negotiation of the call; -1: none yet
};

} // namespace zavrel::call
