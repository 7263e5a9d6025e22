/*
 * Builds the engine's services on demand, starts and stops them in fixed orders, and keeps the
 * signed-in account's state between them. A slot table maps each service to its factory, and the
 * typed getters go through one lazily filled array under a mutex. Starting creates the work pool
 * first, then the services, then the observers; stopping removes the observers first and the pool
 * last. Account changes go to the web API and, once accepted, are copied into the configuration
 * and the user's own contact. Each group of shared fields has its own mutex or is atomic, and
 * calls into services are mostly made with those mutexes released.
 */
#include "engine/services/NgnEngine.h"

#include <algorithm>

#include <QLocale>

#include <cctype>
#include <cmath>
#include <thread>

#include "engine/services/DataApp.h"
#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnContactEventArgs.h"
#include "engine/services/NgnContactService.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnGroupTree.h"
#include "engine/services/NgnGroupUser.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnHttpClientService.h"
#include "engine/services/NgnNetworkService.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnProfileService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnSoundService.h"
#include "engine/services/NgnStorageService.h"
#include "engine/services/NgnStringUtils.h"
#include "engine/services/NgnWebServiceUtils.h"
#include "engine/services/NgnWorkPoolThread.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "engine/sip/NgnSipStack.h"
#include "kit/base/tsk_debug.h"
#include "kit/dav/tdav.h"
#include "platform/av/KitAudioDriver.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Timer.h"

namespace zavrel::engine {

using foundation::Value;

namespace {

// Passed as a "%s" argument in front of log lines, never as the format itself.
constexpr const char* kEngineTag = "NgnEngine///: ";

using Slot = NgnServiceSlot;

// Returns the base pointer whatever T is, so that every instance has the same function type and
// fits the one pointer field of the factory table.
template <class T> std::shared_ptr<NgnBaseService> make() {
    return std::make_shared<T>();
}

// The services that exist, by slot. A new service is one more line here (and its typed getter).
struct ServiceFactory {
    Slot slot;
    std::shared_ptr<NgnBaseService> (*create)();
};
// The order of the rows does not matter, as the table is searched by slot. A slot without a row
// stays null unless setService fills it.
constexpr ServiceFactory kServiceFactories[] = {
    {Slot::Configuration, &make<NgnConfigurationService>},
    {Slot::Network, &make<NgnNetworkService>},
    {Slot::Storage, &make<NgnStorageService>},
    {Slot::Contact, &make<NgnContactService>},
    {Slot::History, &make<NgnHistoryService>},
    {Slot::Sip, &make<NgnSipService>},
    {Slot::HttpClient, &make<NgnHttpClientService>},
    {Slot::Profile, &make<NgnProfileService>},
    {Slot::Friend, &make<NgnFriendService>},
    {Slot::Presence, &make<NgnPresenceService>},
    {Slot::Sound, &make<NgnSoundService>},
};

// A service whose slot is missing here could still be created by its getter, but start would never
// call its start method. The same holds for kStopOrder and stop, so a new slot belongs in both
// lists.
constexpr Slot kStartOrder[] = {Slot::Configuration, Slot::Network,    Slot::Storage, Slot::Contact,
                                Slot::Sip,           Slot::HttpClient, Slot::History, Slot::Sound,
                                Slot::Profile,       Slot::Friend,     Slot::Presence};
// This is not the start order reversed. SIP stops first, while the network and storage services
// are still running, and storage stops only after history.
constexpr Slot kStopOrder[] = {Slot::Sip,     Slot::Contact, Slot::Configuration, Slot::HttpClient,
                               Slot::History, Slot::Sound,   Slot::Network,       Slot::Storage,
                               Slot::Profile, Slot::Friend,  Slot::Presence};

// A service id as the contact model normalises it: a leading "0", added when missing.
std::string normalisedServiceId(const std::string& id) {
    // "1234" becomes "01234", while "01234" and an empty id are returned as they are. Applying it
    // twice therefore gives the same result as applying it once.
    if (id.empty() || id[0] == '0') return id;
    return "0" + id;
}

// A missing key and a null value both give "", so callers cannot tell them apart. Values of other
// types are turned into text instead of being refused.
std::string stringOfReply(const foundation::Dictionary& reply, const char* key) {
    auto it = reply.find(key);
    if (it == reply.end() || it->second.isNull()) return {};
    return it->second.toString();
}

// Works byte by byte, which is enough for the ASCII parameter names and model strings compared
// here.
std::string lowerCase(std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char may hold for bytes above 127.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The value of the last "cookie" parameter (any case) of a URL's query.
std::string cookieOfUrl(const std::string& url) {
    const auto q = url.find('?');
    if (q == std::string::npos) return {};
    std::string query = url.substr(q + 1);
    if (const auto hash = query.find('#'); hash != std::string::npos) query.resize(hash);
    std::string cookie;
    size_t pos = 0;
    // The test is <= so that an empty last part is still looked at. When no '&' is left, amp is
    // the query's size, pos becomes size + 1 and the loop ends.
    while (pos <= query.size()) {
        const size_t amp = std::min(query.find('&', pos), query.size());
        const std::string part = query.substr(pos, amp - pos);
        const size_t eq = part.find('=');
        const std::string name = part.substr(0, eq);
        // There is no break, so a later parameter replaces an earlier one. A bare "cookie" without
        // '=' counts too and sets the result to empty.
        if (lowerCase(name) == "cookie")
            cookie = eq == std::string::npos ? std::string() : part.substr(eq + 1);
        pos = amp + 1;
    }
    return cookie;
}

} // namespace

// Engine creation -------------------------------------------------------------------------------------

NgnEngine* NgnEngine::getInstance() {
    // Left alive at exit on purpose: services must not be torn down after the notification centre.
    static NgnEngine* instance = new NgnEngine();
    return instance;
}

// Runs from every constructor, but std::call_once lets only the first call do the work; a
// concurrent caller waits until that is finished. A media start-up failure is only logged, so the
// engine is still created.
void NgnEngine::initialize() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The kit's calls reach the sound devices through the platform's audio driver.
        zavrel::av::registerKitAudioDriver();
        // Every session, codec and media plugin, with the audio session set up on the driver above.
        if (tdav_init() != 0) tsk_system_warn("Media framework start-up failed");
        // The sound service keeps a loudspeaker change only while a call is going on.
        NgnSoundService::setActiveCallProbe(&NgnAVSession::hasActiveSession);
    });
}

