// The registration watchdog and the life cycle of the application delegate.
#include <algorithm>
#include <chrono>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnNetworkService.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnSoundService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "engine/sip/NgnSipSession.h"
#include "engine/sip/NgnStackEventArgs.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/MediaSessionMgr.h"
#include "messaging/XMPPAccountBinder.h"
#include "messaging/XMPPService.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"
#include "screens/call/CallEventRouter.h"
#include "screens/shell/LoginViewController.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "whiteboard/screens/WBData.h"

namespace zavrel::screens {

namespace {

using engine::NgnEngine;

constexpr double kLongestRetryInterval = 300; // the back-off stops growing here

bool isCellular(int networkType) {
    return (networkType & (0x02 | 0x04 | 0x08 | 0x10)) != 0;
}

const char* k3GText =
    "Now only 3G/2.5G network is available.\nPlease enable 3G/2.5G option in the settings or "
    "enable WIFI network in your phone and try again.";

// The user's own server: the one typed at login. A retry of the login on the second server changes
// only NETWORK_REALM, so that one may already be the second server.
std::string usersOwnServer(engine::NgnConfigurationService& config) {
    const std::string typed = config.getStringWithKey("NETWORK_SERVER");
    return typed.empty() ? config.getStringWithKey("NETWORK_REALM") : typed;
}

// The server the registration goes to first: the proxy when one is set, else the user's server.
std::string signInServer(engine::NgnConfigurationService& config) {
    const std::string proxy = config.getStringWithKey("NETWORK_PCSCF_HOST_2");
    return proxy.empty() ? usersOwnServer(config) : proxy;
}

} // namespace

// 2 s, 10 s, 20 s, 30 s as the count grows; from 21 retries on the pause doubles every ten retries
// up to five minutes, so a server that is down for long is not hammered every 30 s for ever.
double iZavrelAppDelegate::retryIntervalForCount(int count) {
    if (count < 2) return 2;
    if (count < 11) return 10;
    if (count < 21) return 20;
    double interval = 30;
    for (int c = 31; c <= count && interval < kLongestRetryInterval; c += 10)
        interval *= 2;
    return std::min(interval, kLongestRetryInterval);
}

bool iZavrelAppDelegate::queryConfigurationAndRegister() {
    tsk_system_log("queryConfigurationAndRegister");
    NgnEngine* engine = NgnEngine::getInstance();
    auto network = engine->getNetworkService();
    auto config = engine->getConfigurationService();
    if (network->getNetworkType() == 0)
        network->setReachabilityHostName(config->getDefaultStringWithKey("NETWORK_REALM"));
    if (!network->isReachableHost(signInServer(*config))) {
        networkAlert(ui::localized("No network connection"));
        return false;
    }
    if (isCellular(network->getNetworkType()) && !config->getBoolWithKey("NETWORK_USE_3G")) {
        networkAlert(ui::localized(k3GText));
        return false;
    }
    mUserRealm = usersOwnServer(*config);
    // Another account signs in: a link's attempt, and the call it asked for, are over.
    if (mLinkAttempt && mLinkAttempt->profile != engine->profile()) mLinkAttempt.reset();
    const bool started = engine->getSipService()->registerIdentity() > 0;
    if (!started) iZavrelAlert(ui::localized("Can not connect the server!"));
    return started;
}

void iZavrelAppDelegate::onNetworkEvent() {
    NgnEngine* engine = NgnEngine::getInstance();
    auto network = engine->getNetworkService();
    auto sip = engine->getSipService();
    const bool reachable = network->isReachable();
    tsk_system_log("iZavrelAppDelegate///: NetworkEvent reachable=%s networkType=%i\n",
                   reachable ? "YES" : "NO", network->getNetworkType());
    if (reachable) {
        // Calls set up from now on ask for what the link carries: unrestricted on a LAN or Wi-Fi,
        // medium on a mobile network.
        MediaSessionMgr::defaultsSetBandwidthLevel(isCellular(network->getNetworkType()) ? 1 : 3);
        if (isCellular(network->getNetworkType()) &&
            !engine->getConfigurationService()->getBoolWithKey("NETWORK_USE_3G")) {
            networkAlert(ui::localized(k3GText));
            sip->stopStackAsynchronously();
            return;
        }
        if (sip->getRegistrationState() == engine::CONN_STATE_CONNECTING) {
            sip->registerIdentity();
            return;
        }
    }
    if (sip->getRegistrationState() == engine::CONN_STATE_CONNECTED || sip->isRegisteredByUser())
        sip->registerIdentity();
}

void iZavrelAppDelegate::onStackEvent(int eventType) {
    if (eventType != engine::STACK_START_OK) return;
    // A started stack plays through the loudspeaker until a call or the user says otherwise.
    NgnEngine::getInstance()->getSoundService()->setSpeakerEnabled(true);
    // The configuration service computes and hands the codec mask to the stack itself when it is
    // unset; a stored one is already the stack's.
}

void iZavrelAppDelegate::onRegistrationEvent(int eventType) {
    // The tabs are wanted once a sign-in starts: built on the main loop's next turn (the login
    // screen's progress shows first, the registrar's answer comes meanwhile), and at the latest when
    // it succeeds, before the login screen goes from over them.
    if (eventType == engine::REGISTRATION_INPROGRESS)
        foundation::dispatchMain([this, alive = std::weak_ptr<int>(mAlive)] {
            if (!alive.expired()) ensureTabBar();
        });
    if (eventType == engine::REGISTRATION_OK) ensureTabBar();
    NgnEngine* engine = NgnEngine::getInstance();
    auto sip = engine->getSipService();
    auto config = engine->getConfigurationService();
    if (eventType == engine::REGISTRATION_REPLACED) {
        if (mXmppService) mXmppService->unRegisterToken();
        sip->setAllowAutoLoginAfterOffline(false);
        config->setBoolWithKey("AutoLogin", false);
        if (auto presence = engine->getPresenceService()) presence->setMyPresence(0);
        sip->unRegisterIdentity();
        ui::AlertView::create(
            ui::localized("Login lost"),
            ui::localized("The same ID login at the other place.\nYou are offline forcely by the server!"),
            nullptr, ui::localized("OK"))
            ->show();
    } else {
        switch (sip->getRegistrationState()) {
        case engine::CONN_STATE_NONE:
        case engine::CONN_STATE_TERMINATED:
            // The whiteboard disconnects and clears itself when it next appears.
            whiteboard::WBData::getInstance().setIsLogOut(true);
            config->setStringWithKey("CallAfterLogin", "");
            mLinkAttempt.reset();
            break;
        case engine::CONN_STATE_CONNECTED: {
            engine->registerOK();
            // The link's attempt, when this registration is its account's.
            std::optional<LinkAttempt> link;
            if (mLinkAttempt && mLinkAttempt->profile == engine->profile()) link = mLinkAttempt;
            mLinkAttempt.reset();
            // A link's sign-in is signed in again by the next starts, as the login screen's is; the login
            // screen, which notes that itself, is not up at every link (the first start's introduction).
            if (link && link->signIn) config->setBoolWithKey("AutoLogin", true);
            // The push token changed while registering: the registration carries the new one.
            if (mScheduleRegistration) {
                mScheduleRegistration = false;
                sip->configInt("registerimmediately", 30);
            }
            // A detour to the second server lasts as long as that registration: the user's own
            // server stays the stored one and is used again by the next sign-in.
            if (!mUserRealm.empty() && config->getStringWithKey("NETWORK_REALM") != mUserRealm)
                config->setStringWithKey("NETWORK_REALM", mUserRealm);
            std::string callAfter = config->getStringWithKey("CallAfterLogin");
            // A link's call survives the start-up steps, which clear the key on activation.
            if (callAfter.empty() && link) callAfter = link->call;
            config->setStringWithKey("CallAfterLogin", "");
            tsk_system_log("Call::%s", callAfter.c_str());
            if (!callAfter.empty() && !engine::NgnAVSession::hasActiveSession()) {
                tsk_system_log("Notify Call::%s", callAfter.c_str());
                engine::NgnNotificationCenter::postNotificationOnMainThreadWithName(
                    engine::kNgnAppEventArgs_Name, nullptr, {{"key", "call"}, {"Peer", callAfter}});
            }
            break;
        }
        default:
            break;
        }
    }
    updateStatus();
}

void iZavrelAppDelegate::updateStatus() {
    NgnEngine* engine = NgnEngine::getInstance();
    auto sip = engine->getSipService();
    if (sip->isRegistered()) {
        sip->setAllowAutoLoginAfterOffline(true);
        m_nBackRetryCount = 0;
        return;
    }
    const int state = sip->getRegistrationState();
    if (sip->isAllowAutoLoginAfterOffline()) {
        if (state != engine::CONN_STATE_TERMINATED &&
            (!sip->isRegisteredByUser() || state == engine::CONN_STATE_CONNECTING))
            return;
        auto config = engine->getConfigurationService();
        if (mUserRealm.empty()) mUserRealm = usersOwnServer(*config);
        if (m_nBackRetryCount > 2) {
            // Alternate between the second server and the user's own, so that the user's server is
            // tried again once it is back.
            auto second = engine->getSecondServers(mUserRealm);
            const bool useSecond = second && !second->empty() && (m_nBackRetryCount % 2) == 1;
            config->setStringWithKey("NETWORK_REALM", useSecond ? *second : mUserRealm);
        }
        scheduleRetry(retryIntervalForCount(m_nBackRetryCount));
        return;
    }
    m_nBackRetryCount = 0;
    if (state != engine::CONN_STATE_CONNECTING) loginViewController()->show();
}

void iZavrelAppDelegate::scheduleRetry(double seconds) {
    if (timerBackRegister) timerBackRegister->invalidate();
    std::weak_ptr<int> alive = mAlive;
    mRetryInterval = seconds;
    timerBackRegister = foundation::Timer::scheduledTimer(seconds, false, [this, alive](foundation::Timer&) {
        if (!alive.expired()) backRegister();
    });
}

double iZavrelAppDelegate::pendingRetryInterval() const {
    return timerBackRegister && timerBackRegister->isValid() ? mRetryInterval : -1;
}

void iZavrelAppDelegate::backRegister() {
    tsk_system_log("Background register");
    if (timerBackRegister) timerBackRegister->invalidate();
    timerBackRegister.reset();
    mRetryInterval = -1;
    auto sip = NgnEngine::getInstance()->getSipService();
    // Registering again rebuilds the stack, which would end the call in progress: the call keeps its
    // own dialog, and the retry waits until it is over.
    if (!sip->isRegistered() && engine::NgnAVSession::hasSessions()) {
        tsk_system_log("Background register waits for the call to end");
        scheduleRetry(retryIntervalForCount(m_nBackRetryCount));
        return;
    }
    ++m_nBackRetryCount;
    if (sip->isRegistered()) return;
    if (sip->registerIdentity() <= 0) updateStatus();
}

// Life cycle ------------------------------------------------------------------------------------------

void iZavrelAppDelegate::applicationDidEnterBackground() {
    // Minimised. The desktop suspends nothing, so the stack keeps its own registration refreshes; the
    // keep-alive handler only logs its run every 600 s, and keep-awake loops the silent tone, which
    // keeps the sound device open for the next ring.
    NgnEngine* engine = NgnEngine::getInstance();
    auto sip = engine->getSipService();
    const int state = sip->getRegistrationState();
    auto& app = ui::Application::sharedApplication();
    if (!keepAliveHandler_) {
        keepAliveHandler_ = foundation::Timer::scheduledTimer(
            kKeepAliveTimeout, true, [](foundation::Timer&) { tsk_system_log("Keep Alive task run"); });
    }
    if ((state == engine::CONN_STATE_CONNECTING || state == engine::CONN_STATE_CONNECTED) &&
        mRegistrationTask == 0) {
        tsk_system_log("applicationDidEnterBackground (Registered or Registering)");
        mRegistrationTask = app.beginBackgroundTask([this, alive = std::weak_ptr<int>(mAlive)] {
            if (alive.expired()) return;
            tsk_system_log("Background task completed");
            NgnEngine* engine = NgnEngine::getInstance();
            if (engine->getSipService()->isRegistered()) engine->startKeepAwake();
            ui::Application::sharedApplication().endBackgroundTask(mRegistrationTask);
            mRegistrationTask = 0;
        });
        if (state == engine::CONN_STATE_CONNECTED) engine->startKeepAwake();
    }
    app.setApplicationIconBadgeNumber(0);
}

bool iZavrelAppDelegate::isKeepAliveHandlerInstalled() const {
    return keepAliveHandler_ && keepAliveHandler_->isValid();
}

void iZavrelAppDelegate::applicationWillEnterForeground() {
    auto sip = NgnEngine::getInstance()->getSipService();
    tsk_system_log("iZavrelAppDelegate///: applicationWillEnterForeground, RegistrationState=%d and "
                   "RegisterByUser=%d\n",
                   sip->getRegistrationState(), int(sip->isRegisteredByUser()));
    if (mRegistrationTask) {
        ui::Application::sharedApplication().endBackgroundTask(mRegistrationTask);
        mRegistrationTask = 0;
    }
    if (keepAliveHandler_) keepAliveHandler_->invalidate();
    keepAliveHandler_.reset();
    NgnEngine::getInstance()->stopKeepAwake();
    const int state = sip->getRegistrationState();
    if (state == engine::CONN_STATE_CONNECTING || state == engine::CONN_STATE_CONNECTED) {
        mRegisterDate =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        sip->configInt("registerimmediately", 30);
    } else if (sip->isRegisteredByUser()) {
        sip->registerIdentity();
    }
}

void iZavrelAppDelegate::applicationDidBecomeActive() {
    startApplication();
    // The incoming call kept while the window was minimised.
    if (mCallRouter) mCallRouter->openKeptCall();
    if (!mShowUpdateAlert) AppCheckVersion();
}

void iZavrelAppDelegate::applicationWillTerminate() {
    // Once: the window's closing, a SIGTERM and the end of the main loop may each lead here.
    if (mTerminated) return;
    mTerminated = true;
    tsk_system_log("iZavrelAppDelegate///: applicationWillTerminate\n");
    NgnEngine* engine = NgnEngine::getInstance();
    auto config = engine->getConfigurationService();
    config->setStringWithKey("CallAfterLogin", "");
    mLinkAttempt.reset();
    if (timerBackRegister) timerBackRegister->invalidate();
    timerBackRegister.reset();
    if (!mUserRealm.empty() && config->getStringWithKey("NETWORK_REALM") != mUserRealm)
        config->setStringWithKey("NETWORK_REALM", mUserRealm);
    mXmppBinder.reset();
    if (mXmppService) mXmppService->logout();
    // Stopping the engine stops the SIP stack, which unregisters the account at the registrar first.
    engine->stop();
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

} // namespace zavrel::screens
