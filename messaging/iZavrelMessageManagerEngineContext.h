// Connects the message manager to the engine's services: SIP MESSAGE sending over the SIP service,
// the friend check, the upload service (with the shared manager as the listener that finishes an
// upload) and the web base URL. The application shell calls it once the engine and XMPP service exist.
#pragma once

#include "messaging/iZavrelMessageManager.h"

namespace zavrel::engine {
class NgnEngine;
} // namespace zavrel::engine

namespace zavrel::messaging {

// The context over that engine (the SIP sender it points to lives as long as the process).
iZavrelMessageManager::Context makeEngineMessageContext(engine::NgnEngine& engine, XMPPService* xmpp);
// Installs it in iZavrelMessageManager::sharedInstance().
void installEngineMessageContext(engine::NgnEngine& engine, XMPPService* xmpp);

} // namespace zavrel::messaging