NgnEngine::NgnEngine() {
    initialize();
    // The contact starts out blank and is later updated in place, so that pointers handed out by
    // myContact stay current after sign-in.
    mMyContact = NgnContact::createWithXTARNUser("", "", "", "", "");
    // A locale name such as "en_GB" gives "GB", the part after the underscore. A name without one,
    // such as "C", gives an empty country.
    const std::string country = QLocale::system().name().section('_', 1, 1).toStdString();
    tsk_system_log("Country Code: %s", country.c_str());
    mCountryCode = NgnStringUtils::getTelephoneArea(country);
}

// Order matters: stop hands over a pool that is still busy to mStoppedPools, and stopKeepAwake
// cancels a timer whose callback holds this engine. Only then are the workers waited for, since
// their items use the engine's members.
NgnEngine::~NgnEngine() {
    stop();
    stopKeepAwake();
    std::vector<std::shared_ptr<NgnWorkPoolThread>> pools;
    {
        std::lock_guard lock(mWorkMutex);
        // The list is taken out under the lock and joined without it. An item still running may
        // call addBackgroundWork, which needs mWorkMutex, and joining with the lock held would
        // then never end.
        pools.swap(mStoppedPools);
    }
    for (const auto& pool : pools)
        pool->join();
}

// Services ---------------------------------------------------------------------------------------------

std::shared_ptr<NgnBaseService> NgnEngine::serviceAt(Slot slot) {
    // The lock covers both the check and the creation, so two threads asking at once get the same
    // object. The mutex is not recursive, so a service's constructor must not call the engine's
    // service getters.
    std::lock_guard lock(mServicesMutex);
    auto& service = mServices[size_t(slot)];
    if (!service) {
        for (const auto& factory : kServiceFactories)
            if (factory.slot == slot) service = factory.create();
    }
    return service;
}

// The cast is checked at run time: if setService put an object of another type into the slot, the
// getter returns null instead of a wrongly typed pointer.
template <class T> std::shared_ptr<T> NgnEngine::typedService(Slot slot) {
    return std::dynamic_pointer_cast<T>(serviceAt(slot));
}

std::shared_ptr<NgnBaseService> NgnEngine::getService(Slot slot) {
    // Count is the array's size and not a slot, so it must be turned away before it is used as an
    // index.
    return slot < Slot::Count ? serviceAt(slot) : nullptr;
}

