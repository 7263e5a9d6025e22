/*
 * Sends and reads presentation messages through the engine, and keeps the one viewer that shows a
 * presented document. An incoming message is parsed as an SMS command: "DL" is checked against the
 * calls in progress and then replaces the open viewer, while other commands go to the viewer
 * already open. The viewer, its window and its presenter sit in one static record shared by the
 * functions here. An observer of the engine's invite events closes the viewer once its call is
 * over.
 */
#include "screens/call/EnginePresentationHost.h"

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnUriUtils.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "engine/sip/NgnMessagingSession.h"
#include "engine/sip/NgnSMS.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"

namespace zavrel::call {

using engine::NgnEngine;

// True means only that the stack took the message. Delivery is reported later through the
// callback, which therefore holds its own copy of the party's name. With no stack nothing is sent
// and the result is false.
bool EnginePresentationHost::sendPresentationMessage(const std::string& uri, const std::string& body,
                                                     const std::string& contentType) {
    auto stack = NgnEngine::getInstance()->getSipService()->getSipStack();
    // The presenter's own page is turned already; a peer that refuses the turn (or never hears of it)
    // stays where it was, which only the log can tell.
    const std::string party = engine::NgnUriUtils::getUserName(uri).value_or(uri);
    return stack && engine::NgnMessagingSession::sendTextMessageWithSipStack(
                        stack, uri, body, contentType, nullptr, [party](bool delivered) {
                            if (!delivered)
                                TSK_DEBUG_WARN("Presentation: %s did not follow the page turn (refused or "
                                               "not delivered)",
                                               party.c_str());
                        }) != nullptr;
}

std::optional<PresentationEvent> EnginePresentationHost::presentationEventWithId(long long id) {
    auto history = NgnEngine::getInstance()->getHistoryService();
    // A missing history service, an unknown id and an event that is not an SMS all end as a null
    // pointer here, so one test covers the three.
    auto event =
        std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(history ? history->eventWithId(id) : nullptr);
    if (!event) return std::nullopt;
    auto body = event->getSMSParser();
    // The kind is a set of bits, so the presentation bit is tested with a mask and not by
    // equality.
    if (!body || !(body->smsKind() & engine::SMS_KIND_PRESENTATION)) return std::nullopt;
    PresentationEvent e;
    e.id = id;
    e.remoteParty = event->remoteParty();
    e.body = body->fullString();
    e.contentType = body->contentType();
    e.status = event->status();
    return e;
}

std::string EnginePresentationHost::makeValidSipUri(const std::string& party) {
    return engine::NgnUriUtils::makeValidSipUri(party);
}

namespace {

struct OpenViewer {
    std::shared_ptr<PDFExampleViewController> viewer;
    std::shared_ptr<ui::Window> window;
    std::string presenter; // user name of the party the document came from
    // Only the address is used, as the observer's key in the notification center; the value is
    // never read.
    int callsObserver = 0;
};

// Created at first use and kept until the program ends, so the address of callsObserver stays
// valid as a key.
OpenViewer& openViewer() {
    static OpenViewer open;
    return open;
}

// The viewer belongs to its meeting's call (or the one-to-one call with the presenter): once no such
// call is in progress there is nothing left to follow, and it closes, before any other call's page
// can show (a call coming finds it gone, as its own call has ended).
void closeWhenItsCallEnds(OpenViewer& open) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Removing any earlier registration under this key leaves one observer, however often a
    // document is opened.
    center.removeObserver(&open.callsObserver);
    center.addObserver(&open.callsObserver, engine::kNgnInviteEventArgs_Name,
                       [](const foundation::Notification&) {
                           auto& open = openViewer();
                           // With no viewer there is nothing to match against the calls.
                           if (!open.viewer) return;
                           if (!presentationCallInProgress(open.presenter, open.viewer->getMeetingId(),
                                                           presentationCallsInProgress()))
                               closePresentationViewer();
                       });
}

} // namespace

std::shared_ptr<PDFExampleViewController> openPresentationViewer() {
    return openViewer().viewer;
}

// May be called with nothing open. The observer goes first, then the window lets go of its root
// controller before the viewer is released. The window itself is kept hidden for the next
// document.
void closePresentationViewer() {
    auto& open = openViewer();
    foundation::NotificationCenter::defaultCenter().removeObserver(&open.callsObserver);
    if (open.window) {
        open.window->setRootViewController(nullptr);
        open.window->setHidden(true);
    }
    open.viewer.reset();
}

std::vector<PresentationCall> presentationCallsInProgress() {
    std::vector<PresentationCall> calls;
    for (const auto& session : engine::NgnAVSession::getAllSessions()) {
        // Calls still ringing or already ending are left out, so a document can't be matched to
        // them.
        if (!session || session->getState() != engine::INVITE_STATE_INCALL) continue;
        PresentationCall call;
        // A peer or meeting that can't be read becomes an empty string; the call is still listed.
        call.peer = engine::NgnUriUtils::getUserName(session->getRemotePartyUri()).value_or("");
        call.meeting = session->sessionMeetingId().value_or("");
        calls.push_back(std::move(call));
    }
    return calls;
}

bool presentPresentationMessage(const std::string& party, const std::string& body,
                                const std::string& contentType) {
    return presentPresentationMessage(party, body, contentType, presentationCallsInProgress());
}

bool presentPresentationMessage(const std::string& party, const std::string& body,
                                const std::string& contentType, const std::vector<PresentationCall>& calls) {
    const engine::NgnSMS sms(body, contentType);
    PresentationEvent event;
    event.remoteParty = party;
    event.body = body;
    event.contentType = contentType.empty() ? "application/presentation+xml" : contentType;
    event.status = 2;
    auto& open = openViewer();
    std::string key = sms.cmdKey();
    // The key is compared in upper case, so "dl" and "Dl" open a document just as "DL" does.
    for (auto& c : key)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (key != "DL") {
        if (!open.viewer) {
            TSK_DEBUG_WARN("Presentation: \"%s\" from %s refused: no document is open", key.c_str(),
                           party.c_str());
            return false;
        }
        // The open viewer takes the event in place; its window, presenter and observer stay as
        // they are.
        open.viewer->setEvent(event);
        return true;
    }
    const std::string sender =
        engine::NgnUriUtils::getUserName(engine::NgnUriUtils::makeValidSipUri(party)).value_or(party);
    // Checked before anything is closed, so a refused document leaves the one on screen untouched.
    if (const auto refusal = presentationRefusal(sender, sms.cmdValue(), sms.meetingId(), calls)) {
        TSK_DEBUG_WARN("Presentation: the document from %s refused: %s", party.c_str(), refusal->c_str());
        return false;
    }
    closePresentationViewer();
    open.viewer = PDFExampleViewController::initWithEvent(event);
    auto nav = std::make_shared<ui::NavigationController>(open.viewer);
    open.viewer->navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
        ui::localized("Close"), ui::BarButtonItemStyle::Plain, [] { closePresentationViewer(); }));
    // Set before the observer is added, since the observer matches the calls against this name.
    open.presenter = sender;
    // Built for the first document only; later ones reuse the window that closing has hidden.
    if (!open.window) {
        open.window = std::make_shared<ui::Window>(ui::screenBounds());
        // Over the call's page, which sits over the main window. No call can come under it: the engine
        // refuses a second call while one runs, and the viewer closes with its own.
        open.window->setWindowLevel(ui::WindowLevelNormal + 2);
    }
    open.window->setHidden(false);
    open.window->setRootViewController(nav);
    open.window->makeKeyAndVisible();
    closeWhenItsCallEnds(open);
    return true;
}

} // namespace zavrel::call
