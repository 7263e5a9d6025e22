/*
 * Carries out what the chat screen's share mode asks for. Tweets and Facebook posts go to the
 * optional clients given at construction, mail goes through a temporary file opened by URL, and a
 * message's picture and the user's name are looked up in the history and the engine.
 */
#include "screens/chat/ChatShareActions.h"

#include <filesystem>
#include <fstream>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/ui/Window.h"

namespace zavrel::screens {

namespace fs = std::filesystem;

ChatShareActions::ChatShareActions(std::shared_ptr<engine::NgnHistoryService> history, Social social)
    : history_(std::move(history)), social_(std::move(social)) {
    // Without a client posting_ stays null, and facebook() returns null, which share mode tests
    // before posting.
    if (social_.facebook) posting_ = std::make_unique<chat::FacebookPosting>(*social_.facebook);
}

void ChatShareActions::tweet(const std::string& text, const std::vector<std::string>& pictureFiles) {
    if (social_.tweet) social_.tweet(text, pictureFiles);
}

std::string ChatShareActions::writeMail(const std::string& mimeMessage, const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    fs::path path;
    // Takes the first free number, so earlier mails are kept: with 1 and 2 present, the new file
    // is number 3.
    for (int n = 1; n < 10000; ++n) {
        path = fs::path(folder) / ("Zavrel chat " + std::to_string(n) + ".eml");
        if (!fs::exists(path, error)) break;
    }
    // Binary mode keeps the message's line ends as they were built.
    std::ofstream out(path, std::ios::binary);
    out << mimeMessage;
    // A folder that could not be made shows up here, as the file then fails to open and the path
    // comes back empty.
    return out.good() ? path.string() : std::string();
}

void ChatShareActions::mail(const std::string& mimeMessage) {
    const std::string path = writeMail(mimeMessage, foundation::temporaryDirectory() + "/mail");
    if (path.empty() || !ui::Application::sharedApplication().openURL("file://" + path))
        TSK_DEBUG_WARN("Share by mail: the message could not be handed to the mail program");
}

std::string ChatShareActions::pictureFileOf(const chat::ChatMessage& message) {
    // The cast gives null for an event that is missing or of another kind, and the result is then
    // an empty path.
    auto event =
        history_ ? std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(history_->eventWithId(message.id))
                 : nullptr;
    return event ? event->getLocalMediaFile().value_or(std::string()) : std::string();
}

std::string ChatShareActions::ownName() {
    auto engine = engine::NgnEngine::getInstance();
    // The display name the user signed in with is often empty.
    if (const auto me = engine->myContact(); me && !me->displayName().empty()) return me->displayName();
    return engine->getConfigurationService()->getStringWithKey("IDENTITY_IMPI");
}

} // namespace zavrel::screens
