/*
 * Keeps an atomic pair, flags and network type, in step with the kernel's default routes. start()
 * calls startListening(), which opens a Listener thread and then reads the state once itself;
 * afterwards the thread wakes on routing messages, rereads everything through
 * NgnReadReachability() and passes the result to onReachabilityChanged() on the main thread. That
 * method stores the pair and posts an event if it differs. The Listener is shared by the service,
 * its thread and the queued main-thread calls, so it can outlive the service; shutdown() cuts the
 * link back to the service first. The parsing and classifying functions hold no state.
 */
#include "engine/services/NgnNetworkService.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include "engine/services/NgnNetworkEventArgs.h"
#include "engine/services/NgnNotificationCenter.h"
#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_thread.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/RunLoop.h"

namespace zavrel::engine {

namespace {

constexpr const char* kNetworkServiceTag = "NgnNetworkService///: ";
constexpr const char* kDefaultHostName = "www.example.com";

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Interfaces of the system with their flags and whether they carry a usable address.
bool readInterfaces(std::vector<NgnNetInterface>& out) {
    // getifaddrs() gives one node per address, so an interface with several addresses appears
    // several times; the map merges them by name. On failure nothing has been added to out.
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    std::map<std::string, NgnNetInterface> byName;
    for (struct ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_name) continue;
        NgnNetInterface& entry = byName[it->ifa_name];
        entry.name = it->ifa_name;
        // Flags and hasAddress are gathered over all nodes of the interface; one usable address
        // among several is enough.
        entry.flags |= it->ifa_flags;
        // The system lists an interface without an address with a null ifa_addr. It still needs
        // its entry for the flags, so the check comes after the flags are merged.
        if (!it->ifa_addr) continue;
        if (it->ifa_addr->sa_family == AF_INET) {
            entry.hasAddress = true;
        } else if (it->ifa_addr->sa_family == AF_INET6) {
            const auto* a6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
            // An IPv6 link-local address exists on nearly any running link and says nothing about
            // a way out, so it does not count as usable.
            if (!IN6_IS_ADDR_LINKLOCAL(&a6->sin6_addr)) entry.hasAddress = true;
        }
    }
    // The names were copied into the map's strings, so the list can go before the second loop.
    freeifaddrs(list);
    for (auto& [name, entry] : byName) {
        const std::string sys = "/sys/class/net/" + name;
        entry.wireless =
            foundation::fileExists(sys + "/wireless") || foundation::fileExists(sys + "/phy80211");
        out.push_back(entry);
    }
    return true;
}

} // namespace

// The order of the tests decides: loopback wins over the name, and a mobile name wins over the
// wireless mark. "wwan0" gives Mobile, "wlan0" Wireless, and whatever matches nothing, such as
// "eth0" or "tun0", falls to Wired.
NgnInterfaceKind NgnClassifyInterface(const std::string& name, unsigned flags, bool wireless) {
    if (flags & IFF_LOOPBACK) return NgnInterfaceKind::Loopback;
    // Mobile broadband: kernel "wwan" devices, systemd's "ww" names, Qualcomm "rmnet" links.
    if (startsWith(name, "ww") || startsWith(name, "rmnet")) return NgnInterfaceKind::Mobile;
    if (wireless || startsWith(name, "wl")) return NgnInterfaceKind::Wireless;
    return NgnInterfaceKind::Wired;
}

std::vector<NgnDefaultRoute> NgnParseIpv4Routes(const std::string& text) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT (hexadecimal fields)
    std::vector<NgnDefaultRoute> routes;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
        // Malformed lines are skipped one by one, so a bad line does not lose the routes after it.
        // Empty text gives an empty list.
        if (!(fields >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        unsigned long f = 0, m = 0, d = 0, mk = 0;
        try {
            d = std::stoul(dest, nullptr, 16);
            f = std::stoul(flags, nullptr, 16);
            // The metric is read as decimal here, unlike the address, flags and mask: "100" is
            // 100. The IPv6 table writes its metric in hexadecimal.
            m = std::stoul(metric, nullptr, 10);
            mk = std::stoul(mask, nullptr, 16);
        } catch (...) {
            continue;
        }
        if (d != 0 || mk != 0 || !(f & RTF_UP) || (f & RTF_REJECT)) continue;
        routes.push_back({iface, unsigned(m)});
    }
    return routes;
}

