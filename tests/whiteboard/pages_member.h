// A member of a board on the relay fake with the screen's pages (the page view, its controller and the
// screen's replay target) over a real session: what it is told when it joins and what it replays land
// on a page as on a user's screen.
#pragma once

#include <QApplication>
#include <memory>
#include <string>

#include "tests/fixtures/whiteboard_relay.h"
#include "whiteboard/command/WhiteBoardCommands.h"
#include "whiteboard/screens/WbScreenReplayTarget.h"
#include "whiteboard/transport/WhiteBoardSession.h"

namespace wbtest {

using namespace zavrel::whiteboard;

// A member of the fake's group g1, its web service named.
inline WbSessionConfig memberConfig(const zavrel::test::WhiteboardRelay& relay, const std::string& user) {
    WbSessionConfig c;
    c.server = "127.0.0.1";
    c.port = relay.port();
    c.group = "g1";
    c.groupPass = "gpw";
    c.user = user;
    c.identity = user;
    c.webBase = relay.webBase();
    c.replyWaitSeconds = 5;
    return c;
}

struct PagesMember {
    std::shared_ptr<UIFGView> pad = std::make_shared<UIFGView>();
    std::unique_ptr<WbPageController> controller = std::make_unique<WbPageController>(*pad);
    WbScreenReplayTarget target{*controller};
    std::unique_ptr<WhiteBoardSession> session;
    std::unique_ptr<WhiteBoardCommands> commands;

    PagesMember(const zavrel::test::WhiteboardRelay& relay, const std::string& user) {
        session = std::make_unique<WhiteBoardSession>(memberConfig(relay, user), target, nullptr);
        commands = std::make_unique<WhiteBoardCommands>(*session, [this] {
            const DocumentObj* d = controller->documents().currentDocument();
            return WbPageRef{d ? d->documentId : "base", controller->documents().currPage() + 1};
        });
        controller->doFrameProcess = [this](const std::string& text) { session->replayText(text); };
        controller->pageNavigation = [this](const std::string& d, int p) { commands->navigate(d, p); };
        controller->documentsSynchronised = [this] { session->documentsSynchronised(); };
    }
    ~PagesMember() {
        // What the session posted may still run below: it must not reach the session or the test.
        controller->doFrameProcess = nullptr;
        controller->pageNavigation = nullptr;
        controller->documentsSynchronised = nullptr;
        commands.reset();
        session.reset();
        QApplication::processEvents();
    }
};

} // namespace wbtest
