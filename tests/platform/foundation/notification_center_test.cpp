/*
 * Runs NotificationCenter through its two ways of posting. A direct post calls the matching
 * callbacks before it returns, while a main-thread post is queued and delivered later, once the
 * main thread gets round to it. Observers are known by address, so plain local ints serve as
 * identities and their values mean nothing. Callbacks write into captured locals, which a test may
 * read straight after a direct post but only through waitUntil after a queued one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/wait_until.h"

using namespace zavrel::foundation;
using zavrel::test::waitUntil;

namespace {

// Derives from Object so that it can travel as a notification's object; the value tells one posted
// instance from another.
struct Payload : Object {
    explicit Payload(int v) : value(v) {}
    int value;
};

// Unrelated to Payload, so that objectAs can be asked for a type the posted object does not have.
struct Other : Object {};

} // namespace

TEST(NotificationCenter, DeliversToObserversOfTheNameInRegistrationOrder) {
    NotificationCenter center;
    std::vector<std::string> calls;
    int a = 0, b = 0, c = 0;
    center.addObserver(&a, "N1", [&](const Notification&) { calls.push_back("a"); });
    center.addObserver(&b, "N2", [&](const Notification&) { calls.push_back("b"); });
    center.addObserver(&c, "N1", [&](const Notification&) { calls.push_back("c"); });
    // An empty name matches every post. This is a second registration for b, independent of its N2
    // one, and being the last made it runs after "a" and "c".
    center.addObserver(&b, "", [&](const Notification& n) { calls.push_back("all:" + n.name); });
    center.postNotificationName("N1");
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c", "all:N1"}));
    calls.clear();
    center.postNotificationName("N3");
    EXPECT_EQ(calls, (std::vector<std::string>{"all:N3"}));
}

TEST(NotificationCenter, CarriesObjectAndUserInfo) {
    NotificationCenter center;
    int observer = 0;
    std::shared_ptr<const Payload> got;
    // Starts non-null: the later check for null then proves that objectAs refused the cast, not
    // merely that nothing was assigned.
    std::shared_ptr<const Other> wrongType = std::make_shared<Other>();
    std::string key;
    center.addObserver(&observer, "N", [&](const Notification& n) {
        got = n.objectAs<Payload>();
        wrongType = n.objectAs<Other>();
        key = n.userInfo.count("key") ? n.userInfo.at("key").toString() : "";
    });
    center.postNotificationName("N", std::make_shared<Payload>(7), Dictionary{{"key", "meeting"}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value, 7);
    EXPECT_FALSE(wrongType);
    EXPECT_EQ(key, "meeting");
}

TEST(NotificationCenter, RemoveObserverForOneNameOrAll) {
    NotificationCenter center;
    int observer = 0, other = 0;
    int n1 = 0, n2 = 0, otherCount = 0;
    center.addObserver(&observer, "N1", [&](const Notification&) { ++n1; });
    center.addObserver(&observer, "N2", [&](const Notification&) { ++n2; });
    center.addObserver(&other, "N1", [&](const Notification&) { ++otherCount; });
    // Drops only this pair of observer and name. The same observer's N2 and the other observer's
    // N1 stay, hence the counts 0, 1 and 1.
    center.removeObserver(&observer, "N1");
    center.postNotificationName("N1");
    center.postNotificationName("N2");
    EXPECT_EQ(n1, 0);
    EXPECT_EQ(n2, 1);
    EXPECT_EQ(otherCount, 1);
    // Without a name all that is left of this observer goes, so n2 stays at 1 and the single
    // registration still counted belongs to other.
    center.removeObserver(&observer);
    center.postNotificationName("N2");
    EXPECT_EQ(n2, 1);
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, ObserverRemovedDuringAPostIsNotCalledAfterwards) {
    NotificationCenter center;
    int first = 0, second = 0;
    bool secondCalled = false;
    // Registration order puts this callback first, so the removal happens in the middle of the
    // post. A post that worked blindly through a list copied at its start would still call the
    // second observer.
    center.addObserver(&first, "N", [&](const Notification&) { center.removeObserver(&second); });
    center.addObserver(&second, "N", [&](const Notification&) { secondCalled = true; });
    center.postNotificationName("N");
    EXPECT_FALSE(secondCalled);
}

TEST(NotificationCenter, ObserverMayPostAndAddFromItsCallback) {
    NotificationCenter center;
    int observer = 0;
    std::vector<std::string> calls;
    center.addObserver(&observer, "outer", [&](const Notification&) {
        calls.push_back("outer");
        // Changes the observer list while the outer post is still delivering from it. Holding a
        // non-recursive lock across callbacks would deadlock here, and walking the live list could
        // be upset by the insertion.
        center.addObserver(&observer, "inner", [&](const Notification&) { calls.push_back("inner"); });
        center.postNotificationName("inner");
    });
    center.postNotificationName("outer");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner"}));
}

TEST(NotificationCenter, MainThreadPostsArriveOnTheMainThreadInPerThreadOrder) {
    NotificationCenter center;
    int observer = 0;
    constexpr int kThreads = 6, kPosts = 300;
    std::map<int, std::vector<int>> received; // main thread only
    std::atomic<int> total{0};
    std::atomic<bool> offMain{false};
    center.addObserver(&observer, "N", [&](const Notification& n) {
        if (!isMainThread()) offMain = true;
        received[int(n.userInfo.at("thread").toInt())].push_back(n.objectAs<Payload>()->value);
        // Counted last, so once total reaches 6 * 300 = 1800 every value has already been stored.
        ++total;
    });
    std::vector<std::thread> threads;
    // Each thread posts 0 to 299 with its own index in the user info, so the receiver can sort the
    // values by sender. How the threads interleave is left open.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i)
                center.postNotificationOnMainThread({"N", std::make_shared<Payload>(i), {{"thread", t}}});
        });
    // The main thread delivers nothing while it joins, so posting must only queue: a post that
    // waited for its delivery would hang here.
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(waitUntil([&] { return total == kThreads * kPosts; }, 10000));
    EXPECT_FALSE(offMain);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(received[t].size(), size_t(kPosts));
        for (int i = 0; i < kPosts; ++i)
            ASSERT_EQ(received[t][i], i) << "thread " << t;
    }
}

TEST(NotificationCenter, MainThreadPostFromTheMainThreadIsDeliveredLater) {
    NotificationCenter center;
    int observer = 0;
    bool delivered = false;
    center.addObserver(&observer, "N", [&](const Notification&) { delivered = true; });
    // Being on the main thread already is no shortcut: the post still queues, and the callback
    // must not run inside this call.
    center.postNotificationOnMainThread({"N", nullptr, {}});
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(waitUntil([&] { return delivered; }));
}

TEST(NotificationCenter, NotificationKeepsItsObjectAliveUntilDelivered) {
    NotificationCenter center;
    int observer = 0;
    std::weak_ptr<Payload> weak;
    int value = 0;
    // Copies the number only; keeping the pointer would hold the payload alive and the last
    // expectation would fail.
    center.addObserver(&observer, "N", [&](const Notification& n) { value = n.objectAs<Payload>()->value; });
    {
        auto payload = std::make_shared<Payload>(9);
        weak = payload;
        center.postNotificationOnMainThread({"N", payload, {}});
    }
    // The local pointer is gone by now, so the queued notification is the only owner left.
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(waitUntil([&] { return value == 9; }));
    // The notification may be destroyed a little after the callback returns, so its release is
    // waited for too.
    EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
}
