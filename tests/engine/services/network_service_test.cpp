// Reachability: the pure classification on fixed inputs, and the service on the real machine.
#include <gtest/gtest.h>

#include <net/if.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/services/NgnNetworkService.h"
#include "platform/foundation/FileUtil.h"
#include "tests/engine/services/engine_test_util.h"

using namespace zavrel::engine;

namespace {

// IFF_UP says the interface is switched on, IFF_RUNNING that it is operational. Cases for a link
// without carrier use IFF_UP alone.
constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

TEST(NetworkClassification, InterfaceKinds) {
    // The field wireless is what the system knows about the interface, and the name is the other
    // source. Names such as wlp2s0 and wwp0s20f0u6 share their first letter but differ in kind, so
    // a longer prefix has to decide.
    struct Case {
        const char* name;
        unsigned flags;
        bool wireless;
        NgnInterfaceKind kind;
    } cases[] = {
        {"lo", kUp | IFF_LOOPBACK, false, NgnInterfaceKind::Loopback},
        {"eth0", kUp, false, NgnInterfaceKind::Wired},
        {"enp3s0", kUp, false, NgnInterfaceKind::Wired},
        {"wlan0", kUp, false, NgnInterfaceKind::Wireless},
        {"wlp2s0", kUp, false, NgnInterfaceKind::Wireless},
        {"mywifi", kUp, true, NgnInterfaceKind::Wireless}, // known to the system as wireless
        {"wwan0", kUp, false, NgnInterfaceKind::Mobile},
        {"wwp0s20f0u6", kUp, false, NgnInterfaceKind::Mobile},
        {"rmnet_data0", kUp, false, NgnInterfaceKind::Mobile},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NgnClassifyInterface(c.name, c.flags, c.wireless), c.kind) << c.name;
}

TEST(NetworkClassification, Ipv4DefaultRoutes) {
    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n" // not a default route
        "eth1\t00000000\t00000000\t0200\t0\t0\t0\t00000000\t0\t0\t0\n"   // reject, not up
        "broken line\n";
    // Of six lines two remain: the header, the subnet route, the reject route and the broken line
    // are dropped without failing the whole parse.
    const auto routes = NgnParseIpv4Routes(table);
    ASSERT_EQ(routes.size(), 2u);
    // Routes keep the order of the table although eth0 has the lower metric. Preferring one is
    // left to NgnComputeReachability.
    EXPECT_EQ(routes[0].interfaceName, "wlan0");
    EXPECT_EQ(routes[0].metric, 600u);
    EXPECT_EQ(routes[1].interfaceName, "eth0");
    EXPECT_EQ(routes[1].metric, 100u);
    EXPECT_TRUE(NgnParseIpv4Routes("").empty());
}

TEST(NetworkClassification, Ipv6DefaultRoutes) {
    // The layout of /proc/net/ipv6_route, which has no header line. The second field is the prefix
    // length in hexadecimal, so 40 is a /64 and not a default route. The last route has a zero
    // destination and length, but its flags 00200200 contain the reject bit 0200.
    const std::string table = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                              "fe800000000000000000000000000001 "
                              "00000400 00000001 00000000 00000003     wwan0\n"
                              "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
                              "00000000000000000000000000000000 "
                              "00000100 00000001 00000000 00000001     eth0\n"
                              "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                              "00000000000000000000000000000000 "
                              "ffffffff 00000001 00000000 00200200       lo\n";
    const auto routes = NgnParseIpv6Routes(table);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].interfaceName, "wwan0");
    // The metric is hexadecimal here, so 00000400 is 1024 and not 400 as it would be in the IPv4
    // table.
    EXPECT_EQ(routes[0].metric, 0x400u);
}

