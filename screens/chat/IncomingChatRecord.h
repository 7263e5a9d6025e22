// The history record of an incoming chat message, made from the messaging event's extras and body.
#pragma once

#include <memory>
#include <string>

namespace zavrel::engine {
class NgnHistoryEvent;
class NgnMessagingEventArgs;
} // namespace zavrel::engine

namespace zavrel::screens {

// Incoming, from "username", the body with its "contentType"; sender "from" and its "displayname";
// a "time" extra (a message that waited on the server) becomes the start; without a "msgId" the
// message id is the start. `now` is the start otherwise.
std::shared_ptr<engine::NgnHistoryEvent> incomingChatRecord(const engine::NgnMessagingEventArgs& event,
                                                            double now);

// A room's own notice ("You have been kicked from this room." say) as an incoming room message from
// "System": it comes back like any room message and ends in the room's history.
std::shared_ptr<engine::NgnMessagingEventArgs> systemNotice(const std::string& room, const std::string& text);

} // namespace zavrel::screens
