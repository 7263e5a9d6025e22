// Watches the machine's general network reachability (the default route) and tells whether the
// connection is cellular, Wi-Fi or wired, or none. Changes come from a netlink socket of the kernel's
// routing layer; each one that alters the state is posted as "NgnNetworkEventArgs_Name".
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/services/NgnBaseService.h"

namespace zavrel::engine {

// Compressed reachability flags.
enum NgnReachabilityFlag : int {
    kNgnReachabilityTransientConnection = 1,
    kNgnReachabilityReachable = 2,
    kNgnReachabilityConnectionRequired = 4,
    kNgnReachabilityConnectionOnTraffic = 8,
    kNgnReachabilityInterventionRequired = 16,
    kNgnReachabilityIsLocalAddress = 32,
    kNgnReachabilityIsDirect = 64,
};

// Network types.
inline constexpr int kNgnNetworkTypeNone = 0;
inline constexpr int kNgnNetworkTypeWiFi = 1; // Wi-Fi or wired
inline constexpr int kNgnNetworkTypeMobile = 8;

enum class NgnInterfaceKind { Loopback, Wired, Wireless, Mobile };

// One network interface as the system reports it.
struct NgnNetInterface {
    std::string name;
    unsigned flags = 0;      // IFF_* bits
    bool hasAddress = false; // an IPv4 address, or an IPv6 address beyond link-local
    bool wireless = false;   // the system knows it as a Wi-Fi device (sysfs "wireless"/"phy80211")
};

// One default route (IPv4 0.0.0.0/0 or IPv6 ::/0) that is up and not a reject route.
struct NgnDefaultRoute {
    std::string interfaceName;
    unsigned metric = 0;
};

struct NgnReachabilityState {
    int flags = 0;
    int networkType = kNgnNetworkTypeNone;
};

// Pure pieces of the watcher, kept apart so that they can be checked on any machine.
NgnInterfaceKind NgnClassifyInterface(const std::string& name, unsigned flags, bool wireless);
// Default routes of /proc/net/route text.
std::vector<NgnDefaultRoute> NgnParseIpv4Routes(const std::string& text);
// Default routes of /proc/net/ipv6_route text.
std::vector<NgnDefaultRoute> NgnParseIpv6Routes(const std::string& text);
// The state for the interfaces and default routes: reachable through the best (lowest metric) default
// route whose interface is up, running, not loopback and has an address; cellular (type 8, with the
// transient-connection flag) when that interface is a mobile one, else type 1.
NgnReachabilityState NgnComputeReachability(const std::vector<NgnNetInterface>& interfaces,
                                            const std::vector<NgnDefaultRoute>& routes);
// The machine's state now; false when the system could not be read.
bool NgnReadReachability(NgnReachabilityState& out);

// Where a server lies: on this machine ("localhost", 127.0.0.0/8, ::1), on the attached link (169.254.0.0/16,
// fe80::/10), or beyond (any name or other address). host may carry a port ("h:5060", "[::1]:5060").
enum class NgnHostScope { Beyond, Loopback, LinkLocal };
NgnHostScope NgnClassifyHost(const std::string& host);
// Whether a server of that scope can be reached with these interfaces when no default route leads
// out: a loopback server needs the loopback interface up, a link-local one any other interface up
// and running. A server beyond needs the default route that NgnComputeReachability looks for.
bool NgnReachableWithoutRoute(NgnHostScope scope, const std::vector<NgnNetInterface>& interfaces);

class NgnNetworkService : public NgnBaseService {
public:
    NgnNetworkService();
    ~NgnNetworkService() override;

    bool start() override;
    bool stop() override;

    bool startListening();
    bool stopListening();

    std::string getReachabilityHostName() const;
    void setReachabilityHostName(const std::string& hostName);

    int getNetworkType() const { return mNetworkType; }
    int getReachability() const { return mNetworkReachability; }
    bool isReachable() const;
    // isReachable(), or a server on this machine or its link that needs no route out (a machine with
    // loopback only still signs in to a registrar on 127.0.0.1).
    bool isReachableHost(const std::string& host) const;

    void setNetworkReachability(int flags) { mNetworkReachability = flags; }
    void setNetworkType(int type) { mNetworkType = type; }

private:
    struct Listener;
    void onReachabilityChanged(const NgnReachabilityState& state);

    std::atomic<bool> mStarted{false};
    std::atomic<int> mNetworkType{kNgnNetworkTypeNone};
    std::atomic<int> mNetworkReachability{0};
    mutable std::mutex mHostMutex; // guards mReachabilityHostName
    std::string mReachabilityHostName;
    std::mutex mListenerMutex; // guards mListener
    std::shared_ptr<Listener> mListener;
};

} // namespace zavrel::engine
