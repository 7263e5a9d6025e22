// zavrel --whiteboard-log HOST:PORT GROUP [PASSWORD]: joins a whiteboard group without the screens and
// prints every command the group sends, decoded, one per line.
#pragma once

#include <string>

namespace zavrel::app {

// Runs inside the Qt event loop until the relay ends the membership or the program is interrupted;
// returns the exit status.
int runWhiteboardLog(const std::string& hostPort, const std::string& group, const std::string& password);

} // namespace zavrel::app
