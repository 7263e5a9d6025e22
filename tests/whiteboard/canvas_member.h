// A member of a board on the relay fake with a canvas of its own over a real session: what its user
// draws on the canvas goes to the group through the builders, as the page view and the screen pass it
// on, and what the group sends is replayed onto the canvas on the main thread.
#pragma once

#include <memory>
#include <string>

#include "tests/fixtures/whiteboard_relay.h"
#include "tests/whiteboard/pages_member.h"
#include "whiteboard/canvas/CanvasModel.h"
#include "whiteboard/canvas/CanvasReplay.h"
#include "whiteboard/command/WhiteBoardCommands.h"
#include "whiteboard/transport/WhiteBoardSession.h"

namespace wbtest {

// The canvas's reports become the builders' commands.
struct CanvasBridge : DrawingDelegate {
    WhiteBoardCommands* commands = nullptr;
    void synDrawLine(const Values& v, const WbColor& c, float w, int s) override {
        commands->synDrawLine(v, c, w, s);
    }
    void synDrawRect(const Values& v, const WbColor& c, float w, int s, int f) override {
        commands->synDrawRect(v, c, w, s, f);
    }
    void synDrawCircle(const Values& v, const WbColor& c, float w, int s, int f) override {
        commands->synDrawCircle(v, c, w, s, f);
    }
    void synDrawEllipse(const Values& v, const WbColor& c, float w, int s, int f) override {
        commands->synDrawEllipse(v, c, w, s, f);
    }
    void synBrush(const Values& v, const WbColor& c, float w, int s) override {
        commands->synBrush(v, c, w, s);
    }
    void synERASE(const Values& v) override { commands->synERASE(v); }
    void synUndoControl() override { commands->synUndoControl(); }
    void synRedoControl() override { commands->synRedoControl(); }
};

struct CanvasMember : CanvasReplayTarget {
    CanvasModel model;
    CanvasBridge bridge;
    std::unique_ptr<WhiteBoardSession> session;
    std::unique_ptr<WhiteBoardCommands> commands;

    CanvasMember(const zavrel::test::WhiteboardRelay& relay, const std::string& user)
        : CanvasReplayTarget(model, true) {
        session = std::make_unique<WhiteBoardSession>(memberConfig(relay, user), *this, nullptr);
        commands = std::make_unique<WhiteBoardCommands>(*session, [] { return WbPageRef{"base", 1}; });
        bridge.commands = commands.get();
        model.setDrawingDelegate(&bridge);
    }
    ~CanvasMember() override { session.reset(); }
    void documentInformation(const std::string&) override { session->documentsSynchronised(); }
    bool live() { return session->wbStatus() == 6 && session->isConnected(); }
};

} // namespace wbtest