void NgnEngine::setService(Slot slot, std::shared_ptr<NgnBaseService> service) {
    // The service replaced is neither stopped nor told. Passing null empties the slot, and the
    // next getter call builds a new service from the factory.
    if (slot >= Slot::Count) return;
    std::lock_guard lock(mServicesMutex);
    mServices[size_t(slot)] = std::move(service);
}

std::shared_ptr<NgnConfigurationService> NgnEngine::getConfigurationService() {
    return typedService<NgnConfigurationService>(Slot::Configuration);
}
std::shared_ptr<NgnNetworkService> NgnEngine::getNetworkService() {
    return typedService<NgnNetworkService>(Slot::Network);
}
std::shared_ptr<NgnHttpClientService> NgnEngine::getHttpClientService() {
    return typedService<NgnHttpClientService>(Slot::HttpClient);
}
std::shared_ptr<NgnSipService> NgnEngine::getSipService() {
    return typedService<NgnSipService>(Slot::Sip);
}
std::shared_ptr<NgnProfileService> NgnEngine::getProfileService() {
    return typedService<NgnProfileService>(Slot::Profile);
}
std::shared_ptr<NgnFriendService> NgnEngine::getFriendService() {
    return typedService<NgnFriendService>(Slot::Friend);
}
std::shared_ptr<NgnPresenceService> NgnEngine::getPresenceService() {
    return typedService<NgnPresenceService>(Slot::Presence);
}
std::shared_ptr<NgnStorageService> NgnEngine::getStorageService() {
    return typedService<NgnStorageService>(Slot::Storage);
}
std::shared_ptr<NgnContactService> NgnEngine::getContactService() {
    return typedService<NgnContactService>(Slot::Contact);
}
std::shared_ptr<NgnHistoryService> NgnEngine::getHistoryService() {
    return typedService<NgnHistoryService>(Slot::History);
}

std::shared_ptr<NgnSoundService> NgnEngine::getSoundService() {
    return typedService<NgnSoundService>(Slot::Sound);
}

// Start and stop ----------------------------------------------------------------------------------------

bool NgnEngine::start() {
    // A second start does nothing and reports success, even if the first one returned false.
    if (mStarted) return true;
    NgnFileUtils::createDirectoryAndSubDirectory(mediaDirectoryName());
    NgnFileUtils::createDirectoryAndSubDirectory(avatarDirectoryName());
    loadSecondServers();

    // Joined rather than detached, so that its line never lands in a later log.
    std::thread([] { tsk_system_log("%sdummyCoCoaThread()\n", kEngineTag); }).join();
    tsk_system_log("%sWorking in multithreaded mode :)\n", kEngineTag);

    {
        // The pool must be in place before the services start, because addBackgroundWork drops
        // work while there is no pool.
        auto pool = std::make_shared<NgnWorkPoolThread>();
        pool->start();
        std::lock_guard lock(mWorkMutex);
        mWorkPoolThread = std::move(pool);
    }

    bool ok = true;
    for (Slot slot : kStartOrder) {
        // The service's start stands on the left of && so that it is called even after an earlier
        // one failed. With the operands swapped, the first failure would skip all the services
        // after it.
        if (auto service = serviceAt(slot)) ok = service->start() && ok;
    }

    // The engine itself is the observer key, which lets stop remove both registrations with one
    // removeObserver call.
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(this, kNgnContactEventArgs_Name,
                       [this](const foundation::Notification& n) { onContactEvent(n); });
    center.addObserver(this, kNgnRegistrationEventArgs_Name,
                       [this](const foundation::Notification& n) { onRegistrationEvent(n); });

    if (auto config = getConfigurationService())
        mDisablePushNotifications = config->getBoolWithKey("DisablePushNotifications");
    // Set even when a service failed to start, so that stop still runs and shuts down those that
    // did.
    mStarted = true;
    return ok;
}

bool NgnEngine::stop() {
    if (!mStarted) return true;
    // Done first, so that contact or registration events posted while the services shut down no
    // longer reach this engine.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    bool ok = true;
    for (Slot slot : kStopOrder) {
        std::shared_ptr<NgnBaseService> service;
        {
            std::lock_guard lock(mServicesMutex);
            // Reads the array directly instead of through serviceAt, which would create a service
            // just to stop it. The pointer is copied so that the service's stop runs without the
            // lock and may itself use the getters.
            service = mServices[size_t(slot)];
        }
        if (service) ok = service->stop() && ok;
    }
    std::shared_ptr<NgnWorkPoolThread> pool;
    {
        std::lock_guard lock(mWorkMutex);
        // Taken only after the services have stopped, so work they queue while stopping is still
        // accepted. From here on addBackgroundWork finds no pool and drops what it is given.
        pool = std::move(mWorkPoolThread);
    }
    if (pool) {
        // Never waits for an item: stop may run on the main thread while one makes a web request. An
        // idle worker is joined at once so that its thread is not left unreleased (the engine lives
        // until exit).
        pool->stop();
        if (!pool->joinIfIdle()) {
            std::lock_guard lock(mWorkMutex);
            // Workers that have ended since an earlier stop are let go here, so repeated starts
            // and stops do not make the list grow without end.
            std::erase_if(mStoppedPools, [](const auto& p) { return p->isFinished(); });
            mStoppedPools.push_back(std::move(pool));
        }
    }
    mStarted = false;
    return ok;
}

