// Loads the XMPP stream module (messaging/stream/) on the first stream the service makes, not when
// the program starts: QXmpp and its dependency tree (GStreamer's among them) are bound at load time,
// a cost no window should wait for before a chat connects. Modelled on kit/base/tsk_lazy_library.h,
// but a module that cannot be loaded leaves the chat disconnected instead of ending the program.
#pragma once
#include <memory>

#include "messaging/XMPPStreamClient.h"

namespace zavrel::messaging {

// A new stream client, or null when the module cannot be loaded (said on the log and on standard
// error, once per process). The module is looked for beside the running executable, then in the build
// tree's module folder. The environment variable ZAVREL_XMPP_STREAM_MODULE, when set, names the
// module's file instead (tests point it at a missing file). Main thread.
std::unique_ptr<XMPPStreamClient> createXMPPStreamClient(const XMPPStreamClient::Handlers& handlers);

} // namespace zavrel::messaging