std::vector<NgnDefaultRoute> NgnParseIpv6Routes(const std::string& text) {
    // dest destlen src srclen nexthop metric refcnt use flags iface (hexadecimal fields)
    std::vector<NgnDefaultRoute> routes;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string dest, destLen, src, srcLen, nextHop, metric, refcnt, use, flags, iface;
        if (!(fields >> dest >> destLen >> src >> srcLen >> nextHop >> metric >> refcnt >> use >> flags >>
              iface))
            continue;
        // The IPv6 address is 32 hex digits without colons. The prefix length is needed too, since
        // ::/1 has the same all-zero address but length "01".
        if (dest.size() != 32 || dest.find_first_not_of('0') != std::string::npos || destLen != "00")
            continue;
        unsigned long f = 0, m = 0;
        try {
            f = std::stoul(flags, nullptr, 16);
            // Hexadecimal here: "00000400" is a metric of 1024.
            m = std::stoul(metric, nullptr, 16);
        } catch (...) {
            continue;
        }
        // The kernel can list ::/0 entries on lo that lead nowhere, so these are dropped by name
        // along with the routes that are down or rejecting.
        if (!(f & RTF_UP) || (f & RTF_REJECT) || iface == "lo") continue;
        routes.push_back({iface, unsigned(m)});
    }
    return routes;
}

NgnReachabilityState NgnComputeReachability(const std::vector<NgnNetInterface>& interfaces,
                                            const std::vector<NgnDefaultRoute>& routes) {
    NgnReachabilityState state;
    // Set before any route is found, so "read, but no way out" is flags 0 with type 1, while a
    // failed read leaves callers with type 0.
    state.networkType = kNgnNetworkTypeWiFi; // the flags could be read
    const NgnNetInterface* best = nullptr;
    unsigned bestMetric = 0;
    for (const auto& route : routes) {
        auto it = std::find_if(interfaces.begin(), interfaces.end(),
                               [&](const NgnNetInterface& i) { return i.name == route.interfaceName; });
        // Routes and interfaces are read at different moments, so a route may name an interface
        // that is not in the list; it is passed over.
        if (it == interfaces.end()) continue;
        const bool usable = (it->flags & IFF_UP) && (it->flags & IFF_RUNNING) &&
                            !(it->flags & IFF_LOOPBACK) && it->hasAddress;
        if (!usable) continue;
        // The strict comparison keeps the earlier route on equal metrics. NgnReadReachability()
        // puts IPv4 routes first, so with metric 100 in both tables the IPv4 one wins.
        if (!best || route.metric < bestMetric) {
            best = &*it;
            bestMetric = route.metric;
        }
    }
    if (!best) return state;
    // A wired or Wi-Fi route ends as flags 2 with type 1; a mobile one as flags 3 (2 | 1) with
    // type 8.
    state.flags = kNgnReachabilityReachable;
    if (NgnClassifyInterface(best->name, best->flags, best->wireless) == NgnInterfaceKind::Mobile) {
        state.flags |= kNgnReachabilityTransientConnection;
        state.networkType = kNgnNetworkTypeMobile;
    }
    return state;
}

// One readable route table is enough, because a machine may lack either IP version; an absent one
// counts as having no routes. out is written just before success, so it keeps its old value on
// failure.
bool NgnReadReachability(NgnReachabilityState& out) {
    std::vector<NgnNetInterface> interfaces;
    if (!readInterfaces(interfaces)) return false;
    std::string v4, v6;
    const bool haveV4 = foundation::readFile("/proc/net/route", v4);
    const bool haveV6 = foundation::readFile("/proc/net/ipv6_route", v6);
    if (!haveV4 && !haveV6) return false;
    std::vector<NgnDefaultRoute> routes = NgnParseIpv4Routes(v4);
    for (auto& r : NgnParseIpv6Routes(v6))
        routes.push_back(std::move(r));
    out = NgnComputeReachability(interfaces, routes);
    return true;
}

NgnHostScope NgnClassifyHost(const std::string& host) {
    std::string name = host;
    if (!name.empty() && name.front() == '[') {
        const auto close = name.find(']');
        // For "[::1]:5060" the bracket closes at index 4, so substr(1, 3) gives "::1". Without a
        // closing bracket the name becomes empty and ends as Beyond.
        name = close == std::string::npos ? std::string() : name.substr(1, close - 1);
    } else if (std::count(name.begin(), name.end(), ':') == 1) {
        name = name.substr(0, name.find(':')); // an IPv4 address or a name with its port
    }
    if (name == "localhost" || name == "localhost.") return NgnHostScope::Loopback;
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
        const uint32_t a = ntohl(v4.s_addr);
        if ((a >> 24) == 127) return NgnHostScope::Loopback;
        if ((a >> 16) == 0xA9FE) return NgnHostScope::LinkLocal;
        return NgnHostScope::Beyond;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return NgnHostScope::Loopback;
        if (IN6_IS_ADDR_LINKLOCAL(&v6)) return NgnHostScope::LinkLocal;
    }
    return NgnHostScope::Beyond;
}