// Account --------------------------------------------------------------------------------------------

std::string NgnEngine::profile() const {
    std::lock_guard lock(mAccountMutex);
    return mProfile;
}

// Switches the services that keep data per profile. An unchanged name returns early, so nothing is
// reloaded; since the stored name starts empty, a first call with "" also does nothing.
void NgnEngine::setProfile(const std::string& profile) {
    {
        std::lock_guard lock(mAccountMutex);
        if (profile == mProfile) return;
        mProfile = profile;
    }
    // The account lock has been released by now, so a service may call profile() during its own
    // switch without a deadlock.
    auto config = getConfigurationService();
    if (config) config->setProfile(profile);
    if (auto storage = getStorageService()) storage->setProfile(profile);
    if (auto history = getHistoryService()) history->reload();
    if (auto presence = getPresenceService()) presence->setProfile(profile);
    // Read again because the setting is taken from the configuration, which now serves the new
    // profile. It must come after config->setProfile, or the old profile's value would be kept.
    if (config) mDisablePushNotifications = config->getBoolWithKey("DisablePushNotifications");
}

std::string NgnEngine::xtarnID() const {
    std::lock_guard lock(mAccountMutex);
    return mXtarnID;
}

void NgnEngine::setXtarnID(const std::string& xtarnId) {
    // Normalised before the comparison, so "1234" counts as no change when the stored id is
    // "01234".
    const std::string id = normalisedServiceId(xtarnId);
    {
        std::lock_guard lock(mAccountMutex);
        if (id == mXtarnID) return;
        mXtarnID = id;
    }
    getFriendService()->setXTARNID(id);
    // Stays false until downloadMyInformation has had a good reply for the new id.
    mMyInfoDownloaded = false;
    if (auto config = getConfigurationService()) {
        // Fills the contact at once from the values saved by an earlier download, so that it has a
        // name before the web request queued below has answered.
        mMyContact->updateWithXTARNInfo(
            id, config->getStringWithKey("ACCOUNT_NAME"), config->getStringWithKey("IDENTITY_DISPLAY_NAME"),
            config->getStringWithKey("ACCOUNT_EMAIL"), config->getStringWithKey("ACCOUNT_AVATAR"));
    }
    addBackgroundWork([this] { downloadMyInformation(); });
}

void NgnEngine::registerOK() {
    // Only queues the request and returns, so the friend service is told without waiting for the
    // web reply.
    queryMeetings();
    getFriendService()->serverRegistered();
}

std::string NgnEngine::deviceToken() const {
    // The stored token is kept while push is disabled, so enabling it again makes the same token
    // visible without a new setDeviceToken.
    if (mDisablePushNotifications) return {};
    std::lock_guard lock(mAccountMutex);
    return mDeviceToken.value_or(std::string());
}

void NgnEngine::setDeviceToken(const std::string& token) {
    {
        std::lock_guard lock(mAccountMutex);
        tsk_system_log("Token Changed: %s!", mDeviceToken.value_or(std::string()).c_str());
        mDeviceToken = token;
    }
    getSipService()->setDeviceToken(token);
    NgnNotificationCenter::postNotificationOnMainThreadWithName(kDeviceTokenTag);
}

void NgnEngine::setDisablePushNotifications(bool disable) {
    // Saved before the comparison, so the setting is written to the current configuration even
    // when the value in memory does not change.
    getConfigurationService()->setBoolWithKey("DisablePushNotifications", disable);
    if (disable == mDisablePushNotifications) return;
    mDisablePushNotifications = disable;
    auto sip = getSipService();
    // The flag is already updated here, so deviceToken() gives the new answer during the renewed
    // registration. Without a registration there is nothing to renew.
    if (sip->isRegistered()) sip->registerIdentity();
}

