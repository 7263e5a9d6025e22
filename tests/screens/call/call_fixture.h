// Call screens with a scripted call: the page under test reaches a fake engine (the call registry,
// sounds, presence, the web request of the offline notice) and a call whose state, figures and answers
// the test sets. Events reach the pages as the engine posts them, through the notification centre.
#pragma once

#include <QImage>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Overlays.h"
#include "screens/call/AudioCallViewController.h"
#include "screens/call/CallHost.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/VideoCallViewController.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/screens/call/fake_call.h"

namespace calltest {

using namespace zavrel::call;

class CallScreenTest : public uitest::UiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<FakeCall> addCall(long id, int mediaType, bool outgoing, int state);
    // Posts an invite event of the call as the engine does, and lets the pages react.
    void post(const FakeCall& call, int eventType);
    // The conference page of the call, shown as the call entry shows it.
    std::shared_ptr<ConferencePageView> showCall(const std::shared_ptr<FakeCall>& call);
    // Waits until the conference page's window is gone (the page closes 1.5 s after the end).
    bool waitClosed(const ConferencePageView& page, int ms = 5000);
    // Snapshot of the page at 2x compared with its reviewed reference (see the .cpp); with overlays, what
    // the desktop window shows (alerts, sheets and the progress indicator included).
    void expectLooksLike(ui::View& view, const std::string& name, bool withOverlays = false);

    std::shared_ptr<FakeHost> host;
};

} // namespace calltest
