// The application as app/main.cpp builds it, signed in against the local peers and fakes, wandered
// back and forth by seeded random steps: taps, Back, Escape, tabs, double taps, the window minimised
// and restored, Bob's messages arriving, with the web API answering slowly so that screens are left
// while their requests are out. After every step: nothing blocks the window for good, no error is
// logged, no feature is said to be unavailable, every screen has a way back, and the chat with Bob,
// when it is on screen, shows his message as it arrives and counts it read.
// ZAVREL_WANDER_SECONDS (default 150) and ZAVREL_WANDER_SEED (default 1) choose the walk;
// scripts/crawl-screens --wander SECONDS [--seed N] runs it.
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>

#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "screens/chat/ChatViewController.h"
#include "tests/app/crawler/crawl_application_fixture.h"
#include "tests/app/crawler/wanderer.h"

using crawltest::CrawlApplication;
using zavrel::engine::NgnEngine;
using zavrel::test::waitUntil;
namespace crawl = zavrel::test::crawl;

namespace {

unsigned long fromEnvironment(const char* name, unsigned long otherwise) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoul(text, nullptr, 10) : otherwise;
}

// What wanders with other seeds have found and is not mended yet, each matched on the finding's kind
// and a part of its text. Met again, it is printed and does not fail the test; anything else fails it.
struct KnownFinding {
    std::string what;
    std::string text;
    std::string why;
};
const std::vector<KnownFinding> kKnownFindings = {};

const KnownFinding* known(const crawl::WanderFinding& f) {
    for (const auto& k : kKnownFindings)
        if ((k.what.empty() || k.what == f.what) && f.detail.find(k.text) != std::string::npos) return &k;
    return nullptr;
}

class WanderApplication : public CrawlApplication {
protected:
    // The chat with Bob when it is what the person sees, else null.
    static zavrel::screens::chat::ChatViewController* bobsChatInFront() {
        if (ui::Application::sharedApplication().applicationState() != ui::ApplicationState::Active)
            return nullptr;
        const crawl::Front f = crawl::front();
        if (f.alert || f.sheet || f.menu || f.dialog) return nullptr;
        auto* chat = dynamic_cast<zavrel::screens::chat::ChatViewController*>(f.controller);
        // Bob's own chat, not a room of his.
        const bool bobs = chat && chat->remoteParty().find(kBob) != std::string::npos &&
                          chat->remoteParty().find("conference") == std::string::npos;
        return bobs && chat->isOnScreen() ? chat : nullptr;
    }

    // Bob sends a text; it must reach the history, and the chat with him when it is in front, where
    // it is read at once; elsewhere it waits unread.
    std::string bobSendsAMessage() {
        const std::string text = "wander " + std::to_string(++messages_);
        if (!zavrel::test::peers::baresipCommand(bob_->port("ctrl"), "message", text))
            return "baresip took no message command";
        auto history = NgnEngine::getInstance()->getHistoryService();
        auto arrived = [&] {
            for (const auto& [id, event] : history->events())
                if (auto sms = std::dynamic_pointer_cast<zavrel::engine::NgnHistorySMSEvent>(event))
                    if (sms->getContentAsString().value_or("").find(text) != std::string::npos) return true;
            return false;
        };
        if (!waitUntil(arrived, 15000)) return "“" + text + "” never reached the history";
        auto* chat = bobsChatInFront();
        if (!chat) return {};
        auto shown = [&] {
            const auto& messages = chat->list().messages();
            return std::any_of(messages.begin(), messages.end(),
                               [&](const auto& m) { return m.text == text || m.content == text; });
        };
        if (!waitUntil(shown, 5000))
            return "the chat with " + chat->remoteParty() + " on screen never showed “" + text +
                   "” (it lists " + std::to_string(chat->list().messages().size()) + " messages)";
        if (!waitUntil([&] { return history->getUnSeenCount(0x84, chat->remoteParty()) == 0; }, 5000))
            return "“" + text + "” shown in the chat on screen stayed unread";
        return {};
    }

    // The window minimised: the application is in the background until it is shown again. Bob's
    // message may come meanwhile.
    std::string minimiseAndRestore(std::mt19937& random) {
        QWidget* host = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isWindow()) host = w;
        auto& app = ui::Application::sharedApplication();
        if (host) host->showMinimized();
        app.setApplicationState(ui::ApplicationState::Background);
        QApplication::processEvents();
        std::string wrong;
        if (std::uniform_int_distribution<int>(0, 1)(random)) wrong = bobSendsAMessage();
        if (host) host->showNormal();
        app.setApplicationState(ui::ApplicationState::Active);
        QApplication::processEvents();
        return wrong;
    }

    int messages_ = 0;
};

TEST_F(WanderApplication, KeepsWorkingBackAndForth) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_EQ(chatRoom_->open(*app_, kamailio_->port()), "");
    kitbase_test::LogCapture log;
    // Screens are left while their requests are out: every answer of the web API takes a while.
    operator_->setAnswerDelay(3000);

    crawl::WanderOptions options;
    options.seed = unsigned(fromEnvironment("ZAVREL_WANDER_SEED", 1));
    options.duration = std::chrono::seconds(fromEnvironment("ZAVREL_WANDER_SECONDS", 150));
    options.home = [this] { return crawl::CrawlChatRoom::rest(*app_) && home(); };
    options.busy = [this] { return busy(); };
    // Besides a call's End and Deny, the push-to-talk screen hides.
    options.endingTitles = {"End", "Deny", "Hide"};
    options.takeErrors = [&log] {
        auto lines = log.lines(TSK_DEBUG_LEVEL_ERROR);
        auto fatal = log.lines(TSK_DEBUG_LEVEL_FATAL);
        lines.insert(lines.end(), fatal.begin(), fatal.end());
        log.clear();
        return lines;
    };
    crawl::namePictureButtons([this](const ui::View& button) {
        const std::string name = crawl::CrawlChatRoom::pictureName(button);
        return name.empty() ? pictureName(button) : name;
    });
    options.moves = {
        {"Bob sends a message", 5, [this](std::mt19937&) { return bobSendsAMessage(); }},
        {"minimise and restore", 3, [this](std::mt19937& random) { return minimiseAndRestore(random); }},
        // Only while no call is up: a second call is refused busy.
        {"Bob calls", 1,
         [this](std::mt19937&) {
             if (zavrel::engine::NgnAVSession::hasSessions()) return std::string();
             return bobCalls() ? std::string() : std::string("Bob's call never rang");
         }},
        {"home", 2, [this](std::mt19937&) { return home() ? std::string() : std::string("no way home"); }},
    };
    crawl::Wanderer wanderer(options);
    wanderer.run();
    EXPECT_GT(wanderer.steps().size(), 20u) << wanderer.report();
    std::string unknown;
    for (const auto& f : wanderer.findings())
        if (const KnownFinding* k = known(f))
            std::cout << "known, not mended yet (" << k->why << "): after step " << f.step << ": " << f.detail
                      << "\n";
        else
            unknown += "after step " + std::to_string(f.step) + ": " + f.what + ": " + f.detail + "\n";
    EXPECT_TRUE(unknown.empty()) << unknown << wanderer.report();
}

} // namespace