std::string NgnEngine::countryCode() const {
    std::lock_guard lock(mAccountMutex);
    return mCountryCode;
}

void NgnEngine::setCountryCode(const std::string& code) {
    std::lock_guard lock(mAccountMutex);
    mCountryCode = code;
}

// Device ------------------------------------------------------------------------------------------------

int NgnEngine::deviceTypeOfModel(const std::string& model) {
    const std::string lower = lowerCase(model);
    int base;
    size_t prefix;
    // rfind with position 0 can match only at the start, which makes it a prefix test. The bases
    // keep the families apart: iPhone counts from 1, iPod from 31 and iPad from 61.
    if (lower.rfind("iphone", 0) == 0) {
        base = 1;
        prefix = 6;
    } else if (lower.rfind("ipod", 0) == 0) {
        base = 31;
        prefix = 4;
    } else if (lower.rfind("ipad", 0) == 0) {
        base = 61;
        prefix = 4;
    } else {
        return 0;
    }
    const std::string rest = lower.substr(prefix);
    const size_t comma = rest.find(',');
    // A model without a comma has no version to read and gets the first code of its family.
    if (comma == std::string::npos) return base;
    const int major = std::atoi(rest.substr(0, comma).c_str());
    const int minor = std::atoi(rest.substr(comma + 1).c_str());
    // "iPhone5,2" gives 1 + 5 - 1 = 5 and "iPod5,1" gives 31 + 5 - 1 = 35.
    const int result = base + major - 1;
    // Of the models with major number 2, only an iPad gets above 60. "iPad2,4" stays at 61 + 2 - 1
    // = 62, while "iPad2,5" becomes 91.
    if (result > 60 && major == 2 && minor > 4) return 91;
    return result;
}

int NgnEngine::deviceType() {
    // Zero means that no type is known yet, so a machine whose code is 0 is looked up again on the
    // next call.
    if (const int cached = mDeviceType; cached != 0) return cached;
    // A desktop has no phone model; the product name of the machine stands in for it.
    std::string model;
    foundation::readFile("/sys/devices/virtual/dmi/id/product_name", model);
    // The system file's text ends in a line break, which is removed along with other trailing
    // blanks.
    while (!model.empty() && std::isspace(static_cast<unsigned char>(model.back())))
        model.pop_back();
    tsk_system_log("Current Device: %s", lowerCase(model).c_str());
    const int type = deviceTypeOfModel(model);
    mDeviceType = type;
    return type;
}

void NgnEngine::handleAccelerate(double x, double y, double z) {
    if ((z >= 0.925 && z <= 1.075) || (z >= -1.075 && z <= -0.925)) return; // lying flat
    // The arguments are x then y, so the angle is measured from the y axis: x = 0, y = -1 gives
    // 180 and code 1, while x = 1, y = 0 gives 90 and code 4.
    const double angle = std::atan2(x, y) * 180.0 / M_PI;
    // Starts from the current code because the ranges leave gaps of 50 degrees, such as 20 to 70.
    // An angle in a gap keeps the orientation, so it does not flicker when the device is held near
    // a diagonal.
    int code = mOrientation;
    if (angle < -160 || angle > 160)
        code = 1;
    else if (angle > -110 && angle < -70)
        code = 3;
    else if (angle > -20 && angle < 20)
        code = 2;
    else if (angle > 70 && angle < 110)
        code = 4;
    if (code == mOrientation) return;
    mOrientation = code;
    NgnNotificationCenter::postNotificationOnMainThreadWithName(kNgnOrientationTag);
}

// Web API account changes ---------------------------------------------------------------------------

void NgnEngine::setMyAccountStrings(const std::string& accountName, const std::string& name,
                                    const std::string& email, const std::string& avatar) {
    // These are the keys setXtarnID reads back, so what is saved here fills the contact at the
    // next sign-in before any download.
    auto config = getConfigurationService();
    config->setStringWithKey("ACCOUNT_NAME", accountName);
    config->setStringWithKey("IDENTITY_DISPLAY_NAME", name);
    config->setStringWithKey("ACCOUNT_EMAIL", email);
    config->setStringWithKey("ACCOUNT_AVATAR", avatar);
}

