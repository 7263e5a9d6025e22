/*
 * Points the engine at a local server, records the events it posts and judges the sound of its
 * calls. A test creates SipEvents before it registers, because only events posted during the
 * recorder's life are kept; configureAccount then stores the settings, and registerAndWait looks
 * for the outcome in the recorder. For calls, useFileAudio replaces the microphone with a tone,
 * waitForHeardPackets holds on until enough media has arrived, and dominantTone tells which tone a
 * recording contains. The far end is baresip or a second run of this same program.
 */
#include "tests/engine/sip/sip_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnPresenceEventArgs.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStorageService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnMessagingSession.h"
#include "engine/sip/NgnMsrpEventArgs.h"
#include "engine/sip/NgnMsrpSession.h"
#include "engine/sip/NgnOptionEventArgs.h"
#include "engine/sip/NgnOptionsSession.h"
#include "engine/sip/NgnPublicationEventArgs.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "engine/sip/NgnRegistrationSession.h"
#include "engine/sip/NgnStackEventArgs.h"
#include "engine/sip/NgnSubscriptionEventArgs.h"
#include "engine/sip/NgnSubscriptionSession.h"
#include "kit/bindings/MediaSessionMgr.h"
#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/AudioDevice.h"
#include "tests/support/audio_signals.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;

