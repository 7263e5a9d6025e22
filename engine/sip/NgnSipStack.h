// The engine's object around one SIP stack of the call interface: it gives every stack the same
// "Allow" and "User-Agent" headers, turns the engine's texts into the call interface's strings, and
// keeps the stack's state (set from the stack's events) and its compression id.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class SipStack;
class SipMessage;
class SipCallback;

namespace zavrel::engine {

class Ngn_Debug;

// 0 none, 1 starting, 2 started, 3 stopping, 4 stopped.
enum NgnSipStackState : int {
    STACK_STATE_NONE = 0,
    STACK_STATE_STARTING,
    STACK_STATE_STARTED,
    STACK_STATE_STOPPING,
    STACK_STATE_STOPPED
};

class NgnSipStack {
public:
    static constexpr const char* kAllowHeader =
        "INVITE,ACK,CANCEL,BYE,MESSAGE,OPTIONS,NOTIFY,PRACK,UPDATE,REFER,INFO,SUBSCRIBE";

    // A wrapper without native stack: every operation reports the missing stack.
    NgnSipStack();
    NgnSipStack(SipCallback* callback, const std::string& realmUri, const std::string& impiUri,
                const std::string& impuUri);
    virtual ~NgnSipStack();
    NgnSipStack(const NgnSipStack&) = delete;
    NgnSipStack& operator=(const NgnSipStack&) = delete;

    int getState() const { return mState; }
    void setState(int state) { mState = state; }
    bool start();
    bool stop();

    bool setRealm(const std::string& realm);
    bool setIMPI(const std::string& impi);
    bool setIMPU(const std::string& impu);
    bool setPassword(const std::string& password);
    bool setAMF(const std::string& amf);
    bool setOperatorId(const std::string& opid);
    bool setProxyCSCFWithFQDN(const std::string& fqdn, uint16_t port, const std::string& transport,
                              const std::string& ipversion);
    bool setLocalIP(const std::string& ip);
    bool setLocalPort(uint16_t port);
    bool setEarlyIMS(bool enabled);
    bool addHeaderName(const std::string& name, const std::string& value);
    bool removeHeader(const std::string& name);
    bool addDnsServer(const std::string& ip);
    bool setDnsDiscovery(bool enabled);
    bool setAoRWithIP(const std::string& ip, uint16_t port);
    // Empty IP and 0 clear the server.
    bool setSTUNServerIP(const std::optional<std::string>& ip, uint16_t port);
    bool setSTUNCredLogin(const std::string& login, const std::string& password);
    bool setSSLCertificates(const std::string& privKey, const std::string& pubKey, const std::string& caKey);

    std::optional<std::string> getSigCompId();
    // Stores the id and adds it as a compartment of the stack ("SIGBBQ" selects the system's own
    // compression); none adds nothing.
    void setSigCompId(const std::optional<std::string>& compId);

    std::optional<std::string> dnsENUMWithService(const std::string& service, const std::string& e164num,
                                                  const std::string& domain);
    std::optional<std::string> dnsNaptrSrvWithDomain(const std::string& domain, const std::string& service,
                                                     uint16_t* port);
    std::optional<std::string> dnsSrvWithService(const std::string& service, uint16_t* port);

    std::optional<std::string> getPreferredIdentity();
    // True when the received message came from the outbound proxy (its address and port, or a connection
    // with its address).
    bool isFromProxy(const SipMessage* message) const;
    bool isValid() const;
    SipStack* getStack() const { return mSipStack.get(); }

    static void setCodecs(int64_t mask);
    // The version written into the User-Agent of the stacks created afterwards ("1.0.0" until set).
    static void setApplicationVersion(const std::string& version);
    static std::string getApplicationVersion();
    // "izavrel/<version> <machine in lower case> <system version>".
    static std::string userAgent();

private:
    std::unique_ptr<Ngn_Debug> mDebug;
    std::unique_ptr<SipStack> mSipStack;
    std::atomic<int> mState{STACK_STATE_NONE};
    std::mutex mCompIdMutex;
    std::optional<std::string> mCompId;
};

} // namespace zavrel::engine