void NgnEngine::downloadMyInformation() {
    const NgnWebReply reply = NgnWebServiceUtils::getMyInfo();
    // A failed request leaves the contact, the saved strings and the downloaded flag as they were.
    // The reply may be dereferenced only after this check.
    if (NgnWebServiceUtils::checkResult(reply) != 0) return;
    mMyInfoDownloaded = true;
    std::string accountName = stringOfReply(*reply, "accountName");
    // An account without a name of its own is shown under its service id.
    if (accountName.empty()) accountName = xtarnID();
    const std::string name = stringOfReply(*reply, "user_name");
    const std::string email = stringOfReply(*reply, "user_email");
    const std::string avatar = stringOfReply(*reply, "avatar");
    mMyContact->updateWithXTARNInfo(xtarnID(), accountName, name, email, avatar);
    setMyAccountStrings(accountName, name, email, avatar);
}

bool NgnEngine::changeMyPassword(const std::string& newPassword) {
    auto config = getConfigurationService();
    const std::string old = config->getStringWithKey("IDENTITY_PASSWORD");
    // The server decides first: if it refuses, the saved password stays the old one and still
    // matches the account.
    if (NgnWebServiceUtils::checkResult(NgnWebServiceUtils::changeMyPassword(old, newPassword)) != 0)
        return false;
    config->setStringWithKey("IDENTITY_PASSWORD", newPassword);
    config->setStringWithKey("IDENTITY_PASSWORD_MD5", NgnStringUtils::md5(newPassword));
    // The stack exists only at times, so it is checked for null. A running one is given the new
    // password directly, as it would not see the configuration change by itself.
    if (auto stack = getSipService()->getSipStack()) stack->setPassword(newPassword);
    return true;
}

bool NgnEngine::changeMyDisplayName(const std::string& name) {
    if (NgnWebServiceUtils::checkResult(NgnWebServiceUtils::changeMyName(name)) != 0) return false;
    getConfigurationService()->setStringWithKey("IDENTITY_DISPLAY_NAME", name);
    mMyContact->setDisplayName(name);
    // The whole name goes into the first name and the last name is cleared, so no part of the
    // former name is left beside the new one.
    mMyContact->setFirstName(name);
    mMyContact->setLastName(std::string());
    return true;
}

bool NgnEngine::changeMyAvatar(const std::string& path) {
    // An empty path asks for the picture to be removed, on the server first and then on the
    // contact.
    if (path.empty()) {
        if (NgnWebServiceUtils::checkResult(NgnWebServiceUtils::deleteMyAvata()) != 0) return false;
        mMyContact->setRemotePictureUrl(std::string());
        return true;
    }
    const NgnWebReply reply = NgnWebServiceUtils::changeMyAvataFile(path);
    if (NgnWebServiceUtils::checkResult(reply) != 0) return false;
    auto it = reply->find("avatar");
    if (it != reply->end() && it->second.isString() && !it->second.string()->empty()) {
        const std::string cookie = cookieOfUrl(*it->second.string());
        const std::string avatarDir =
            NgnFileUtils::generateFilePathFromFileOrDirectory(avatarDirectoryName());
        // The cookie comes from the server: keep it from naming a path outside the avatar folder.
        if (cookie.find('/') == std::string::npos && cookie != "." && cookie != "..") {
            // Moves the caller's file, so it is no longer at path afterwards. For id "01234" and a
            // URL ending in "?cookie=ab" it becomes "01234.ab" in the avatar folder.
            NgnFileUtils::moveFileFromSoure(path, avatarDir + "/" + xtarnID() + "." + cookie);
        } else {
            tsk_system_log("%sAvatar cookie '%s' rejected\n", kEngineTag, cookie.c_str());
        }
    }
    // The moved file is already the avatar file of this URL's cookie: nothing is downloaded again.
    const bool hasUrl = it != reply->end() && it->second.isString();
    mMyContact->setRemotePictureUrl(hasUrl ? *it->second.string() : std::string());
    return true;
}

void NgnEngine::queryMeetings() {
    addBackgroundWork([this] { checkMyMCUMeeting(); });
}

void NgnEngine::checkMyMCUMeeting() {
    const NgnWebReply reply = NgnWebServiceUtils::haveOngoingMeetings();
    if (NgnWebServiceUtils::checkResult(reply) != 0) return;
    // Only a "meeting" of 1 is a meeting under way: a reply without one (the operator's "nothing")
    // must not put the meeting mark on the tab.
    auto it = reply->find("meeting");
    const std::string have = it != reply->end() && it->second.toString() == "1" ? "1" : "0";
    // This runs on the work-pool thread when called through queryMeetings, so the result is posted
    // to the main thread for its observers.
    NgnNotificationCenter::postNotificationOnMainThreadWithName(
        kNgnAppEventArgs_Name, nullptr, foundation::Dictionary{{"key", "meeting"}, {"have_meeting", have}});
}

