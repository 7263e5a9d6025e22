// The whiteboard a call page opens in the application, wired to the engine: the signed-in user's name
// and identity mark the user's own commands, the signalling's whiteboard server fills the connection
// panel, invitations go out through the chat messenger.
#pragma once

#include <memory>
#include <string>

namespace zavrel::call {

class CallWhiteboardScreen;

// Exported pages go into `picturesFolder`. `webBase`: the relay's web service when it is not
// "http://" + the relay host (a local fake's port).
std::shared_ptr<CallWhiteboardScreen> makeEngineWhiteboardScreen(const std::string& picturesFolder,
                                                                 const std::string& webBase = {});

} // namespace zavrel::call
