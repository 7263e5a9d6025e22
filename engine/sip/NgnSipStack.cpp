/*
 * Owns one kit SipStack and forwards the engine's settings, start and stop, and DNS lookups to it,
 * turning strings into C strings and allocated kit strings into owned ones. A default-constructed
 * object has no kit stack, and its forwarding calls then log an error and return false or none.
 * The application version is shared by all stacks and is read while a stack is being built, so it
 * has to be set before that. The compression id has a lock of its own.
 */
#include "engine/sip/NgnSipStack.h"

#include <sys/utsname.h>

#include <cctype>

#include "engine/sip/Ngn_Debug.h"
#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/bindings/DDebugCallback.h"
#include "kit/bindings/SipMessage.h"
#include "kit/bindings/SipStack.h"

namespace zavrel::engine {

namespace {

// Guards the version below, which belongs to the process and not to one stack.
std::mutex g_versionMutex;
std::string g_applicationVersion = "1.0.0";

// The pointer is good only while the string lives unchanged, which holds for arguments used within
// a single kit call.
const char* cstr(const std::string& text) {
    return text.c_str();
}

// Takes an allocated kit string into text.
std::optional<std::string> adopt(char* text) {
    // Null becomes none, so callers can tell a missing result from an empty one.
    if (!text) return std::nullopt;
    std::string result(text);
    tsk_free((void**)&text);
    return result;
}

} // namespace

// Returns from the method it is used in, so it has to stand before the first use of mSipStack. The
// second log call runs only when the first one reports a negative result.
#define NULL_STACK_GUARD(RESULT)                                                                             \
    if (!mSipStack) {                                                                                        \
        if (TWRAP_DEBUG_ERROR("Null embedded SipStack") < 0) TSK_DEBUG_ERROR("Null embedded SipStack");      \
        return RESULT;                                                                                       \
    }

// Leaves mSipStack empty, the case the guard above catches.
NgnSipStack::NgnSipStack() = default;

NgnSipStack::NgnSipStack(SipCallback* callback, const std::string& realmUri, const std::string& impiUri,
                         const std::string& impuUri)
    : mDebug(std::make_unique<Ngn_Debug>()) {
    // Set on the class and not on an instance, ahead of the construction, so the value is in place
    // when the stack is made.
    SipStack::setValue("video_jitterbuffer", 1);
    // The kit gets plain pointers to the callback and to mDebug. mDebug is made in the initializer
    // list, so it exists by now; the callback stays the caller's to keep alive.
    mSipStack =
        std::make_unique<SipStack>(callback, cstr(realmUri), cstr(impiUri), cstr(impuUri), mDebug.get());
    mSipStack->addHeader("Allow", kAllowHeader);
    // The text is built once here, so a later setApplicationVersion does not change the header of
    // this stack.
    mSipStack->addHeader("User-Agent", userAgent().c_str());
}

NgnSipStack::~NgnSipStack() {
    // The order matters: the debug callback is detached first, then the kit stack is freed in the
    // body, while mDebug still exists. Members are destroyed only after the body has ended.
    if (mSipStack) mSipStack->setDebugCallback(nullptr);
    mSipStack.reset();
}

std::string NgnSipStack::userAgent() {
    // Zeroed first, so the fields read as empty strings if uname fails, its result not being
    // checked.
    utsname names{};
    uname(&names);
    std::string machine = names.machine;
    for (char& c : machine)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return "izavrel/" + getApplicationVersion() + " " + machine + " " + names.release;
}

void NgnSipStack::setApplicationVersion(const std::string& version) {
    std::lock_guard lock(g_versionMutex);
    g_applicationVersion = version;
}

std::string NgnSipStack::getApplicationVersion() {
    std::lock_guard lock(g_versionMutex);
    // Returns a copy made under the lock, so the caller's text is not touched by a later change.
    return g_applicationVersion;
}

void NgnSipStack::setCodecs(int64_t) {
    // The enabled codec set lives with the media framework's start-up, which is not part of this stack.
}

bool NgnSipStack::start() {
    // False here means the same to the caller as a refusal by the kit; only the log tells them
    // apart.
    NULL_STACK_GUARD(false);
    return mSipStack->start();
}
bool NgnSipStack::stop() {
    NULL_STACK_GUARD(false);
    return mSipStack->stop();
}
bool NgnSipStack::setRealm(const std::string& realm) {
    NULL_STACK_GUARD(false);
    return mSipStack->setRealm(cstr(realm));
}
bool NgnSipStack::setIMPI(const std::string& impi) {
    NULL_STACK_GUARD(false);
    return mSipStack->setIMPI(cstr(impi));
}
bool NgnSipStack::setIMPU(const std::string& impu) {
    NULL_STACK_GUARD(false);
    return mSipStack->setIMPU(cstr(impu));
}
bool NgnSipStack::setPassword(const std::string& password) {
    NULL_STACK_GUARD(false);
    return mSipStack->setPassword(cstr(password));
}
bool NgnSipStack::setAMF(const std::string& amf) {
    NULL_STACK_GUARD(false);
    return mSipStack->setAMF(cstr(amf));
}
bool NgnSipStack::setOperatorId(const std::string& opid) {
    NULL_STACK_GUARD(false);
    return mSipStack->setOperatorId(cstr(opid));
}
bool NgnSipStack::setProxyCSCFWithFQDN(const std::string& fqdn, uint16_t port, const std::string& transport,
                                       const std::string& ipversion) {
    NULL_STACK_GUARD(false);
    return mSipStack->setProxyCSCF(cstr(fqdn), port, cstr(transport), cstr(ipversion));
}
bool NgnSipStack::setLocalIP(const std::string& ip) {
    NULL_STACK_GUARD(false);
    return mSipStack->setLocalIP(cstr(ip));
}
bool NgnSipStack::setLocalPort(uint16_t port) {
    NULL_STACK_GUARD(false);
    return mSipStack->setLocalPort(port);
}
bool NgnSipStack::setEarlyIMS(bool enabled) {
    NULL_STACK_GUARD(false);
    return mSipStack->setEarlyIMS(enabled);
}
bool NgnSipStack::addHeaderName(const std::string& name, const std::string& value) {
    NULL_STACK_GUARD(false);
    return mSipStack->addHeader(cstr(name), cstr(value));
}
bool NgnSipStack::removeHeader(const std::string& name) {
    NULL_STACK_GUARD(false);
    return mSipStack->removeHeader(cstr(name));
}
bool NgnSipStack::addDnsServer(const std::string& ip) {
    NULL_STACK_GUARD(false);
    return mSipStack->addDnsServer(cstr(ip));
}
bool NgnSipStack::setDnsDiscovery(bool enabled) {
    NULL_STACK_GUARD(false);
    return mSipStack->setDnsDiscovery(enabled);
}
bool NgnSipStack::setAoRWithIP(const std::string& ip, uint16_t port) {
    NULL_STACK_GUARD(false);
    return mSipStack->setAoR(cstr(ip), port);
}
bool NgnSipStack::setSTUNServerIP(const std::optional<std::string>& ip, uint16_t port) {
    NULL_STACK_GUARD(false);
    // None is passed on as a null pointer, not as an empty string, so the kit can tell the two
    // apart.
    return mSipStack->setSTUNServer(ip ? ip->c_str() : nullptr, port);
}
bool NgnSipStack::setSTUNCredLogin(const std::string& login, const std::string& password) {
    NULL_STACK_GUARD(false);
    return mSipStack->setSTUNCred(cstr(login), cstr(password));
}
bool NgnSipStack::setSSLCertificates(const std::string& privKey, const std::string& pubKey,
                                     const std::string& caKey) {
    NULL_STACK_GUARD(false);
    return mSipStack->setSSLCertificates(cstr(privKey), cstr(pubKey), cstr(caKey));
}

std::optional<std::string> NgnSipStack::getSigCompId() {
    std::lock_guard lock(mCompIdMutex);
    return mCompId;
}

void NgnSipStack::setSigCompId(const std::optional<std::string>& compId) {
    std::lock_guard lock(mCompIdMutex);
    // Stored even without a kit stack, which is why the guard macro is not used here. None clears
    // the stored id and sends nothing to the kit.
    mCompId = compId;
    if (mSipStack && compId) mSipStack->addSigCompCompartment(compId->c_str());
}

std::optional<std::string> NgnSipStack::dnsENUMWithService(const std::string& service,
                                                           const std::string& e164num,
                                                           const std::string& domain) {
    NULL_STACK_GUARD(std::nullopt);
    return adopt(mSipStack->dnsENUM(cstr(service), cstr(e164num), cstr(domain)));
}

std::optional<std::string> NgnSipStack::dnsNaptrSrvWithDomain(const std::string& domain,
                                                              const std::string& service, uint16_t* port) {
    NULL_STACK_GUARD(std::nullopt);
    // The kit writes to a local variable, so callers may pass a null port. It starts at 0, which
    // is what the caller gets if the lookup sets no port.
    unsigned short found = 0;
    auto host = adopt(mSipStack->dnsNaptrSrv(cstr(domain), cstr(service), &found));
    // Written even when no host was found, so the returned host decides whether the port means
    // anything. Without a kit stack the guard returns earlier and *port keeps its old value.
    if (port) *port = found;
    return host;
}

std::optional<std::string> NgnSipStack::dnsSrvWithService(const std::string& service, uint16_t* port) {
    NULL_STACK_GUARD(std::nullopt);
    // Same handling of the port as in dnsNaptrSrvWithDomain.
    unsigned short found = 0;
    auto host = adopt(mSipStack->dnsSrv(cstr(service), &found));
    if (port) *port = found;
    return host;
}

std::optional<std::string> NgnSipStack::getPreferredIdentity() {
    NULL_STACK_GUARD(std::nullopt);
    return adopt(mSipStack->getPreferredIdentity());
}

bool NgnSipStack::isFromProxy(const SipMessage* message) const {
    // A missing stack is a plain "no" here and in isValid, with no error logged, so both can be
    // asked at any stage.
    return mSipStack && mSipStack->isFromProxy(message);
}

bool NgnSipStack::isValid() const {
    return mSipStack && mSipStack->isValid();
}

} // namespace zavrel::engine