void NgnEngine::addBackgroundWork(std::function<void()> work) {
    std::lock_guard lock(mWorkMutex);
    // The null check and the queuing share one lock, so stop cannot take the pool away between
    // them.
    if (mWorkPoolThread) mWorkPoolThread->addWork(std::move(work));
}

// Contacts ---------------------------------------------------------------------------------------------

std::shared_ptr<NgnContact> NgnEngine::getContactByPhoneNumber(const std::string& number) {
    // An empty number would otherwise match the id of nobody signed in.
    if (number.empty()) return nullptr;
    // Numbers are compared as they are: with the own id "01234", the text "1234" does not match
    // here and goes on to the friend service and the address book.
    if (number == xtarnID()) return mMyContact;
    if (auto friends = getFriendService()) {
        if (auto contact = friends->getContactByPhoneNumber(number)) return contact;
    }
    if (auto addressBook = getContactService()) return addressBook->getContactByPhoneNumber(number);
    return nullptr;
}

bool NgnEngine::checkContactByPhoneNumber(const std::string& number) {
    auto friends = getFriendService();
    return friends && friends->getContactByPhoneNumber(number) != nullptr;
}

std::map<std::string, std::vector<std::shared_ptr<NgnContact>>> NgnEngine::getAllContactsByGroup() {
    std::vector<std::shared_ptr<NgnContact>> all;
    if (auto friends = getFriendService()) all = friends->contacts();
    if (auto addressBook = getContactService()) {
        const auto book = addressBook->contacts();
        all.insert(all.end(), book.begin(), book.end());
    }
    std::map<std::string, std::vector<std::shared_ptr<NgnContact>>> groups;
    for (const auto& contact : all) {
        const std::string pin = contact->name_pin();
        // An empty pin gives 0, which is not a letter, so the contact goes under "~". In the map's
        // order that key comes after "A" to "Z".
        const unsigned char first = pin.empty() ? 0 : static_cast<unsigned char>(pin[0]);
        const std::string key = std::isalpha(first) ? std::string(1, char(std::toupper(first))) : "~";
        groups[key].push_back(contact);
    }
    for (auto& [key, contacts] : groups)
        std::stable_sort(contacts.begin(), contacts.end(),
                         [](const auto& a, const auto& b) { return a->compareName(*b) < 0; });
    return groups;
}

std::vector<std::shared_ptr<NgnGroupTree>> NgnEngine::getAllGroupTree() {
    return getFriendService()->loadAllGroupTreeFromDatabase();
}

std::vector<std::shared_ptr<NgnGroupTree>>
NgnEngine::getGroupTreesFromDatabaseByParentGroupTreeId(const std::string& parentId) {
    return getFriendService()->loadGroupTreesFromDatabaseByParentGroupTreeId(parentId);
}

std::vector<std::shared_ptr<NgnGroupUser>> NgnEngine::getGroupUsersByGroupId(const std::string& groupId) {
    return getFriendService()->loadGroupUsersFromDatabaseByGroupId(groupId);
}

std::vector<std::shared_ptr<NgnGroupUser>> NgnEngine::getGroupUsersByName(const std::string& text) {
    return getFriendService()->loadGroupUsersByName(text);
}

int NgnEngine::getGroupUsersCountFromDatabaseByGroupId(const std::string& groupId) {
    return getFriendService()->getGroupUsersCountFromDatabaseByGroupId(groupId);
}

void NgnEngine::onContactEvent(const foundation::Notification& notification) {
    auto args = notification.objectAs<NgnContactEventArgs>();
    // Storage is reloaded for a change of the friend list only; other contact events pass without
    // effect.
    if (!args || args->eventType() != CONTACT_FRIENDS_CHANGED) return;
    if (auto storage = getStorageService()) storage->reload();
}

void NgnEngine::onRegistrationEvent(const foundation::Notification& notification) {
    auto args = notification.objectAs<NgnRegistrationEventArgs>();
    auto config = getConfigurationService();
    if (!args || args->eventType() != REGISTRATION_OK || !config) return;
    // The id the registrar named, else (a registrar that names none) the account's own.
    const std::string id = xtarnID();
    DataApp::getInstance().getUsername(
        !id.empty() ? id : NgnContact::covertToXTARNId(config->getStringWithKey("IDENTITY_IMPI")));
    // Read from the configuration at each accepted registration, so a password saved by
    // changeMyPassword is passed on at the next one.
    DataApp::getInstance().setPassWord(config->getStringWithKey("IDENTITY_PASSWORD"));
}