namespace sip_test {

void configureAccount(const std::string& user, int port, const std::string& password) {
    auto config = NgnEngine::getInstance()->getConfigurationService();
    const std::string domain = "127.0.0.1:" + std::to_string(port);
    config->setStringWithKey("NETWORK_REALM", domain);
    config->setStringWithKey("IDENTITY_IMPI", user);
    config->setStringWithKey("IDENTITY_IMPU_2", "sip:" + user + "@" + domain);
    config->setStringWithKey("IDENTITY_PASSWORD", password);
    config->setStringWithKey("NETWORK_PCSCF_HOST_2", "127.0.0.1");
    config->setIntWithKey("NETWORK_PCSCF_PORT", port);
    config->setStringWithKey("NETWORK_TRANSPORT", "udp");
    config->setStringWithKey("NETWORK_IP_VERSION", "ipv4");
    config->setBoolWithKey("NATT_USE_STUN", false);
    config->setBoolWithKey("NETWORK_USE_SIGBBQ", false);
    config->setBoolWithKey("NETWORK_USE_SIGCOMP", false);
}

// A new session class with a registry of its own has to be added here, or tests would finish while
// its sessions are still alive.
bool registriesEmpty() {
    return NgnRegistrationSession::count() == 0 && NgnMessagingSession::count() == 0 &&
           NgnOptionsSession::count() == 0 && NgnSubscriptionSession::count() == 0 &&
           NgnPublicationSession::count() == 0 && NgnMsrpSession::count() == 0 && NgnAVSession::count() == 0;
}

// Registers one observer for each name. The callbacks capture this, so the recorder must stay
// where it is in memory, which the deleted copy operations ensure.
SipEvents::SipEvents() {
    for (const char* name :
         {kNgnRegistrationEventArgs_Name, kNgnStackEventArgs_Name, kNgnMessagingEventArgs_Name,
          kNgnOptionEventArgs_Name, kNgnSubscriptionEventArgs_Name, kNgnPresenceEventArgs_Name,
          kNgnPublicationEventArgs_Name, kNgnInviteEventArgs_Name, kNgnMsrpEventArgs_Name})
        zavrel::foundation::NotificationCenter::defaultCenter().addObserver(
            this, name, [this, name](const zavrel::foundation::Notification& n) {
                // Posts may come from another thread while a test reads the list.
                std::lock_guard lock(mutex_);
                if (std::this_thread::get_id() != mainThread_) offMainThread_ = true;
                // An object that is no NgnEventArgs is still recorded under its name; waitFor
                // passes over it when its own cast gives null.
                entries_.push_back({name, n.objectAs<NgnEventArgs>()});
            });
}

SipEvents::~SipEvents() {
    // The observers point to this object, so they have to go before its members do.
    zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

std::vector<SipEvents::Entry> SipEvents::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

// Returns nothing itself: the match function stores what it found, and after a time-out it has
// stored nothing. An entry that does not match stays available to later waits, and only the one
// returned is marked as used. Indexes can serve as marks because entries are only ever appended.
void SipEvents::waitForEntry(const std::string& name, const std::function<bool(const Entry&)>& match,
                             int timeoutMs) {
    zavrel::test::waitUntil(
        [&] {
            // The lock is taken anew for each attempt, so events can be added in between. It is
            // held while match runs, so a predicate must not call entries(), which takes the same
            // mutex.
            std::lock_guard lock(mutex_);
            for (size_t i = 0; i < entries_.size(); ++i) {
                if (entries_[i].name != name ||
                    std::find(consumed_.begin(), consumed_.end(), i) != consumed_.end())
                    continue;
                if (match(entries_[i])) {
                    consumed_.push_back(i);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

void startHistory() {
    NgnEngine::getInstance()->getStorageService()->start();
    NgnEngine::getInstance()->getHistoryService()->start();
}

std::string homeFile(const std::string& name) {
    const char* home = std::getenv("ZAVREL_HOME");
    // Building a path from a null pointer is undefined, hence the fallback when the variable is
    // not set.
    return (std::filesystem::path(home ? home : "/tmp") / name).string();
}

bool useFileAudio(double hz, const std::string& in, const std::string& out) {
    constexpr uint32_t kRate = 16000;
    tdav_wav_pcm pcm;
    pcm.rate = kRate;
    // Sixty seconds at 16000 samples a second make 960000 samples.
    pcm.samples = zavrel_test::sine(kRate, 60.0, hz, 8000);
    zavrel::av::AudioDeviceConfiguration c;
    if (!tdav_wav_write(in, pcm) || !zavrel::av::AudioDeviceConfiguration::parse("file:" + in + ":" + out, c))
        return false;
    // Reached only when the tone was written and the description parsed, so a failure leaves the
    // current device setting as it was.
    zavrel::av::AudioDeviceConfiguration::setCurrent(c);
    return true;
}

namespace {
// Goertzel's method: a two-step recurrence tuned to one frequency, cheaper than a full transform
// for a few tones. At 16000 Hz a 1000 Hz tone gives k = 2 cos(pi/8), about 1.848. The result grows
// with the number of samples, so it is only fit for comparing tones over the same recording.
double goertzelPower(const std::vector<int16_t>& s, uint32_t rate, double hz) {
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double a = 0, b = 0;
    for (int16_t x : s) {
        const double y = x + k * a - b;
        b = a;
        a = y;
    }
    return a * a + b * b - k * a * b;
}
} // namespace

bool waitForHeardPackets(zavrel::engine::NgnAVSession& call, int packets, int timeoutMs, int media) {
    // Lives outside the polled function so that the count carries over from one attempt to the
    // next.
    HeardPackets heard;
    return zavrel::test::waitUntil(
        [&] {
            MediaSessionMgr* mgr = call.getMediaSessionMgr();
            // The session may have no media manager yet; that means trying again, not giving up.
            if (!mgr) return false;
            // The first reading only sets the starting point. Readings of 100, 103 and 110 count
            // 0, 3 and 10 packets, and a step from 65534 to 2 counts 4 because the difference is
            // taken modulo 65536.
            heard.see(mgr->sessionGetInt32(twrap_media_type_t(media), "last_receive_seq"));
            return heard.count >= packets;
        },
        timeoutMs);
}

double dominantTone(const std::string& wavPath, const std::vector<double>& tones) {
    tdav_wav_pcm pcm;
    std::string error;
    if (!tdav_wav_read(wavPath, &pcm, &error)) return -1;
    std::vector<int16_t> first; // the first channel
    // The step is at least 1, since a channel count of 0 would keep the loop from ever advancing.
    for (size_t i = 0; i < pcm.samples.size(); i += std::max<size_t>(pcm.channels, 1))
        first.push_back(pcm.samples[i]);
    // Near silence has to be ruled out first, because the comparison below looks only at ratios
    // and could pick a tone out of faint noise.
    if (first.empty() || zavrel_test::powerDb(first, 0, first.size()) < -50) return 0;
    std::vector<double> power;
    for (double hz : tones)
        power.push_back(goertzelPower(first, pcm.rate, hz));
    // With powers of 500, 40 and 20 the first tone wins, as 500 is at least 400. With 300 and 40
    // none does. A list of one tone has no rival, so that tone is returned for any recording that
    // is not silent.
    for (size_t i = 0; i < tones.size(); ++i) {
        bool dominant = true;
        for (size_t j = 0; j < tones.size(); ++j)
            if (j != i && power[i] < 10 * power[j]) dominant = false;
        if (dominant) return tones[i];
    }
    return 0;
}

std::unique_ptr<zavrel::test::PeerProcess> startSecondEngine(const std::string& testName, const char* envName,
                                                             int port) {
    zavrel::test::PeerOptions options;
    // On Linux this link leads to the running program, so the second engine is the same build in a
    // process of its own.
    options.program = std::filesystem::read_symlink("/proc/self/exe").string();
    options.args = {"--gtest_filter=" + testName};
    options.env[envName] = std::to_string(port);
    // The chosen test has to print this text itself once it has registered; otherwise the start
    // fails after 20 seconds.
    options.readyText = "peer registered";
    options.readyTimeoutMs = 20000;
    std::string error;
    auto peer = zavrel::test::PeerProcess::start(options, &error);
    EXPECT_TRUE(peer) << error;
    return peer;
}

bool registerAndWait(SipEvents& events) {
    auto sip = NgnEngine::getInstance()->getSipService();
    if (sip->registerIdentity() != 1) return false;
    // A refusal ends the wait early, and isRegistered then tells it from a success. A time-out
    // gives null and so false.
    return events.waitFor<NgnRegistrationEventArgs>(kNgnRegistrationEventArgs_Name, [](const auto& e) {
        return e.eventType() == REGISTRATION_OK || e.eventType() == REGISTRATION_NOK;
    }) && sip->isRegistered();
}

std::unique_ptr<zavrel::test::PeerProcess> startRegisteredBob(const std::string& domain, std::string* error,
                                                              const std::string& extraConfig,
                                                              const std::string& user,
                                                              const std::string& contact) {
    // The accounts and contacts files are replaced, while the config is only added to, so the base
    // settings remain and extraConfig comes last.
    zavrel::test::PeerOptions b = zavrel::test::peers::baresip(user);
    // The password is the default one of configureAccount, and the automatic answer mode lets
    // calls to this peer connect without anyone picking up.
    b.files["accounts"] = "<sip:" + user + "@" + domain + ">;auth_pass=secret;regint=300;answermode=auto\n";
    b.files["contacts"] = "\"Alice\" <sip:" + contact + "@" + domain + ">\n";
    b.files["config"] += "module_app contact.so\n";
    // Its tone source runs at 48 kHz only: baresip resamples to a call's rate when told the rates.
    b.files["config"] +=
        "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n" + extraConfig;
    auto baresip = zavrel::test::PeerProcess::start(b, error);
    // A running process has not necessarily registered, so its output is watched for the
    // registrar's 200 OK. The error pointer is written through here and must not be null.
    if (baresip && !baresip->waitForOutput("200 OK", 15000)) {
        *error = user + " did not register: " + baresip->output();
        return nullptr;
    }
    return baresip;
}

} // namespace sip_test
