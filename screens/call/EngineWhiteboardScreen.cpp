/*
 * Builds the whiteboard screen for a call from the engine's account, signalling and chat services.
 * The account is completed first because the screen is constructed from it; the server, pictures
 * folder and messenger are then set on the screen's whiteboard before it is returned. The engine's
 * configuration and SIP services must exist by then.
 */
#include "screens/call/EngineWhiteboardScreen.h"

#include "engine/services/DataApp.h"
#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "messaging/iZavrelMessageManager.h"
#include "screens/call/CallWhiteboardScreen.h"
#include "whiteboard/transport/WbChatMessenger.h"

namespace zavrel::call {

std::shared_ptr<CallWhiteboardScreen> makeEngineWhiteboardScreen(const std::string& picturesFolder,
                                                                 const std::string& webBase) {
    auto* engine = engine::NgnEngine::getInstance();
    whiteboard::WbSessionConfig account;
    account.user = engine::DataApp::getInstance().username();
    account.identity = engine->getConfigurationService()->getStringWithKey("IDENTITY_IMPI");
    // With no user name the configured identity stands in, so both fields then hold the same text.
    if (account.user.empty()) account.user = account.identity;
    account.webBase = webBase;
    auto screen = std::make_shared<CallWhiteboardScreen>(account);
    screen->whiteboard().swsServer = engine->getSipService()->getSWSServer();
    screen->whiteboard().picturesFolder = picturesFolder;
    screen->whiteboard().messenger =
        whiteboard::wbChatMessenger(messaging::iZavrelMessageManager::sharedInstance());
    return screen;
}

} // namespace zavrel::call
