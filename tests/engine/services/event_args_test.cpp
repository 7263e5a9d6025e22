/*
 * Checks the engine's event argument classes and their delivery through the notification centre.
 * The first tests build events directly and pin constructor defaults, setters, enum numbers and
 * name strings. The later ones post through NgnNotificationCenter, let waitUntil hold the test
 * until the handler has run, and then compare what the handler stored in local variables. Handlers
 * capture those locals by reference, so each test removes its observer before they go out of
 * scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "engine/services/NgnContactEventArgs.h"
#include "engine/services/NgnFavoriteEventArgs.h"
#include "engine/services/NgnHistoryEventArgs.h"
#include "engine/services/NgnNetworkEventArgs.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnOptionEventArgs.h"
#include "engine/sip/NgnPublicationEventArgs.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "engine/sip/NgnStackEventArgs.h"
#include "engine/sip/NgnSubscriptionEventArgs.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::foundation::Data;
using zavrel::foundation::Notification;
using zavrel::foundation::NotificationCenter;
using zavrel::foundation::Value;
using zavrel::test::waitUntil;

TEST(NgnEventArgs, ExtrasAreCreatedOnFirstPutAndSkipAbsentValues) {
    NgnStackEventArgs e(STACK_START_OK, "started");
    EXPECT_FALSE(e.hasExtras());
    EXPECT_TRUE(e.getExtraWithKey("from").isNull());
    // An absent value still creates the extras, which is why hasExtras() turns true here, yet
    // looking up its key gives null just as an unknown key does.
    e.putExtraWithKey("absent", Value());
    EXPECT_TRUE(e.hasExtras());
    EXPECT_TRUE(e.getExtraWithKey("absent").isNull());
    e.putExtraWithKey("from", "sip:alice@example.org");
    e.putExtraWithKey("from", "sip:bob@example.org"); // replaces
    EXPECT_EQ(e.getExtraWithKey("from"), Value("sip:bob@example.org"));
    EXPECT_EQ(e.getExtraStringWithKey("from"), "sip:bob@example.org");
    // The string getter turns a missing key into an empty string, so only getExtraWithKey can tell
    // a missing extra from an empty one.
    EXPECT_EQ(e.getExtraStringWithKey("missing"), "");
}

TEST(NgnEventArgs, InitialisersKeepTheirFields) {
    // The four-argument form has no SIP code and must report 0; the third argument is the media
    // type in both forms, and the fifth is the code.
    NgnInviteEventArgs invite4(12, INVITE_EVENT_RINGING, 3, "Ringing");
    EXPECT_EQ(invite4.sipCode(), 0);
    EXPECT_EQ(invite4.mediaType(), 3);
    NgnInviteEventArgs invite5(12, INVITE_EVENT_TERMINATED, 1, "Busy Here", 486);
    EXPECT_EQ(invite5.sipCode(), 486);
    EXPECT_EQ(invite5.sipPhrase(), "Busy Here");

    NgnSubscriptionEventArgs sub5(7, SUBSCRIPTION_OK, 200, "OK", 4);
    EXPECT_EQ(sub5.sipPhrase(), "OK");
    // Without a body the content and its type are absent optionals, not empty values, so callers
    // can tell "no content" from "content of length zero".
    EXPECT_FALSE(sub5.content().has_value());
    EXPECT_FALSE(sub5.contentType().has_value());
    EXPECT_EQ(sub5.eventPackage(), 4);
    // The longer form puts the body and its type before the event package, so the package moves
    // from fifth to seventh argument.
    NgnSubscriptionEventArgs sub7(7, INCOMING_NOTIFY, 200, "OK", Data{'<', '>'}, "application/pidf+xml", 5);
    EXPECT_EQ(sub7.content()->size(), 2u);
    EXPECT_EQ(sub7.contentType().value_or(""), "application/pidf+xml");

    NgnContactEventArgs contact(CONTACT_LIST_LOADED);
    EXPECT_FALSE(contact.user().has_value());
    NgnContactEventArgs avatar("1001", CONTACT_AVATAR_CHANGED);
    EXPECT_EQ(avatar.user().value_or(""), "1001");
    EXPECT_EQ(avatar.eventType(), 2);

    NgnNetworkEventArgs network(0);
    EXPECT_EQ(network.eventType(), 0);
    NgnNetworkEventArgs network7(7);
    EXPECT_EQ(network7.eventType(), 7);

    // The form with only an event type leaves both the id and the media type at 0.
    NgnHistoryEventArgs history(HISTORY_EVENT_RESET);
    EXPECT_EQ(history.eventId(), 0);
    EXPECT_EQ(history.mediaType(), 0);
    history.setMediaType(511);
    EXPECT_EQ(history.mediaType(), 511);
    // 2^40 does not fit in 32 bits, so this fails if the id is narrowed anywhere between the
    // constructor and the getter.
    NgnHistoryEventArgs added(int64_t(1) << 40, HISTORY_EVENT_ITEM_ADDED);
    EXPECT_EQ(added.eventId(), int64_t(1) << 40);

    // Here the second argument is the media type, not an id; the favourite's id stays 0.
    NgnFavoriteEventArgs cleared(FAVORITE_RESET, 511);
    EXPECT_EQ(cleared.favoriteId(), 0);
    EXPECT_EQ(cleared.mediaType(), 511);

    NgnOptionEventArgs option(std::nullopt, "busy", true);
    // The setters overwrite what the constructor was given: input goes from true to false, while
    // the status text passed beside it stays "busy".
    option.setInput(false);
    option.setContent(Data{1});
    EXPECT_FALSE(option.input());
    EXPECT_EQ(option.xStatus().value_or(""), "busy");

    NgnRegistrationEventArgs reg(0, REGISTRATION_REPLACED, 400, "");
    EXPECT_EQ(reg.eventType(), 6);
    NgnMessagingEventArgs msg(100, MESSAGING_EVENT_INCOMING, "Incoming Request.", Data{'h', 'i'});
    EXPECT_EQ(msg.payload(), (Data{'h', 'i'}));
    NgnPublicationEventArgs pub(3, UNPUBLICATION_INPROGRESS, 100, "Trying");
    EXPECT_EQ(pub.eventType(), 5);
}

// The SIP session events share one base: code that only needs the session, type, code and phrase
// takes any of them.
TEST(NgnEventArgs, SipEventsShareTheirCommonFields) {
    const NgnRegistrationEventArgs reg(1, REGISTRATION_NOK, 403, "Forbidden");
    const NgnPublicationEventArgs pub(2, PUBLICATION_OK, 200, "OK");
    const NgnInviteEventArgs invite(3, INVITE_EVENT_TERMINATED, 1, "Busy Here", 486);
    const NgnMessagingEventArgs msg(4, MESSAGING_EVENT_SUCCESS, "OK", Data{});
    const NgnSubscriptionEventArgs sub(5, SUBSCRIPTION_OK, 202, "Accepted", 4);
    // Each row refers to an event through the base class, so the events above must outlive the
    // table. The messaging row expects code 0 because its constructor takes a phrase but no code.
    const struct {
        const NgnSipEventArgs& event;
        int32_t session;
        int type;
        int16_t code;
        const char* phrase;
    } cases[] = {
        {reg, 1, REGISTRATION_NOK, 403, "Forbidden"},
        {pub, 2, PUBLICATION_OK, 200, "OK"},
        {invite, 3, INVITE_EVENT_TERMINATED, 486, "Busy Here"},
        {msg, 4, MESSAGING_EVENT_SUCCESS, 0, "OK"},
        {sub, 5, SUBSCRIPTION_OK, 202, "Accepted"},
    };
    for (const auto& c : cases) {
        // Adds the session number to a failure message, which identifies the row because the five
        // sessions differ.
        SCOPED_TRACE(c.session);
        EXPECT_EQ(c.event.sessionId(), c.session);
        EXPECT_EQ(c.event.eventType(), c.type);
        EXPECT_EQ(c.event.sipCode(), c.code);
        EXPECT_EQ(c.event.sipPhrase(), c.phrase);
    }
}

TEST(NgnEventArgs, EventTypeValuesAndNamesAreTheSharedVocabulary) {
    // Numbers repeat between the enumerations: 4 is a connected call, an incoming message, a
    // failed stack stop and a history reset. An event type therefore means something only together
    // with its event class.
    const std::pair<int, int> values[] = {
        {REGISTRATION_OK, 0},
        {REGISTRATION_NOK, 1},
        {REGISTRATION_INPROGRESS, 2},
        {UNREGISTRATION_OK, 3},
        {UNREGISTRATION_INPROGRESS, 5},
        {REGISTRATION_REPLACED, 6},
        {INVITE_EVENT_INCOMING, 0},
        {INVITE_EVENT_CONNECTED, 4},
        {INVITE_EVENT_TERMINATED, 8},
        {INVITE_EVENT_REMOTE_RESUME, 14},
        {INVITE_EVENT_TRANSPORT_ERROR, 16},
        {INVITE_EVENT_ANSWER_PROCESSED, 17},
        {MESSAGING_EVENT_INCOMING, 4},
        {MESSAGING_EVENT_SUCCESS, 6},
        {MESSAGING_EVENT_FAILURE, 7},
        {STACK_STOP_NOK, 4},
        {INCOMING_NOTIFY, 6},
        {UNSUBSCRIPTION_INPROGRESS, 5},
        {HISTORY_EVENT_RESET, 4},
        {FAVORITE_RESET, 4},
        {CONTACT_LIST_LOADED, 3},
    };
    for (const auto& [actual, expected] : values)
        EXPECT_EQ(actual, expected);
    // Observers and posters meet by the text of the name, so the strings are spelled out here and
    // a changed constant fails the test.
    const std::pair<std::string, std::string> names[] = {
        {kNgnRegistrationEventArgs_Name, "NgnRegistrationEventArgs_Name"},
        {kNgnInviteEventArgs_Name, "NgnInviteEventArgs_Name"},
        {kNgnMessagingEventArgs_Name, "NgnMessagingEventArgs_Name"},
        {kNgnStackEventArgs_Name, "NgnStackEventArgs_Name"},
        {kNgnSubscriptionEventArgs_Name, "NgnSubscriptionEventArgs_Name"},
        {kNgnPublicationEventArgs_Name, "NgnPublicationEventArgs_Name"},
        {kNgnOptionEventArgs_Name, "NgnOptionEventArgs_Name"},
        {kNgnHistoryEventArgs_Name, "NgnHistoryEventArgs_Name"},
        {kNgnFavoriteEventArgs_Name, "NgnFavoriteEventArgs_Name"},
        {kNgnContactEventArgs_Name, "NgnContactEventArgs_Name"},
        {kNgnNetworkEventArgs_Name, "NgnNetworkEventArgs_Name"},
        {kNgnPresenceEventArgs_Name, "NgnPresenceEventArgs_Name"},
        {kNgnAppEventArgs_Name, "NgnAppEventArgs_Name"},
        {kNgnOrientationTag, "NgnOrientationTag"},
        {kDeviceTokenTag, "DeviceTokenTag"},
        {kNgnUserDefaultsDidChangeNotification, "NgnUserDefaultsDidChangeNotification"},
    };
    for (const auto& [actual, expected] : names)
        EXPECT_EQ(actual, expected);
}

TEST(NgnNotificationCenter, PostFromTheMainThreadArrivesAfterTheCallReturns) {
    auto& center = NotificationCenter::defaultCenter();
    int observer = 0;
    std::shared_ptr<const NgnHistoryEventArgs> got;
    center.addObserver(&observer, kNgnHistoryEventArgs_Name,
                       [&](const Notification& n) { got = n.objectAs<NgnHistoryEventArgs>(); });
    auto event = std::make_shared<NgnHistoryEventArgs>(5, HISTORY_EVENT_ITEM_REMOVED);
    NgnNotificationCenter::postNotificationOnMainThreadWithName(kNgnHistoryEventArgs_Name, event);
    // Nothing may have been delivered yet: a post made on the main thread is queued, not handled
    // inside the call. A synchronous delivery would already have set got.
    EXPECT_FALSE(got);
    ASSERT_TRUE(waitUntil([&] { return got != nullptr; }));
    EXPECT_EQ(got->eventId(), 5);
    center.removeObserver(&observer);
}

TEST(NgnNotificationCenter, EventsFromManyThreadsArriveOnTheMainThreadInPerThreadOrder) {
    auto& center = NotificationCenter::defaultCenter();
    int observer = 0;
    constexpr int kThreads = 8, kPosts = 250;
    // Needs no lock because the handler that fills it is expected on the main thread, where the
    // test also reads it; offMain records any breach of that.
    std::map<int, std::vector<int64_t>> seen; // by thread, main thread only
    std::atomic<int> total{0};
    std::atomic<bool> offMain{false};
    center.addObserver(&observer, kNgnHistoryEventArgs_Name, [&](const Notification& n) {
        if (!zavrel::foundation::isMainThread()) offMain = true;
        auto e = n.objectAs<NgnHistoryEventArgs>();
        // The event's own fields serve as labels: the media type holds the posting thread's number
        // and the event id its running index. Post 17 of thread 3 is thus appended to seen[3] with
        // the value 17.
        seen[e->mediaType()].push_back(e->eventId());
        ++total;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kPosts; ++i) {
                // A fresh event for each post, since delivery comes later and a reused object
                // would show the values of a later round.
                auto e = std::make_shared<NgnHistoryEventArgs>(i, HISTORY_EVENT_ITEM_ADDED);
                e->setMediaType(t); // which thread posted it
                NgnNotificationCenter::postNotificationOnMainThreadWithName(kNgnHistoryEventArgs_Name, e);
            }
        });
    // Joining blocks the main thread while the others post, so posting must not wait for its
    // handler to run there; otherwise this would deadlock.
    for (auto& t : threads)
        t.join();
    // Waits for all 8 * 250 = 2000 deliveries before the observer goes, as posts still queued at
    // that point would not be counted.
    ASSERT_TRUE(waitUntil([&] { return total == kThreads * kPosts; }, 10000));
    center.removeObserver(&observer);
    EXPECT_FALSE(offMain);
    for (int t = 0; t < kThreads; ++t) {
        // The size is asserted first so that the indexing below stays in range. The loop then
        // requires 0 to 249 in sequence for each thread; how the threads interleave is left open.
        ASSERT_EQ(seen[t].size(), size_t(kPosts));
        for (int i = 0; i < kPosts; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST(NgnNotificationCenter, AppEventCarriesItsUserInfo) {
    auto& center = NotificationCenter::defaultCenter();
    int observer = 0;
    zavrel::foundation::Dictionary info;
    // Starts as true so that only a delivered notification without an object can make the final
    // check pass.
    bool hadObject = true;
    center.addObserver(&observer, kNgnAppEventArgs_Name, [&](const Notification& n) {
        info = n.userInfo;
        hadObject = n.object != nullptr;
    });
    std::thread([] {
        NgnNotificationCenter::postNotificationOnMainThreadWithName(
            kNgnAppEventArgs_Name, nullptr, {{"key", "meeting"}, {"have_meeting", "1"}});
    }).join();
    // Non-empty user info is the sign of arrival, because this event has no object to wait for.
    ASSERT_TRUE(waitUntil([&] { return !info.empty(); }));
    center.removeObserver(&observer);
    EXPECT_FALSE(hadObject);
    EXPECT_EQ(info["key"], Value("meeting"));
    EXPECT_EQ(info["have_meeting"], Value("1"));
}