bool NgnReachableWithoutRoute(NgnHostScope scope, const std::vector<NgnNetInterface>& interfaces) {
    return std::any_of(interfaces.begin(), interfaces.end(), [scope](const NgnNetInterface& i) {
        const bool loopback = i.flags & IFF_LOOPBACK;
        switch (scope) {
        case NgnHostScope::Loopback:
            return loopback && (i.flags & IFF_UP);
        case NgnHostScope::LinkLocal:
            // hasAddress is not asked for, since it stays false for an interface with just an IPv6
            // link-local address, which is enough to reach a neighbour on the link.
            return !loopback && (i.flags & IFF_UP) && (i.flags & IFF_RUNNING);
        case NgnHostScope::Beyond:
            break;
        }
        return false;
    });
}

// The netlink watcher: a thread that sleeps on the routing socket and, after each burst of link,
// address or route messages, reads the state again and hands it to the main thread.
struct NgnNetworkService::Listener {
    int netlinkFd = -1;
    int wakeFd = -1;
    std::thread thread;
    std::mutex ownerMutex; // guards owner
    NgnNetworkService* owner = nullptr;

    // Runs when the last reference goes. The thread holds one, so the descriptors stay open as
    // long as it can poll them.
    ~Listener() {
        if (netlinkFd >= 0) close(netlinkFd);
        if (wakeFd >= 0) close(wakeFd);
    }

