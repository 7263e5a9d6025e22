#include "screens/call/InCallMonitor.h"

#include <algorithm>

namespace zavrel::call {

InCallMonitor::InCallMonitor(CallPage page, const CallStatisticsSource& stats, InCallMonitorHost& host,
                             MonitorClock& clock)
    : page_(page), stats_(stats), host_(host), clock_(clock), alive_(std::make_shared<bool>(true)) {}

InCallMonitor::~InCallMonitor() {
    *alive_ = false;
    timer_.reset();
}

void InCallMonitor::followCall(long callId) {
    if (callId == callId_) return;
    // A page lives on for the next call: an error of the last one must not switch this one.
    callId_ = callId;
    forceReConnection_ = false;
    tcpRefused_ = false;
    tellingTcpRefused_ = false;
    noticeShown_ = false;
    ticksSinceUpdate_ = -1;
}

void InCallMonitor::start(long callId) {
    followCall(callId);
    lastSeqFrame_ = 0;
    receiveDataCount_ = 0;
    lastCumulativeLost_ = 0;
    reconnecting_ = false;
    reconnectCount_ = 0;
    exitFlag_ = false;
    timer_.reset();
    timer_ = clock_.startRepeating(1.0, [this] { tick(); });
}

void InCallMonitor::stop() {
    timer_.reset();
}

void InCallMonitor::onMediaUpdated() {
    reconnecting_ = false;
    reconnectCount_ = 0;
    ticksSinceUpdate_ = 0;
    // One move is often confirmed twice (media updated, answer processed): the second must not take
    // the notice away.
    if (tellingTcpRefused_)
        host_.showNotice(kTcpUnavailable);
    else if (!noticeShown_)
        host_.dismissProgress();
    noticeShown_ = noticeShown_ || tellingTcpRefused_;
    tellingTcpRefused_ = false;
}

void InCallMonitor::onTransportError(long callId) {
    // The media of a call that starts on TCP may fail before the monitor starts: kept for that call.
    followCall(callId);
    if (reconnecting_ && switchingToUdp_) return;
    forceReConnection_ = true;
    // A video packet that cannot be sent over UDP reports the same error: that is not the proxy's.
    if (stats_.statistic(kStatAudio, "tcp") != 0 || stats_.statistic(kStatVideo, "tcp") != 0)
        tcpRefused_ = true;
}

void InCallMonitor::beginManualSwitch() {
    noticeShown_ = false;
    reconnectCount_ = 0;
    reconnecting_ = true;
    switchingToUdp_ = false;
}

void InCallMonitor::hangUpLater() {
    clock_.post([this, alive = alive_] {
        if (!*alive || exitFlag_) return;
        stop();
        host_.hangUp();
        exitFlag_ = true;
    });
}

void InCallMonitor::switchTransport(bool toTcp, const std::string& progress) {
    noticeShown_ = false;
    reconnectCount_ = 0;
    reconnecting_ = true;
    switchingToUdp_ = !toTcp;
    host_.showProgress(progress);
    forceReConnection_ = false;
    if (page_ == CallPage::Video) host_.setTransportTitle(toTcp ? "TCP" : "UDP");
    // Both media move together. Called here on the main thread: the session only sends a re-INVITE,
    // which does not wait for the answer.
    host_.switchMediaProtocol(toTcp, toTcp);
}

void InCallMonitor::tick() {
    if (!stats_.hasSession() || !stats_.isConnected()) return;
    if (page_ == CallPage::Audio && !stats_.hasMediaManager()) return;

    if (reconnecting_) {
        if (reconnectCount_++ < kReconnectTicks) return;
        host_.showProgress("Fail to reconnect.");
        hangUpLater();
        return;
    }
    if (!stats_.hasMediaManager()) return;

    const bool audioOverTcp = stats_.statistic(kStatAudio, "tcp") != 0;
    const bool videoOverTcp = stats_.statistic(kStatVideo, "tcp") != 0;
    const int audioSeq = stats_.statistic(kStatAudio, "last_receive_seq");
    int audioSilence = stats_.statistic(kStatAudio, "last_receive_time_duration");
    // Media restarted by a re-negotiation (a switch) cannot have arrived before it: the silence of the
    // switch itself would otherwise switch straight back.
    if (ticksSinceUpdate_ >= 0 && ticksSinceUpdate_ <= kSilenceAnyPeerMs / 1000)
        audioSilence = std::min(audioSilence, 1000 * ++ticksSinceUpdate_);
    const bool held = stats_.isLocalHeld() || stats_.isRemoteHeld();

    if (page_ == CallPage::Video) {
        const bool hide = stats_.statistic(kStatVideo, "last_receive_time_duration") > kRemoteVideoHideMs;
        if (hide != remoteVideoHidden_) {
            remoteVideoHidden_ = hide;
            host_.setRemoteVideoHidden(hide);
        }
    }

    if (stats_.isOutgoing()) {
        if (audioSeq != lastSeqFrame_) {
            lastSeqFrame_ = audioSeq;
            ++receiveDataCount_;
        }
        if (!videoOverTcp) {
            const int lost = stats_.statistic(kStatVideo, "cumulative_no_lost");
            if (lost != lastCumulativeLost_) {
                lastCumulativeLost_ = lost;
                host_.log("Total lost packet=" + std::to_string(lost) +
                          ", packet loss rate=" + std::to_string(stats_.statistic(kStatVideo, "fraction")));
            }
        }
        if (held || reconnecting_) return;
        const auto agent = stats_.remoteUserAgent();
        // Peers of the service ("kwyd" in their User-Agent) may pause media early in a call; others
        // that send nothing for 5 s before 8 seconds with audio are switched at once.
        const bool earlySilence = agent && !agent->empty() && agent->find("kwyd") == std::string::npos &&
                                  audioSilence > kSilenceEarlyMs && receiveDataCount_ < kEarlyReceiveTicks;
        if (forceReConnection_ && tcpRefused_) {
            // Not to the other transport of the audio: after a video moved alone that would take the
            // audio to the proxy that just failed.
            tcpRefused_ = false;
            tellingTcpRefused_ = true;
            switchTransport(false, kTcpUnavailable);
        } else if (audioSilence > kSilenceAnyPeerMs || earlySilence || forceReConnection_) {
            // To the other transport of the audio.
            switchTransport(!audioOverTcp, "The network is not stable now, we are connecting again...");
        }
        return;
    }

    if (exitFlag_ || held) return;
    if (stats_.statistic(kStatAudio, "last_receive_time_duration") > kBrokenLinkMs &&
        stats_.statistic(kStatVideo, "last_receive_time_duration") > kBrokenLinkMs) {
        host_.showProgress("The Connection is broken");
        hangUpLater();
    }
}

} // namespace zavrel::call
