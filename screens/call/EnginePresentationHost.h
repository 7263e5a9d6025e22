// The presentation viewer's host over the engine: SIP MESSAGEs on the engine's stack and the chat
// history.
#pragma once

#include <vector>

#include "screens/call/PresentationModel.h"
#include "screens/call/PresentationViewController.h"

namespace zavrel::call {

class EnginePresentationHost : public PresentationHost {
public:
    bool sendPresentationMessage(const std::string& uri, const std::string& body,
                                 const std::string& contentType) override;
    std::optional<PresentationEvent> presentationEventWithId(long long id) override;
    std::string makeValidSipUri(const std::string& party) override;
};

// Shows the viewer for a presentation message: a "DL" opens a new one (in a window of its own over
// the call's page) when it comes from the presenter of a call or meeting in progress, else it is
// refused with a logged reason; a "GP" goes to the one open, and is refused with none open. False
// when refused.
bool presentPresentationMessage(const std::string& party, const std::string& body,
                                const std::string& contentType);
// The same with the calls in progress given (the engine's, above).
bool presentPresentationMessage(const std::string& party, const std::string& body,
                                const std::string& contentType, const std::vector<PresentationCall>& calls);
// The engine's calls in progress, as a presentation may belong to them.
std::vector<PresentationCall> presentationCallsInProgress();
// The viewer open now, if any (tests).
std::shared_ptr<PDFExampleViewController> openPresentationViewer();
void closePresentationViewer();

} // namespace zavrel::call
