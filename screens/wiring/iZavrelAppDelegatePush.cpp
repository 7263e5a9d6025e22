// Remote notifications, the notifications the user opens, the device token and the application's
// links. Payloads and links are read into plain values first; a link that signs in or calls asks first.
#include <algorithm>
#include <ctime>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnProfileService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnSoundService.h"
#include "engine/services/NgnStringUtils.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnSipSession.h"
#include "kit/base/tsk_debug.h"
#include "platform/push/PushPayload.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "screens/shell/ZavrelUrl.h"
#include "screens/wiring/iZavrelAppDelegate.h"

namespace zavrel::screens {

using engine::NgnEngine;

namespace {

// The format with each "%@" replaced by the next value.
std::string fillIn(const std::string& format, std::initializer_list<std::string> values) {
    std::string out;
    auto value = values.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format.compare(i, 2, "%@") == 0 && value != values.end()) {
            out += *value++;
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

} // namespace

void iZavrelAppDelegate::onDeviceTokenChangedEvent() {
    auto sip = NgnEngine::getInstance()->getSipService();
    const int state = sip->getRegistrationState();
    if (state == engine::CONN_STATE_CONNECTING) {
        tsk_system_log("Token Changed, register again!\n");
        mScheduleRegistration = true;
    } else if (state == engine::CONN_STATE_CONNECTED) {
        sip->configInt("registerimmediately", 30);
    }
}

bool iZavrelAppDelegate::processRemoteNotificationJson(const std::string& json, bool appLaunch) {
    std::string error;
    const auto payload = push::readPushPayload(json, &error);
    if (!payload) {
        TSK_DEBUG_ERROR("PushNotification: payload refused: %s", error.c_str());
        return false;
    }
    processRemoteNotification(*payload, appLaunch);
    return true;
}

void iZavrelAppDelegate::processRemoteNotification(const push::PushPayload& payload, bool appLaunch) {
    NgnEngine* engine = NgnEngine::getInstance();
    if (push::stopsProcessing(payload.kind)) return;
    switch (payload.kind) {
    case push::PushKind::Message:
        if (!engine::NgnAVSession::hasActiveSession()) selectTabMessages();
        break;
    case push::PushKind::Call:
        if (payload.callId.empty())
            tsk_system_log("PushNotification: does not have call-id yet, fix it !\n");
        else
            engine->enableAutoAnswerForCallId(payload.callId);
        break;
    default:
        break;
    }

    // Re-registration: at most once a minute while registering or registered.
    auto sip = engine->getSipService();
    const int state = sip->getRegistrationState();
    if (state == engine::CONN_STATE_CONNECTING || state == engine::CONN_STATE_CONNECTED) {
        const double now = mNow ? mNow() : double(std::time(nullptr));
        if (mRegisterDate == 0 || now - mRegisterDate >= kPushRegisterInterval) {
            mRegisterDate = now;
            sip->configInt("registerimmediately", 30);
            ++mPushReregistrations;
        }
    } else if (sip->isRegisteredByUser()) {
        sip->registerIdentity();
        ++mPushReregistrations;
    }

    if (payload.kind == push::PushKind::Meeting) {
        // The notice goes to the meeting list and its pop-up, which come with the tabs.
        ensureTabBar();
        if (!engine::NgnAVSession::hasActiveSession()) engine->getSoundService()->setSpeakerEnabled(true);
        engine->getSoundService()->playMessageTone();
        setTabBadge(ui::localized("Meetings"), "M");
        const bool active =
            ui::Application::sharedApplication().applicationState() == ui::ApplicationState::Active;
        if (appLaunch || !active) selectMeetingRoomsView();
        // The meeting list and its pop-up come with the meeting screens; they hear of it here.
        if (onMeetingNotice) onMeetingNotice(appLaunch);
    }
}

void iZavrelAppDelegate::didReceiveLocalNotification(const ui::LocalNotification& n) {
    auto key = n.userInfo.find("key");
    auto sid = n.userInfo.find("sid");
    auto& app = ui::Application::sharedApplication();
    // Opened by the person (the window coming forward from it, not yet active); a notice delivered while
    // the window stays in the background, or only out of focus, opens nothing.
    if (key != n.userInfo.end() && sid != n.userInfo.end() && key->second == "imsg" && n.opened &&
        app.applicationState() == ui::ApplicationState::Inactive)
        showChatWindow(sid->second);
    if (n.applicationIconBadgeNumber > 0)
        app.setApplicationIconBadgeNumber(
            std::max(0, app.applicationIconBadgeNumber() - n.applicationIconBadgeNumber));
}

bool iZavrelAppDelegate::openURL(const std::string& url) {
    tsk_system_log("handleOpenURL1: %s\n", url.c_str());
    startApplication();
    // Facebook and Dropbox links wait for their clients.
    if (!isZavrelScheme(url)) return false;
    std::string error;
    const auto link = parseZavrelUrl(url, &error);
    if (!link) {
        TSK_DEBUG_ERROR("handleOpenURL: link refused: %s", error.c_str());
        // Whoever clicked the link looks at the window, not at a log.
        showLinkAlert(ui::AlertView::create(ui::localized("Open link"),
                                            ui::localized("This link cannot be opened:") + " " + error,
                                            nullptr, ui::localized("OK")));
        return true;
    }
    NgnEngine* engine = NgnEngine::getInstance();
    auto config = engine->getConfigurationService();
    auto sip = engine->getSipService();
    // The account at work: registered, or on its way there.
    const int state = sip->getRegistrationState();
    const bool working = state == engine::CONN_STATE_CONNECTED || state == engine::CONN_STATE_CONNECTING;
    // At a start the login screen signs the remembered account in by itself, as soon as it shows.
    const bool signingInByItself = !working && mLoginViewController && mLoginViewController->isShown() &&
                                   config->getBoolWithKey("AutoLogin") &&
                                   config->getBoolWithKey("REMEMBER_IDENTITY_PASSWORD");
    const std::string profile = engine->profile();
    const size_t at = profile.rfind('@');
    const std::string workingUser = at == std::string::npos ? profile : profile.substr(0, at);
    const std::string workingServer = at == std::string::npos ? std::string() : profile.substr(at + 1);
    if (!link->user.empty()) {
        const std::string realm = realmOf(*link, config->getDefaultStringWithKey("NETWORK_REALM"));
        const bool same = engine::NgnContact::covertToXTARNId(link->user) ==
                              engine::NgnContact::covertToXTARNId(workingUser) &&
                          sameServer(realm, workingServer);
        const bool itsPassword = link->password == config->getStringWithKey("IDENTITY_PASSWORD");
        if (!(working || (signingInByItself && itsPassword)) || !same) {
            askToSignIn(*link, realm, working ? workingUser : std::string(), workingServer);
            return true;
        }
        if (link->party.empty()) {
            showLinkAlert(ui::AlertView::create(
                ui::localized("Open link"),
                fillIn(ui::localized("You are signed in as %@ on %@ already."), {workingUser, workingServer}),
                nullptr, ui::localized("OK")));
            return true;
        }
    }
    // A link without an account calls from the one at work: without one there is nobody to call from.
    if (!working && !signingInByItself) {
        showLinkAlert(ui::AlertView::create(
            ui::localized("Open link"),
            fillIn(ui::localized("Sign in first, then open the link again to call %@."), {link->party}),
            nullptr, ui::localized("OK")));
        return true;
    }
    // A link places a call only once the user agrees, naming the party.
    auto alert =
        ui::AlertView::create(ui::localized("Open link"), fillIn(ui::localized("Call %@?"), {link->party}),
                              nullptr, ui::localized("No"), {ui::localized("Yes")});
    const std::string target = link->callTarget;
    alert->onClick = [this, target, party = link->party, alive = std::weak_ptr<int>(mAlive)](int index) {
        if (alive.expired() || index != 1) return;
        NgnEngine* engine = NgnEngine::getInstance();
        auto sip = engine->getSipService();
        if (!sip->isRegistered()) {
            // Still signing in: the call follows that sign-in. One that failed meanwhile has none to
            // follow, and a later sign-in calls nobody by itself.
            auto config = engine->getConfigurationService();
            const bool signingIn =
                sip->getRegistrationState() == engine::CONN_STATE_CONNECTING ||
                (mLoginViewController && mLoginViewController->isShown() &&
                 config->getBoolWithKey("AutoLogin") && config->getBoolWithKey("REMEMBER_IDENTITY_PASSWORD"));
            if (!signingIn) {
                showLinkAlert(ui::AlertView::create(
                    ui::localized("Open link"),
                    fillIn(ui::localized("Sign in first, then open the link again to call %@."), {party}),
                    nullptr, ui::localized("OK")));
                return;
            }
            if (!mLinkAttempt || mLinkAttempt->profile != engine->profile())
                mLinkAttempt = LinkAttempt{engine->profile(), "", false};
            mLinkAttempt->call = target;
            return;
        }
        engine::NgnNotificationCenter::postNotificationOnMainThreadWithName(
            engine::kNgnAppEventArgs_Name, nullptr, {{"key", "call"}, {"Peer", target}});
    };
    showLinkAlert(alert);
    return true;
}

void iZavrelAppDelegate::showLinkAlert(const std::shared_ptr<ui::AlertView>& alert) {
    // The latest link is the one asked about: the question of an earlier one goes, unanswered.
    if (auto earlier = mLinkAlert.lock(); earlier && earlier->isVisible())
        earlier->dismissWithClickedButtonIndex(earlier->cancelButtonIndex(), false);
    mLinkAlert = alert;
    alert->show();
}

void iZavrelAppDelegate::askToSignIn(const ZavrelUrl& link, const std::string& realm,
                                     const std::string& workingUser, const std::string& workingServer) {
    // Signing in signs the working account out: the question names it, and so does the button.
    std::string message;
    if (workingUser.empty())
        message = link.party.empty() ? fillIn(ui::localized("Sign in as %@ on %@?"), {link.user, realm})
                                     : fillIn(ui::localized("Sign in as %@ on %@ and call %@?"),
                                              {link.user, realm, link.party});
    else
        message = link.party.empty()
                      ? fillIn(ui::localized("Sign out %@ on %@ and sign in as %@ on %@?"),
                               {workingUser, workingServer, link.user, realm})
                      : fillIn(ui::localized("Sign out %@ on %@, sign in as %@ on %@ and call %@?"),
                               {workingUser, workingServer, link.user, realm, link.party});
    const std::string yes =
        workingUser.empty() ? ui::localized("Yes") : fillIn(ui::localized("Sign Out %@"), {workingUser});
    auto alert =
        ui::AlertView::create(ui::localized("Open link"), message, nullptr, ui::localized("No"), {yes});
    // "Remember password": on, as a sign-in on the login screen keeps it; the next start signs the
    // account in again unless it is turned off here.
    auto content = std::make_shared<ui::View>(ui::Rect(0, 0, 240, 36));
    auto remember = std::make_shared<ui::Switch>();
    remember->setFrame(ui::Rect(0, 2, 51, 31));
    remember->setOn(true);
    auto label = std::make_shared<ui::Label>(ui::Rect(60, 0, 180, 36));
    label->setText(ui::localized("Remember password"));
    label->setFont(ui::Font::systemFont(14));
    content->addSubview(remember);
    content->addSubview(label);
    alert->setContentView(content);
    mUrlRememberSwitch = remember;
    alert->onClick = [=, this, user = link.user, password = link.password, callTarget = link.callTarget,
                      alive = std::weak_ptr<int>(mAlive)](int index) {
        if (alive.expired() || index != 1) return;
        signInFromLink(user, password, realm, callTarget, remember->isOn());
    };
    showLinkAlert(alert);
}

void iZavrelAppDelegate::signInFromLink(const std::string& user, const std::string& password,
                                        const std::string& realm, const std::string& callTarget,
                                        bool remember) {
    NgnEngine* engine = NgnEngine::getInstance();
    auto config = engine->getConfigurationService();
    auto sip = engine->getSipService();
    if (auto presence = engine->getPresenceService()) presence->setMyPresence(0);
    sip->unRegisterIdentity();
    const std::string profile = user + "@" + realm;
    engine->getProfileService()->addProfile(profile);
    engine->setProfile(profile);
    config->setStringWithKey("IDENTITY_IMPI", user);
    // The remember flag first: the password reaches the keychain only when the user asked for it.
    config->setBoolWithKey("REMEMBER_IDENTITY_PASSWORD", remember);
    config->setStringWithKey("IDENTITY_PASSWORD", password);
    config->setStringWithKey("IDENTITY_PASSWORD_MD5", engine::NgnStringUtils::md5(password));
    config->setStringWithKey("NETWORK_REALM", realm);
    config->setStringWithKey("NETWORK_SERVER", realm);
    config->setStringWithKey("CallAfterLogin", callTarget);
    // Kept beside the key too, with the account it is for: the start-up steps clear the key when the
    // window becomes active.
    mLinkAttempt = LinkAttempt{profile, callTarget, true};
    if (sip->registerIdentity() <= 0) mLinkAttempt.reset();
}

} // namespace zavrel::screens
