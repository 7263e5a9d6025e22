// One native SIP stack with its settings, and the process-wide settings reached through it. Events of
// the stack reach the SipCallback one at a time, under the stack's lock, on the kit's threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "kit/bindings/SafeObject.h"
#include "kit/sip/tsip.h"

class SipCallback;
class SipMessage;
class DDebugCallback;

// The call interface's media type: 0 none, 1 audio, 2 video, 3 audio and video, 4 MSRP.
typedef int twrap_media_type_t;
enum {
    twrap_media_none = 0,
    twrap_media_audio = 1,
    twrap_media_video = 2,
    twrap_media_audiovideo = 3,
    twrap_media_msrp = 4
};
// The kit's media bits of a call interface media type; 0 for an unknown value.
unsigned twrap_get_native_media_type(twrap_media_type_t type);

class SipStack : public SafeObject {
public:
    SipStack(SipCallback* callback, const char* realm_uri, const char* impi_uri, const char* impu_uri,
             DDebugCallback* debug_callback = nullptr);
    ~SipStack() override;

    // Once per process: the network layer. Later calls return true at once after a success.
    static bool initialize();

    bool start();
    bool stop();
    bool setDebugCallback(DDebugCallback* callback);
    bool isValid() const { return mHandle != nullptr; }
    // The preferred identity without parameters or brackets, newly allocated (free with tsk_free), or null.
    char* getPreferredIdentity();
    // True when the message (received by this stack) came from the outbound proxy.
    bool isFromProxy(const SipMessage* message) const;

    bool setRealm(const char* realm_uri);
    bool setIMPI(const char* impi);
    bool setIMPU(const char* impu_uri);
    bool setPassword(const char* password);
    // Hexadecimal text; anything else gives 0.
    bool setAMF(const char* amf);
    bool setOperatorId(const char* operator_id);
    bool setProxyCSCF(const char* fqdn, unsigned short port, const char* transport, const char* ipversion);
    bool setLocalIP(const char* ip);
    bool setLocalPort(unsigned short port);
    bool setEarlyIMS(bool enabled);
    bool addHeader(const char* name, const char* value);
    bool removeHeader(const char* name);
    bool addDnsServer(const char* ip);
    bool setDnsDiscovery(bool enabled);
    bool setAoR(const char* ip, int port);
    bool setSigCompParams(unsigned dms, unsigned sms, unsigned cpb, bool enablePresDict);
    bool addSigCompCompartment(const char* compId);
    bool removeSigCompCompartment(const char* compId);
    bool setSTUNServer(const char* ip, unsigned short port);
    bool setSTUNCred(const char* login, const char* password);
    bool setSSLCertificates(const char* privKey, const char* pubKey, const char* caKey);

    // Host text of a NAPTR/SRV or SRV lookup (free with tsk_free), port written (0 unless found).
    char* dnsNaptrSrv(const char* domain, const char* service, unsigned short* OUTPUT);
    char* dnsSrv(const char* service, unsigned short* OUTPUT);
    // The URI of an ENUM lookup (free with tsk_free), or null.
    char* dnsENUM(const char* service, const char* e164num, const char* domain);

    // Process-wide: logs the key and value, then applies the named setting ("KeepAlivesInterval"...).
    static bool setValue(const char* key, int value);
    // The REGISTER keep-alive default interval, milliseconds.
    static int64_t getKeepAlivesIntervalMs();

    SipCallback* getCallback() const { return mCallback; }
    DDebugCallback* getDebugCallback() const { return mDebugCallback.load(); }
    tsip_stack_handle_t* getHandle() const { return mHandle; }

private:
    SipCallback* mCallback;
    std::atomic<DDebugCallback*> mDebugCallback{nullptr};
    tsip_stack_handle_t* mHandle = nullptr;
};