// Auto-answer ------------------------------------------------------------------------------------------

void NgnEngine::enableAutoAnswerForCallId(const std::string& callId) {
    std::lock_guard lock(mAutoAnswerMutex);
    // The oldest id is dropped once more than 10 are waiting, before the new one is added, so the
    // list never holds more than 11. Ids whose calls never arrive therefore cannot pile up.
    if (mPendingCallIds.size() > 10) mPendingCallIds.pop_front();
    mPendingCallIds.push_back(callId);
}

bool NgnEngine::shouldAutoAcceptCallForCallId(const std::string& callId) {
    std::lock_guard lock(mAutoAnswerMutex);
    for (auto it = mPendingCallIds.begin(); it != mPendingCallIds.end(); ++it) {
        if (*it == callId) {
            // The id is used up by the first match, so a second call with the same id is not
            // accepted unless it was enabled twice.
            mPendingCallIds.erase(it);
            return true;
        }
    }
    return false;
}

// Second servers ----------------------------------------------------------------------------------------

std::string NgnEngine::secondServersPath() {
    return foundation::documentsDirectory() + "/servers.dat";
}

void NgnEngine::loadSecondServers() {
    std::lock_guard lock(mServersMutex);
    // Cleared first, so a missing or unreadable file leaves an empty table and not the entries of
    // an earlier start.
    mServers.clear();
    Value loaded;
    if (foundation::readPropertyListFile(secondServersPath(), loaded) && loaded.isDictionary()) {
        for (const auto& [realm, servers] : *loaded.dictionary())
            if (servers.isString()) mServers[realm] = servers;
    }
}

std::optional<std::string> NgnEngine::getSecondServers(const std::string& realm) {
    std::lock_guard lock(mServersMutex);
    auto it = mServers.find(realm);
    // Nothing is returned for an unknown realm, which callers can tell apart from a realm stored
    // with an empty string.
    if (it == mServers.end() || !it->second.isString()) return std::nullopt;
    return *it->second.string();
}

void NgnEngine::putSecondServers(const std::string& realm, const std::string& servers) {
    std::lock_guard lock(mServersMutex);
    // The table in memory is changed first and the whole of it is then written out. If writing
    // fails, the new entry still serves until the engine next loads the file.
    mServers[realm] = servers;
    std::string error;
    if (!foundation::writePropertyListFile(secondServersPath(), Value(mServers), foundation::PlistFormat::Xml,
                                           &error))
        tsk_system_warn("%sCannot write servers.dat: %s\n", kEngineTag, error.c_str());
}

// Keep-awake ----------------------------------------------------------------------------------------------

bool NgnEngine::startKeepAwake() {
    // With a usable push token no keep-awake sound is scheduled, and the call still reports
    // success. Disabling push makes deviceToken() empty, so the timer is then used even if a token
    // is stored.
    if (!deviceToken().empty()) return true;
    std::lock_guard lock(mKeepAwakeMutex);
    // A timer still waiting to fire is kept, so repeated calls do not schedule a second one.
    if (!mKeepAwakeTimer || !mKeepAwakeTimer->isValid()) {
        // One shot, due at once. It is held until it fires so that stopKeepAwake can still cancel it.
        mKeepAwakeTimer =
            foundation::Timer::scheduledTimer(0, false, [this](foundation::Timer&) { keepAwakeCallback(); });
    }
    return true;
}

bool NgnEngine::stopKeepAwake() {
    std::shared_ptr<foundation::Timer> timer;
    {
        std::lock_guard lock(mKeepAwakeMutex);
        timer = std::move(mKeepAwakeTimer);
    }
    // The timer may have fired already, so the sound is stopped whether or not there was one to
    // cancel.
    if (timer) timer->invalidate();
    if (auto sound = getSoundService()) sound->stopKeepAwakeSound();
    return true;
}

void NgnEngine::keepAwakeCallback() {
    if (auto sound = getSoundService()) sound->playKeepAwakeSoundLooping(true);
    tsk_system_log("keepAwakeCallback");
}

bool NgnEngine::isKeepAwakeScheduled() const {
    std::lock_guard lock(mKeepAwakeMutex);
    // True only between scheduling and firing or cancelling; it does not tell whether the sound is
    // playing.
    return mKeepAwakeTimer && mKeepAwakeTimer->isValid();
}

} // namespace zavrel::engine