TEST(NetworkClassification, ReachabilityOfInterfacesAndRoutes) {
    // After the name and flags come two booleans: whether the interface has an address, and
    // whether the system knows it as wireless.
    const NgnNetInterface lo{"lo", kUp | IFF_LOOPBACK, true, false};
    const NgnNetInterface eth{"eth0", kUp, true, false};
    const NgnNetInterface ethDown{"eth0", IFF_UP, true, false}; // no carrier
    const NgnNetInterface ethNoAddr{"eth0", kUp, false, false};
    const NgnNetInterface wifi{"wlp2s0", kUp, true, true};
    const NgnNetInterface wwan{"wwan0", kUp, true, false};
    // The lowest metric wins whatever the order: 600 beats 700 although it is listed second, and
    // 50 beats 600. Mobile adds the transient flag. Wired links report the Wi-Fi type, and so does
    // every case without a usable route, so the type means little unless the flags are set.
    struct Case {
        const char* what;
        std::vector<NgnNetInterface> interfaces;
        std::vector<NgnDefaultRoute> routes;
        int flags;
        int type;
    } cases[] = {
        {"loopback only", {lo}, {}, 0, kNgnNetworkTypeWiFi},
        {"wired", {lo, eth}, {{"eth0", 100}}, kNgnReachabilityReachable, kNgnNetworkTypeWiFi},
        {"wifi", {lo, wifi}, {{"wlp2s0", 600}}, kNgnReachabilityReachable, kNgnNetworkTypeWiFi},
        {"mobile only",
         {lo, wwan},
         {{"wwan0", 700}},
         kNgnReachabilityReachable | kNgnReachabilityTransientConnection,
         kNgnNetworkTypeMobile},
        {"wifi preferred over mobile",
         {lo, wifi, wwan},
         {{"wwan0", 700}, {"wlp2s0", 600}},
         kNgnReachabilityReachable,
         kNgnNetworkTypeWiFi},
        {"mobile preferred by metric",
         {lo, wifi, wwan},
         {{"wwan0", 50}, {"wlp2s0", 600}},
         kNgnReachabilityReachable | kNgnReachabilityTransientConnection,
         kNgnNetworkTypeMobile},
        {"route over an interface without carrier", {lo, ethDown}, {{"eth0", 100}}, 0, kNgnNetworkTypeWiFi},
        {"route over an interface without address", {lo, ethNoAddr}, {{"eth0", 100}}, 0, kNgnNetworkTypeWiFi},
        {"route over an unknown interface", {lo, eth}, {{"tun9", 1}}, 0, kNgnNetworkTypeWiFi},
        {"interface up but no default route", {lo, eth}, {}, 0, kNgnNetworkTypeWiFi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const NgnReachabilityState state = NgnComputeReachability(c.interfaces, c.routes);
        EXPECT_EQ(state.flags, c.flags);
        EXPECT_EQ(state.networkType, c.type);
    }
}

TEST(NetworkClassification, ServersOnThisMachineOrLinkNeedNoRouteOut) {
    struct Scope {
        const char* host;
        NgnHostScope scope;
    } scopes[] = {
        {"127.0.0.1", NgnHostScope::Loopback},
        {"127.0.0.1:5060", NgnHostScope::Loopback},
        {"127.45.6.7", NgnHostScope::Loopback},
        {"localhost", NgnHostScope::Loopback},
        {"localhost:5060", NgnHostScope::Loopback},
        {"::1", NgnHostScope::Loopback},
        {"[::1]:5061", NgnHostScope::Loopback},
        {"169.254.3.4", NgnHostScope::LinkLocal},
        {"fe80::1", NgnHostScope::LinkLocal},
        {"[fe80::1]:5060", NgnHostScope::LinkLocal},
        {"128.0.0.1", NgnHostScope::Beyond},
        {"192.168.1.10", NgnHostScope::Beyond},
        {"sip.example.com", NgnHostScope::Beyond},
        {"localhost.example.com", NgnHostScope::Beyond},
        {"2001:db8::1", NgnHostScope::Beyond},
        {"", NgnHostScope::Beyond},
        {"[::1", NgnHostScope::Beyond},
        {"127.0.0.1:5060:1", NgnHostScope::Beyond},
    };
    for (const auto& c : scopes)
        EXPECT_EQ(NgnClassifyHost(c.host), c.scope) << c.host;

    const NgnNetInterface lo{"lo", kUp | IFF_LOOPBACK, true, false};
    const NgnNetInterface loDown{"lo", IFF_LOOPBACK, true, false};
    const NgnNetInterface eth{"eth0", kUp, false, false}; // a link without a routable address
    const NgnNetInterface ethNoCarrier{"eth0", IFF_UP, false, false};
    // A missing address does not rule out eth0 here, though it did for a default route; the
    // missing carrier still does. Loopback serves only loopback servers and another link cannot
    // stand in for it. A server beyond is never reachable this way.
    struct Case {
        const char* what;
        NgnHostScope scope;
        std::vector<NgnNetInterface> interfaces;
        bool reachable;
    } cases[] = {
        {"loopback server, loopback up", NgnHostScope::Loopback, {lo}, true},
        {"loopback server, loopback down", NgnHostScope::Loopback, {loDown, eth}, false},
        {"link-local server, a link up", NgnHostScope::LinkLocal, {lo, eth}, true},
        {"link-local server, link without carrier", NgnHostScope::LinkLocal, {lo, ethNoCarrier}, false},
        {"link-local server, loopback only", NgnHostScope::LinkLocal, {lo}, false},
        {"server beyond", NgnHostScope::Beyond, {lo, eth}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NgnReachableWithoutRoute(c.scope, c.interfaces), c.reachable) << c.what;
}

TEST(NetworkService, ReachableNeedsReachableWithoutConnectionRequired) {
    NgnNetworkService service;
    EXPECT_EQ(service.getNetworkType(), kNgnNetworkTypeNone);
    EXPECT_EQ(service.getReachability(), 0);
    // The connection-required flag cancels reachability, while the transient flag does not. The
    // flags are set directly, so the service need not be started.
    const std::pair<int, bool> cases[] = {
        {0, false},
        {kNgnReachabilityReachable, true},
        {kNgnReachabilityReachable | kNgnReachabilityConnectionRequired, false},
        {kNgnReachabilityReachable | kNgnReachabilityTransientConnection, true},
        {kNgnReachabilityConnectionRequired, false},
    };
    for (const auto& [flags, reachable] : cases) {
        service.setNetworkReachability(flags);
        EXPECT_EQ(service.isReachable(), reachable) << flags;
    }
}

TEST(NetworkService, HostNameBeforeStartIsOnlyStored) {
    NgnNetworkService service;
    // A new service already has a host name of its own, before anyone sets one.
    EXPECT_FALSE(service.getReachabilityHostName().empty());
    service.setReachabilityHostName("host.test");
    EXPECT_EQ(service.getReachabilityHostName(), "host.test");
    EXPECT_EQ(service.getNetworkType(), kNgnNetworkTypeNone); // nothing was read
}

// Whether this machine has a usable default route, read independently of the service's parser.
bool machineHasDefaultRoute() {
    std::string table;
    if (!zavrel::foundation::readFile("/proc/net/route", table)) return false;
    std::istringstream in(table);
    std::string line;
    // Skips the header line, whose second column would otherwise be read as a destination.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string iface, dest;
        f >> iface >> dest;
        // Looks only at destination and interface name, not at flags, carrier or address. A true
        // result therefore does not prove that the network is usable.
        if (dest == "00000000" && iface != "lo") return true;
    }
    return false;
}

TEST(NetworkService, ReportsTheRealMachine) {
    // Created before start so that the line logged there is captured.
    engine_test::LogLines log;
    NgnNetworkService service;
    ASSERT_TRUE(service.start());
    EXPECT_TRUE(log.contains("NgnNetworkService///: Start()"));
    // The flags were read: Wi-Fi/wired or cellular, never "unknown".
    EXPECT_TRUE(service.getNetworkType() == kNgnNetworkTypeWiFi ||
                service.getNetworkType() == kNgnNetworkTypeMobile);
    // Only the missing route gives a firm expectation. With a route present, the interface may
    // still lack carrier or an address, so reachability is not demanded.
    if (!machineHasDefaultRoute()) {
        EXPECT_FALSE(service.isReachable());
    }
    NgnReachabilityState direct;
    // A second reading, made without the service, gives the value to compare with. The test
    // assumes that the network does not change between the two.
    ASSERT_TRUE(NgnReadReachability(direct));
    EXPECT_EQ(service.getReachability(), direct.flags);
    EXPECT_TRUE(service.stop());
    // Listening goes on after stop; a second start replaces the watcher.
    EXPECT_TRUE(service.start());
}

// Linux lists each thread of the process as one entry in this folder. The error code versions of
// the calls keep a failure from throwing; the loop then ends with the count reached so far.
size_t threadCount() {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

TEST(NetworkService, HostNameChangesFromSeveralThreadsLeaveOneWatcher) {
    // The process may already have other threads, so the later checks compare with this count and
    // not with fixed numbers.
    const size_t before = threadCount();
    {
        NgnNetworkService service;
        ASSERT_TRUE(service.start());
        std::vector<std::thread> changers;
        // Four threads make 25 changes each, so the watcher is replaced up to 100 times with the
        // calls overlapping.
        for (int t = 0; t < 4; ++t)
            changers.emplace_back([&service, t] {
                for (int i = 0; i < 25; ++i)
                    service.setReachabilityHostName("host" + std::to_string(t) + ".test");
            });
        // The threads hold the service by reference, so they must be joined before it goes out of
        // scope.
        for (auto& c : changers)
            c.join();
        // Replaced watchers end on their own time (a loaded machine may take a while): wait for them.
        for (int i = 0; i < 500 && threadCount() > before + 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The loop above waits at most 500 times 10 ms, about five seconds, and stops early once
        // the count is low enough.
        EXPECT_LE(threadCount(), before + 1); // the one watcher of the last change
    }
    // A watcher left behind would outlive the service and call into it on the next network change.
    for (int i = 0; i < 500 && threadCount() > before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // At most and not exactly, since a thread counted at the start may have ended in the meantime.
    EXPECT_LE(threadCount(), before);
}

} // namespace