    // On failure the descriptors opened so far are left to the destructor. Both are non-blocking:
    // the drain loop in run() ends when recv() finds nothing more.
    bool open(std::string& error) {
        netlinkFd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (netlinkFd < 0) {
            error = std::strerror(errno);
            return false;
        }
        sockaddr_nl addr{};
        addr.nl_family = AF_NETLINK;
        addr.nl_groups =
            RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        if (bind(netlinkFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            error = std::strerror(errno);
            return false;
        }
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }

    // Takes the shared pointer by value to keep the Listener alive for the whole thread, even
    // after shutdown() has detached it.
    static void run(std::shared_ptr<Listener> self) {
        tsk_thread_set_name("net-watch");
        char buf[16384];
        for (;;) {
            pollfd fds[2] = {{self->netlinkFd, POLLIN, 0}, {self->wakeFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Tested before the netlink socket so that a shutdown wins over pending messages. The
            // eventfd is not read, so it stays readable and a wake-up written before poll() begins
            // is not lost.
            if (fds[1].revents) return;
            bool sawChange = false;
            // Drain the burst; an overrun (ENOBUFS) also means "something changed".
            for (;;) {
                // The content is ignored, as the whole state is read afresh below; a message cut
                // to the buffer size therefore does no harm. Draining turns a burst of many
                // messages into one read.
                const ssize_t n = recv(self->netlinkFd, buf, sizeof buf, 0);
                if (n > 0 || (n < 0 && errno == ENOBUFS)) {
                    sawChange = true;
                    continue;
                }
                break;
            }
            if (!sawChange) continue;
            NgnReachabilityState state;
            // An unreadable system is reported as flags 0 and type none, so a stale "reachable"
            // does not remain.
            if (!NgnReadReachability(state)) state = {};
            // The lambda holds the Listener, not the service, so it may run after the service is
            // gone; it then finds owner null and does nothing. The lock is held through the call,
            // which keeps the service alive until the call is over.
            foundation::dispatchMain([self, state] {
                std::lock_guard lock(self->ownerMutex);
                if (self->owner) self->owner->onReachabilityChanged(state);
            });
        }
    }

    // The order matters: clearing owner first waits for a running callback and disables queued
    // ones, then the thread is woken and joined. After this no call reaches the service, so its
    // destructor may go on.
    void shutdown() {
        {
            std::lock_guard lock(ownerMutex);
            owner = nullptr;
        }
        if (wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
        }
        if (thread.joinable()) {
            // A thread cannot join itself; in that case it is detached and ends on the wake-up
            // written above.
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }
};

NgnNetworkService::NgnNetworkService() : mReachabilityHostName(kDefaultHostName) {}

NgnNetworkService::~NgnNetworkService() {
    stopListening();
}

// The stored state is reset first, so a failed start leaves type none and flags 0 behind.
bool NgnNetworkService::start() {
    tsk_system_log("%sStart()\n", kNetworkServiceTag);
    mNetworkType = kNgnNetworkTypeNone;
    mNetworkReachability = 0;
    mStarted = startListening();
    return mStarted;
}

bool NgnNetworkService::stop() {
    tsk_system_log("%sStop()\n", kNetworkServiceTag);
    // Listening goes on until the service is destroyed.
    return true;
}

// Replaces a running watcher with a new one. The result also depends on the first read: false can
// mean that the state was unreadable while the watcher is running, in which case a later routing
// message can still fill it in.
bool NgnNetworkService::startListening() {
    stopListening();
    auto listener = std::make_shared<Listener>();
    std::string error;
    if (!listener->open(error)) {
        tsk_system_warn("%sCannot watch the network: %s\n", kNetworkServiceTag, error.c_str());
        return false;
    }
    // Set before the thread exists, so no lock is needed yet.
    listener->owner = this;
    listener->thread = std::thread(&Listener::run, listener);
    std::shared_ptr<Listener> replaced;
    {
        std::lock_guard lock(mListenerMutex);
        replaced = std::exchange(mListener, listener);
    }
    // Another thread may have started one since our stopListening(); it must not outlive the service.
    if (replaced) replaced->shutdown();
    // Read after the socket is bound: a change during this read also wakes the thread, whereas
    // reading first would leave a gap in which it could be missed. No event is posted for this
    // initial state.
    NgnReachabilityState state;
    if (NgnReadReachability(state)) {
        mNetworkReachability = state.flags;
        mNetworkType = state.networkType;
        return true;
    }
    mNetworkReachability = 0;
    mNetworkType = kNgnNetworkTypeNone;
    tsk_system_warn("%sCannot read the network state: %s\n", kNetworkServiceTag, std::strerror(errno));
    return false;
}

// Can be called repeatedly; without a watcher it does nothing and still returns true.
bool NgnNetworkService::stopListening() {
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard lock(mListenerMutex);
        listener = std::move(mListener);
    }
    // Joined outside mListenerMutex, so other callers are not held up while the thread finishes.
    // Having been moved out, a Listener reaches just one caller.
    if (listener) listener->shutdown();
    return true;
}

std::string NgnNetworkService::getReachabilityHostName() const {
    std::lock_guard lock(mHostMutex);
    return mReachabilityHostName;
}

void NgnNetworkService::setReachabilityHostName(const std::string& hostName) {
    {
        std::lock_guard lock(mHostMutex);
        mReachabilityHostName = hostName;
    }
    // The name takes no part in the route check; a non-empty one on a started service restarts the
    // watcher and rereads the state. The host lock is released by now, as joining the old thread
    // may take time.
    if (mStarted && !hostName.empty()) startListening();
}

// Reads the flags once so both tests see the same value: 2 or 3 is reachable, 6 (2 | 4) is not.
bool NgnNetworkService::isReachable() const {
    const int flags = mNetworkReachability;
    return (flags & kNgnReachabilityReachable) && !(flags & kNgnReachabilityConnectionRequired);
}

// The default-route answer comes from the stored flags. Just for loopback and link-local hosts are
// the interfaces read anew, on the calling thread.
bool NgnNetworkService::isReachableHost(const std::string& host) const {
    if (isReachable()) return true;
    const NgnHostScope scope = NgnClassifyHost(host);
    if (scope == NgnHostScope::Beyond) return false;
    std::vector<NgnNetInterface> interfaces;
    return readInterfaces(interfaces) && NgnReachableWithoutRoute(scope, interfaces);
}

// Called on the main thread with the Listener's ownerMutex held. A burst that ends in the same
// state, such as a renewed address, posts nothing.
void NgnNetworkService::onReachabilityChanged(const NgnReachabilityState& state) {
    if (state.flags == mNetworkReachability && state.networkType == mNetworkType) return;
    // Stored before posting, so observers that query the service see the new state.
    mNetworkReachability = state.flags;
    mNetworkType = state.networkType;
    NgnNotificationCenter::postNotificationOnMainThreadWithName(
        kNgnNetworkEventArgs_Name, std::make_shared<NgnNetworkEventArgs>(NETWORK_EVENT_STATE_CHANGED));
}

} // namespace zavrel::engine
