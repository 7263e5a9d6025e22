// The call session's own rules without a network: the party text ("#" subject and "+" rules), the
// meeting id, the history record kept by the states, a refused INVITE, the registry's lifetime, and a
// mute asked for while the call has no media.
#include <gtest/gtest.h>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnStorageService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnSipStack.h"
#include "tests/kit/base/log_capture.h"

using namespace zavrel::engine;

namespace {

std::shared_ptr<NgnSipStack> unstartedStack() {
    return std::make_shared<NgnSipStack>(nullptr, "sip:127.0.0.1", "alice", "sip:alice@127.0.0.1");
}

void startHistory() {
    NgnEngine::getInstance()->getStorageService()->start();
    NgnEngine::getInstance()->getHistoryService()->start();
}

size_t storedCalls() {
    size_t n = 0;
    for (const auto& [id, event] : NgnEngine::getInstance()->getHistoryService()->events())
        if (event->mediaType() & (MediaType_Audio | MediaType_Video)) ++n;
    return n;
}

} // namespace

TEST(CallParty, NumberAndSubjectRules) {
    struct Row {
        const char* party;
        const char* number;
        std::optional<std::string> subject;
    };
    const Row rows[] = {
        {"12#34", "12", "34#0100"},  // our service id goes after a plain subject
        {"12#34#56", "12", "34#56"}, // a subject with its own "#" stays
        {"+12", "12", std::nullopt}, // the leading "+" goes
        {"12", "12", std::nullopt},  // no "#": no subject
        {"12#", "12", "#0100"},      // an empty subject still gets the id
        {"+12#ptt_!!!1", "12", "ptt_!!!1#0100"},
    };
    for (const auto& row : rows) {
        const auto text = NgnAVSession::splitParty(row.party, "0100");
        EXPECT_EQ(text.number, row.number) << row.party;
        EXPECT_EQ(text.subject, row.subject) << row.party;
    }
}

TEST(CallSession, MeetingIdHistoryAndLifetime) {
    startHistory();
    auto stack = unstartedStack();
    ASSERT_TRUE(stack->isValid());

    auto call = NgnAVSession::createOutgoingSessionWithSipStack(stack, MediaType_Audio);
    ASSERT_TRUE(call);
    const long id = call->getId();
    EXPECT_EQ(call->getState(), INVITE_STATE_INPROGRESS);
    EXPECT_TRUE(call->isActive());
    EXPECT_FALSE(call->isSpeakerEnabled()); // audio only
    EXPECT_EQ(NgnAVSession::getSessionWithId(id), call);

    struct SubjectRow {
        std::optional<std::string> subject, meetingId;
    };
    for (const SubjectRow& row : {SubjectRow{"34#0100", "34"}, SubjectRow{"34", "34"}, SubjectRow{"#1", ""},
                                  SubjectRow{std::nullopt, std::nullopt}}) {
        call->setSessionSubject(row.subject);
        EXPECT_EQ(call->sessionMeetingId(), row.meetingId) << row.subject.value_or("(none)");
    }

    // In call: start = end = now, outgoing; terminating stores the record once, with end >= start.
    const size_t before = storedCalls();
    call->setState(INVITE_STATE_INCALL);
    auto record = call->getHistoryEvent();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status(), HistoryEventStatus_Outgoing);
    EXPECT_EQ(record->start(), record->end());
    EXPECT_TRUE(call->didConnect());
    call->setState(INVITE_STATE_TERMINATING);
    EXPECT_GE(record->end(), record->start());
    call->setState(INVITE_STATE_TERMINATED);
    call->setState(INVITE_STATE_TERMINATED);
    EXPECT_EQ(storedCalls(), before + 1);
    EXPECT_FALSE(call->isActive());

    // Held by the registry only through its own hold: gone once that hold and the caller let go.
    std::weak_ptr<NgnAVSession> weak = call;
    call.reset();
    EXPECT_TRUE(NgnAVSession::hasSessionWithId(id));
    weak.lock()->keepAlive(false);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(NgnAVSession::hasSessions());
}

TEST(CallSession, AMissedCallKeepsItsTimes) {
    startHistory();
    auto call = NgnAVSession::createOutgoingSessionWithSipStack(unstartedStack(), MediaType_AudioVideo);
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->isSpeakerEnabled()); // video calls start on the loudspeaker
    call->setState(INVITE_STATE_INCOMING);
    auto record = call->getHistoryEvent();
    ASSERT_TRUE(record);
    record->setEnd(record->start() + 42);
    call->setState(INVITE_STATE_TERMINATED);
    EXPECT_EQ(record->status(), HistoryEventStatus_Missed);
    EXPECT_EQ(record->end(), record->start() + 42); // a missed call's end is not touched
    EXPECT_NE(record->id(), 0);
    call->keepAlive(false);
    call.reset();
    EXPECT_FALSE(NgnAVSession::hasSessions());
}

TEST(CallSession, RefusedOrImpossibleCallsLeaveNothing) {
    auto stack = unstartedStack();
    // The stack is not started: the INVITE is refused, reported as a failed call, and nothing stays.
    EXPECT_FALSE(NgnAVSession::makeAudioCallWithRemoteParty("bob", stack));
    EXPECT_FALSE(NgnAVSession::makeAudioVideoCallWithRemoteParty("bob#1", stack));
    EXPECT_FALSE(NgnAVSession::makeAudioCallWithRemoteParty("", stack));
    EXPECT_FALSE(NgnAVSession::createOutgoingSessionWithSipStack(nullptr, MediaType_Audio));
    EXPECT_FALSE(NgnAVSession::hasSessions());
    EXPECT_EQ(NgnAVSession::count(), 0u);
}

// A call without media (not made yet, or ended before its mute came, as a push-to-talk room refusing
// at once): the mute and its undoing are kept for the media's start, with no error.
TEST(CallSession, AMuteWithoutMediaIsKeptWithoutAnError) {
    auto stack = unstartedStack();
    auto call = NgnAVSession::createOutgoingSessionWithSipStack(stack, MediaType_Audio);
    ASSERT_TRUE(call);
    kitbase_test::LogCapture log;
    for (const bool mute : {true, false, true}) {
        EXPECT_TRUE(call->setMute(mute));
        EXPECT_EQ(call->isMuted(), mute);
    }
    std::string errors;
    for (const auto& line : log.lines(TSK_DEBUG_LEVEL_ERROR))
        errors += line + "\n";
    EXPECT_EQ(errors, "");
    call->keepAlive(false);
}
