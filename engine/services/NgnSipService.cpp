/*
 * Builds the SIP stack from the stored configuration, registers the user's identity on it and
 * answers questions about that registration. registerIdentity carries the main path: it reads the
 * settings, keeps or tears down the current stack, configures and starts it, then sends REGISTER
 * on a registration session. The stack, the session, the preferences and the values named by the
 * registrar are shared under mutex_; methods copy what they need under the lock and call into
 * other objects after releasing it. The web base and the tags are stored as received and
 * interpreted when read. Stopping leaves the stack object in place, and the next registerIdentity
 * decides whether to rebuild it.
 */
#include "engine/services/NgnSipService.h"

#include <cctype>
#include <cstdlib>
#include <random>
#include <thread>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnUriUtils.h"
#include "engine/services/XWebUrl.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnRegistrationSession.h"
#include "engine/sip/NgnSipCallback.h"
#include "engine/sip/NgnSipStack.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/DDebugCallback.h"
#include "kit/bindings/SipUri.h"

namespace zavrel::engine {

namespace {
constexpr const char* kSipServiceTag = "NgnSipService///: ";
constexpr const char* kDefaultSWSServer = "sws.example.com";
constexpr const char* kDefaultPTTServer = "ptt.example.com";
constexpr const char* kBundleIdentifier = "com.zavrel.izavrel";

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 can be.
std::string lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The first preferred language of the user ("en" when none is set).
std::string preferredLanguage() {
    // LANGUAGE wins over LANG, and the text is cut at the first separator: "de_AT.UTF-8" gives
    // "de", "fr:en" gives "fr". "C.UTF-8" is cut to "C" and so becomes "en".
    const char* lang = std::getenv("LANGUAGE");
    if (!lang || !*lang) lang = std::getenv("LANG");
    std::string text = lang ? lang : "";
    text = text.substr(0, text.find_first_of(":_.@"));
    return text.empty() || text == "C" || text == "POSIX" ? "en" : text;
}

// Makes a random version 4 UUID. The literal 4 in the format is the version digit, and the mask
// with 0x3fff and 0x8000 sets the variant bits: 0xffff becomes 0xbfff. The text is 36 characters
// long, so it fits the buffer with its terminator.
std::string newUuid() {
    std::random_device device;
    std::mt19937_64 random(device());
    const uint64_t a = random(), b = random();
    char text[40];
    snprintf(text, sizeof(text), "%08x-%04x-4%03x-%04x-%012llx", unsigned(a >> 32),
             unsigned(a >> 16) & 0xffff, unsigned(a) & 0xfff, (unsigned(b >> 48) & 0x3fff) | 0x8000,
             (unsigned long long)(b & 0xffffffffffffULL));
    return text;
}

// The process-wide id used as SigComp compartment when compression is on.
const std::string& processUuid() {
    // A function-local static is initialised once, even with several threads calling, so each
    // registration in this process uses the same id.
    static const std::string uuid = newUuid();
    return uuid;
}

// A macro rather than a function, so that __LINE__ names the failing step. The message goes to the
// debug callback first and to TSK_DEBUG_ERROR only when that returns a negative value. The
// do/while makes it a single statement.
#define REGISTER_ERROR(MSG)                                                                                  \
    do {                                                                                                     \
        if (DDebugCallback::debug_error_cb(                                                                  \
                tsk_debug_get_arg_data(),                                                                    \
                "***ERROR: function: \"%s()\" \nfile: \"%s\" \nline: \"%u\" \nMSG: %s\n",                    \
                "-[NgnSipService registerIdentity]", __FILE__, (unsigned)__LINE__, MSG) < 0)                 \
            TSK_DEBUG_ERROR("%s", MSG);                                                                      \
    } while (0)

} // namespace

// The callback holds a plain pointer to this service, and each stack made in registerIdentity gets
// a plain pointer to the callback. The destructor's order depends on both.
NgnSipService::NgnSipService() : sipCallback_(std::make_unique<NgnSipCallback>(this)) {}

NgnSipService::~NgnSipService() {
    stop();
    releaseSipRegSession();
    std::shared_ptr<NgnSipStack> stack;
    {
        // Only the pointer is moved out under the lock. Destroying the stack with mutex_ held
        // would block a callback that calls one of this service's locking getters, while the stack
        // waits for its event thread.
        std::lock_guard lock(mutex_);
        stack = std::move(sipStack_);
    }
    stack.reset();        // the stack (and its event thread) goes before the callback it calls
    sipCallback_.reset(); // and the callback (with its retry thread) before the fields it reads
}

bool NgnSipService::start() {
    tsk_system_log("%sStart()\n", kSipServiceTag);
    return true;
}

bool NgnSipService::stop() {
    tsk_system_log("%sStop()\n", kSipServiceTag);
    stopStackSynchronously();
    return true;
}

// With the token "ab12" and the language "de" this gives
// "token=ab12;type=izavrel;app-id=com.zavrel.izavrel.pro;tag=l<de>".
std::string NgnSipService::xTokenValue(const std::string& token) {
    return "token=" + token + ";type=izavrel;app-id=" + std::string(kBundleIdentifier) + ".pro;tag=l<" +
           preferredLanguage() + ">";
}

// Clears both login flags even when there is nothing to stop. A stack that is missing, or neither
// starting nor started, counts as success; otherwise the result is that of the stack's own stop.
bool NgnSipService::stopStackSynchronously() {
    mRegisteredByUser = false;
    mAllowBackAutoLogin = false;
    auto stack = getSipStack();
    if (stack && (stack->getState() == STACK_STATE_STARTING || stack->getState() == STACK_STATE_STARTED))
        return stack->stop();
    return true;
}

bool NgnSipService::stopStackAsynchronously() {
    mRegisteredByUser = false;
    mAllowBackAutoLogin = false;
    // Holds the stack, not the service: the thread may outlive neither.
    auto stack = getSipStack();
    // The lambda's copy of the shared pointer keeps the stack alive until its stop returns. The
    // caller gets true at once, and the outcome of that stop is not reported.
    if (stack && (stack->getState() == STACK_STATE_STARTING || stack->getState() == STACK_STATE_STARTED))
        std::thread([stack] { stack->stop(); }).detach();
    return true;
}

// Works on a local prefs and publishes it in sipPreferences_ only after the stack has started, so
// the stored identity is that of the last successful start. A failure after a new stack was made
// leaves that stack without a session, and the next call therefore recycles it.
int NgnSipService::registerIdentity() {
    auto config = NgnEngine::getInstance()->getConfigurationService();
    tsk_system_log("%sregister()\n", kSipServiceTag);

    NgnSipPreferences prefs;
    prefs.setRealm(config->getStringWithKey("NETWORK_REALM"));
    prefs.impi = config->getStringWithKey("IDENTITY_IMPI");
    prefs.impu = config->getStringWithKey("IDENTITY_IMPU_2");
    const std::string realm = prefs.realm.value_or("");
    tsk_system_log("%srealm='%s', impu='%s', impi='%s'\n", kSipServiceTag, realm.c_str(), prefs.impu.c_str(),
                   prefs.impi.c_str());
    // The public identity falls back to the private one and is brought into URI form here, before
    // the comparison below, because sipPreferences_ holds it in that form. Comparing the raw
    // setting would make the same account look like another one.
    if (!realm.empty() && !prefs.impi.empty()) {
        if (prefs.impu.empty()) prefs.impu = prefs.impi;
        prefs.impu = NgnUriUtils::makeValidSipUri(prefs.impu, realm);
        tsk_system_log("%srealm='%s', impu='%s', impi='%s'\n", kSipServiceTag, realm.c_str(),
                       prefs.impu.c_str(), prefs.impi.c_str());
    }

    // Recycling: a stack whose registration is not connected is rebuilt, and so is one registered as
    // another identity (another account signing in): its registration would otherwise refresh the old
    // binding, the new account's contact under the old account's address.
    std::shared_ptr<NgnSipStack> stack = getSipStack();
    auto regSession = getSipRegSession();
    const bool otherIdentity = [&] {
        std::lock_guard lock(mutex_);
        return sipPreferences_.impi != prefs.impi || sipPreferences_.impu != prefs.impu ||
               sipPreferences_.realm != prefs.realm;
    }();
    // An emptied realm or private identity also differs from the stored one, so the old stack is
    // torn down here before the return of 0 below.
    if (stack && (!regSession || !regSession->isConnected() || otherIdentity)) {
        tsk_system_log("%sRecycling the stack\n", kSipServiceTag);
        // Calls are hung up while their stack still exists; the stack is stopped only after that.
        if (NgnAVSession::hasSessions()) NgnAVSession::hangupAll();
        if (stack->getState() != STACK_STATE_STOPPING && stack->getState() != STACK_STATE_STOPPED)
            stack->stop();
        {
            std::lock_guard lock(mutex_);
            sipStack_.reset();
        }
        // The local reference goes too, outside the lock. The null pointer then sends the code
        // below into the branch that makes a new stack, and the null regSession makes it create a
        // new session.
        stack.reset();
        releaseSipRegSession();
        regSession.reset();
    }
    if (realm.empty() || prefs.impi.empty()) return 0;

    // A stack that gets here has a connected registration for the same identity, so it is kept and
    // its settings are applied again.
    if (stack) {
        if (!stack->setRealm(realm)) {
            REGISTER_ERROR("Failed to set realm");
            return 0;
        }
        if (!stack->setIMPI(prefs.impi)) {
            REGISTER_ERROR("Failed to set IMPI");
            return 0;
        }
        if (!stack->setIMPU(prefs.impu)) {
            REGISTER_ERROR("Failed to set IMPU");
            return 0;
        }
    } else {
        // The stack gets the callback without owning it. It is stored before it is configured and
        // started, so getSipStack can already return it during the steps below.
        stack = std::make_shared<NgnSipStack>(sipCallback_.get(), realm, prefs.impi, prefs.impu);
        std::lock_guard lock(mutex_);
        sipStack_ = stack;
    }

    stack->setPassword(config->getStringWithKey("IDENTITY_PASSWORD"));
    stack->setAMF(config->getStringWithKey("SECURITY_IMSAKA_AMF"));
    stack->setOperatorId(config->getStringWithKey("SECURITY_IMSAKA_OPID"));
    if (!stack->isValid()) {
        REGISTER_ERROR("Trying to use invalid stack");
        return 0;
    }

    // The setter is called in both cases, with no server and port 0 when STUN is off, so that a
    // reused stack also learns that STUN was turned off.
    std::optional<std::string> stunServer;
    int stunPort = 0;
    if (config->getBoolWithKey("NATT_USE_STUN")) {
        tsk_system_log("%sSTUN=yes\n", kSipServiceTag);
        stunServer = config->getStringWithKey("NATT_STUN_SERVER");
        stunPort = config->getIntWithKey("NATT_STUN_PORT");
        tsk_system_log("%sSTUN2 - server=%s and port=%d\n", kSipServiceTag, stunServer->c_str(), stunPort);
    } else {
        tsk_system_log("%sSTUN=no\n", kSipServiceTag);
    }
    stack->setSTUNServerIP(stunServer, uint16_t(stunPort));

    prefs.pcscfHost = config->getStringWithKey("NETWORK_PCSCF_HOST_2");
    prefs.pcscfPort = config->getIntWithKey("NETWORK_PCSCF_PORT");
    prefs.transport = config->getStringWithKey("NETWORK_TRANSPORT");
    prefs.ipVersion = config->getStringWithKey("NETWORK_IP_VERSION");
    const auto logProxy = [&] {
        tsk_system_log("%spcscf-host='%s', pcscf-port='%d', transport='%s', ipversion='%s'\n", kSipServiceTag,
                       prefs.pcscfHost.c_str(), prefs.pcscfPort, prefs.transport.c_str(),
                       prefs.ipVersion.c_str());
    };
    logProxy();
    // Missing proxy values are filled in steps: the host from the realm, the port from the realm
    // and, if that gives 0 too, from the configuration's default. A configured port such as 5070
    // is left alone. The two log calls show the values before and after.
    if (prefs.pcscfHost.empty()) prefs.pcscfHost = NgnUriUtils::getHost(realm).value_or("");
    if (prefs.pcscfPort == 0) prefs.pcscfPort = NgnUriUtils::getPort(realm);
    if (prefs.pcscfPort == 0) prefs.pcscfPort = config->getDefaultIntWithKey("NETWORK_PCSCF_PORT");
    logProxy();
    if (!stack->setProxyCSCFWithFQDN(prefs.pcscfHost, uint16_t(prefs.pcscfPort), prefs.transport,
                                     prefs.ipVersion)) {
        REGISTER_ERROR("Failed to set Proxy-CSCF parameters");
        return 0;
    }
    stack->setDnsDiscovery(false);
    stack->setEarlyIMS(config->getBoolWithKey("NETWORK_USE_EARLY_IMS"));

    // SIGBBQ takes precedence when both settings are on. With neither, the empty optional is
    // passed on, so a reused stack does not simply skip the change.
    std::optional<std::string> compId;
    if (config->getBoolWithKey("NETWORK_USE_SIGBBQ"))
        compId = "SIGBBQ";
    else if (config->getBoolWithKey("NETWORK_USE_SIGCOMP"))
        compId = "urn:uuid:" + processUuid();
    stack->setSigCompId(compId);

    if (!stack->start()) {
        REGISTER_ERROR("Failed to start the SIP stack");
        return 0;
    }
    prefs.xcap = config->getBoolWithKey("XCAP_ENABLED");
    prefs.presence = config->getBoolWithKey("RCS_USE_PRESENCE");
    prefs.mwi = config->getBoolWithKey("RCS_USE_MWI");
    {
        std::lock_guard lock(mutex_);
        sipPreferences_ = prefs;
    }

    // A kept session only needs the current compartment id. After recycling, or on the first
    // registration, a new session is made on the stack and stored for the getters.
    if (regSession) {
        regSession->setSigCompId(stack->getSigCompId());
    } else {
        regSession = NgnRegistrationSession::createOutgoingSessionWithStack(stack);
        if (!regSession) return 0;
        std::lock_guard lock(mutex_);
        sipRegSession_ = regSession;
    }
    // The engine supplies the token here, not the deviceToken_ field. The header is removed when
    // there is none, since a kept session may still carry one from an earlier registration.
    const std::string token = NgnEngine::getInstance()->deviceToken();
    if (!token.empty())
        regSession->addHeaderWithName("X-Token", xTokenValue(token));
    else
        regSession->removeHeaderWithName("X-Token");
    regSession->setFromUri(prefs.impu);
    // A result of -1 leaves the started stack and the stored session in place.
    if (!regSession->register_()) {
        REGISTER_ERROR("Failed to send REGISTER request");
        return -1;
    }
    return 1;
}

bool NgnSipService::unRegisterIdentity() {
    NgnEngine::getInstance()->getConfigurationService()->setBoolWithKey("AutoLogin", false);
    // The header is dropped before the stop, so that the unregistering request does not carry the
    // push token.
    if (auto regSession = getSipRegSession()) regSession->removeHeaderWithName("X-Token");
    return stopStackSynchronously();
}

// Works on its own shared pointer, so the session stays alive during the call even if another
// thread releases it meanwhile.
bool NgnSipService::isRegistered() {
    auto regSession = getSipRegSession();
    return regSession && regSession->isConnected();
}

int NgnSipService::getRegistrationState() {
    auto regSession = getSipRegSession();
    return regSession ? regSession->getConnectionState() : 0;
}

std::shared_ptr<NgnRegistrationSession> NgnSipService::getSipRegSession() {
    std::lock_guard lock(mutex_);
    return sipRegSession_;
}

// The web base and the tags belong to the answer this session received, so they are cleared in the
// same locked step. getXWebUrl and the server getters then fall back to their defaults. keepAlive
// runs after the lock is released.
void NgnSipService::releaseSipRegSession() {
    std::shared_ptr<NgnRegistrationSession> regSession;
    {
        std::lock_guard lock(mutex_);
        regSession = std::move(sipRegSession_);
        xWebUrl_.clear();
        xTag_.clear();
    }
    if (regSession) regSession->keepAlive(false);
}

std::shared_ptr<NgnSipStack> NgnSipService::getSipStack() {
    std::lock_guard lock(mutex_);
    return sipStack_;
}

NgnSipPreferences NgnSipService::getSipPreferences() {
    std::lock_guard lock(mutex_);
    return sipPreferences_;
}

// Looks in the stored identity first, then in the stack's preferred one, which is stored for later
// calls, then in the configuration. The configured value is not stored, so a later call can still
// pick up the stack's. The first lock must end before getSipStack and setDefaultIdentity, which
// take the same non-recursive mutex.
std::string NgnSipService::getDefaultIdentity() {
    {
        std::lock_guard lock(mutex_);
        if (sipDefaultIdentity_) return *sipDefaultIdentity_;
    }
    if (auto stack = getSipStack()) {
        if (auto identity = stack->getPreferredIdentity()) {
            setDefaultIdentity(*identity);
            return *identity;
        }
    }
    return NgnEngine::getInstance()->getConfigurationService()->getStringWithKey("IDENTITY_IMPU_2");
}

void NgnSipService::setDefaultIdentity(const std::string& identity) {
    std::lock_guard lock(mutex_);
    sipDefaultIdentity_ = identity;
}

void NgnSipService::setDeviceToken(const std::string& token) {
    std::shared_ptr<NgnRegistrationSession> regSession;
    {
        std::lock_guard lock(mutex_);
        // An unchanged token leaves the session alone. An unset optional differs from an empty
        // string, so a first empty token still goes on to remove the header.
        if (deviceToken_ == token) return;
        deviceToken_ = token;
        regSession = sipRegSession_;
    }
    if (!regSession) return;
    if (!token.empty())
        regSession->addHeaderWithName("X-Token", xTokenValue(token));
    else
        regSession->removeHeaderWithName("X-Token");
}

std::optional<std::string> NgnSipService::getDeviceToken() {
    std::lock_guard lock(mutex_);
    return deviceToken_;
}

std::optional<std::string> NgnSipService::getXTARNID() {
    auto regSession = getSipRegSession();
    if (regSession && !regSession->getXXTARNId().empty()) return regSession->getXXTARNId();
    SipUri uri(getSipPreferences().impu.c_str());
    if (!uri.isValid() || !uri.getUserName()) return std::nullopt;
    return std::string(uri.getUserName());
}

bool NgnSipService::isZavrelServer() {
    auto regSession = getSipRegSession();
    return regSession && !regSession->getXXTARNId().empty();
}

// Without a registration session this and the three helpers below return false and remember
// nothing, so the caller has to repeat the setting once a session exists.
bool NgnSipService::configInt(const std::string& name, int value) {
    auto regSession = getSipRegSession();
    return regSession && regSession->configInt(name, value);
}

bool NgnSipService::configString(const std::string& name, const std::string& value) {
    auto regSession = getSipRegSession();
    return regSession && regSession->configString(name, value);
}

bool NgnSipService::addRegHeaderWithName(const std::string& name, const std::string& value) {
    auto regSession = getSipRegSession();
    return regSession && regSession->addHeaderWithName(name, value);
}

bool NgnSipService::removeRegHeaderWithName(const std::string& name) {
    auto regSession = getSipRegSession();
    return regSession && regSession->removeHeaderWithName(name);
}

void NgnSipService::setXWebUrl(const std::string& url) {
    std::lock_guard lock(mutex_);
    xWebUrl_ = url;
}

void NgnSipService::setXTag(const std::string& tag) {
    std::lock_guard lock(mutex_);
    xTag_ = tag;
}

// The realm is applied at each read, so a changed setting takes effect without a new X-Web. The
// path is appended as it is; no slash is put in between.
std::string NgnSipService::getXWebUrl(const std::string& path) {
    auto config = NgnEngine::getInstance()->getConfigurationService();
    std::string base;
    {
        std::lock_guard lock(mutex_);
        base = xWebUrl_;
    }
    if (base.empty()) {
        base = config->getDefaultStringWithKey("NETWORK_WEBSERVER");
    } else {
        base = xWebBaseUrl(base, config->getStringWithKey("NETWORK_REALM"));
    }
    return base + path;
}

// Splits at semicolons: "SWS=host1;beta;ptt=a=b" gives sws "host1", beta "" and ptt "a". Empty
// items are skipped, spaces are kept, and a later duplicate key overwrites the earlier one.
std::map<std::string, std::string> NgnSipService::getXTag() {
    std::string tag;
    {
        std::lock_guard lock(mutex_);
        tag = xTag_;
    }
    std::map<std::string, std::string> tags;
    size_t start = 0;
    while (start <= tag.size()) {
        const size_t end = std::min(tag.find(';', start), tag.size());
        const std::string item = tag.substr(start, end - start);
        if (!item.empty()) {
            const size_t eq = item.find('=');
            if (eq == std::string::npos) {
                tags[lower(item)] = "";
            } else {
                // The value ends at a second equals sign, if there is one; what follows it is
                // dropped.
                const size_t next = item.find('=', eq + 1);
                tags[lower(item.substr(0, eq))] =
                    item.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
            }
        }
        // After the last item end equals the size, so start moves one past it and the loop ends.
        // An empty tag takes one pass and adds nothing.
        start = end + 1;
    }
    return tags;
}

// The key must be given in lower case, as getXTag stores it. A tag with an empty value counts as
// missing, and a loopback address is replaced by the configured realm, since it would otherwise
// point at this device.
std::string NgnSipService::tagOrDefault(const std::string& key, const std::string& fallback) {
    const auto tags = getXTag();
    const auto it = tags.find(key);
    if (it == tags.end() || it->second.empty()) return fallback;
    if (it->second == "127.0.0.1")
        return NgnEngine::getInstance()->getConfigurationService()->getStringWithKey("NETWORK_REALM");
    return it->second;
}

std::string NgnSipService::getSWSServer() {
    return tagOrDefault("sws", kDefaultSWSServer);
}
std::string NgnSipService::getPTTServer() {
    return tagOrDefault("ptt", kDefaultPTTServer);
}
// Has no built-in server to fall back on, so callers must be ready for an empty string.
std::string NgnSipService::getSecondServers() {
    return tagOrDefault("servers", "");
}

} // namespace zavrel::engine
