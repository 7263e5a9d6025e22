#include "screens/wiring/SharingScreens.h"

#include "platform/foundation/FileLocations.h"
#include "screens/call/CallSharingScreen.h"
#include "screens/call/CallWhiteboardScreen.h"
#include "screens/call/EngineWhiteboardScreen.h"
#include "screens/sharing/ConfiguredTwitterAccounts.h"
#include "screens/sharing/DocumentFileManagerViewController.h"
#include "screens/sharing/EngineDriveUploadHost.h"
#include "screens/sharing/EngineQRCodeHost.h"
#include "screens/sharing/GraphFacebookHost.h"
#include "screens/sharing/QRCodeGenerator.h"
#include "screens/sharing/TwitterUtils.h"
#include "screens/sharing/fillterPicture.h"
#include "screens/shell/MyProfileController.h"

namespace zavrel::wiring {

screens::ChatShareActions::Social chatSocial(std::function<ui::ViewController*()> over) {
    screens::ChatShareActions::Social social;
    social.facebook = sharing::GraphFacebookHost::fromSettings();
    social.twitterConfigured = [] { return !sharing::ConfiguredTwitterAccounts().twitterAccounts().empty(); };
    social.tweet = [over](const std::string& text, const std::vector<std::string>&) {
        const auto accounts = sharing::ConfiguredTwitterAccounts().twitterAccounts();
        ui::ViewController* screen = over ? over() : nullptr;
        if (accounts.empty() || !screen) return;
        sharing::TwitterUtils().sendTweetWithText(text, *screen, accounts.front().client);
    };
    return social;
}

void installSharingScreens() {
    // "My QR Code" of the profile: the add-me code of the signed-in user.
    screens::MyProfileController::makeMyQRCodeScreen() = [] {
        return std::make_shared<sharing::QRCodeGenerator>(std::make_shared<sharing::EngineQRCodeHost>(
            sharing::GraphFacebookHost::fromSettings(),
            std::make_shared<sharing::ConfiguredTwitterAccounts>()));
    };
    // "Social" of the profile: Facebook through the browser sign-in, the configured Twitter account.
    screens::MyProfileController::makeSocialScreen() = [] {
        return std::make_shared<sharing::fillterPicture>(
            sharing::GraphFacebookHost::fromSettings(),
            std::make_shared<sharing::ConfiguredTwitterAccounts>());
    };
    // A call's whiteboard, wired to the engine, and its document screen: the group's documents on the
    // configured document server.
    call::CallSharingScreen::setFactory(
        [](call::SharingKind kind) -> std::shared_ptr<call::CallSharingScreen> {
            // An exported page goes where a saved QR code goes.
            if (kind == call::SharingKind::Whiteboard)
                return call::makeEngineWhiteboardScreen(foundation::picturesDirectory());
            auto list = std::make_shared<sharing::DocumentFileManagerViewController>(
                std::make_shared<sharing::DocumentServerClient>(sharing::configuredDocumentServerHost()));
            // Add: the office files of the documents folder, uploaded to Drive and registered.
            list->makeUploadScreen = [](const std::string& group) -> std::shared_ptr<ui::ViewController> {
                auto upload = std::make_shared<sharing::popupfileViewController>(
                    std::make_shared<sharing::EngineDriveUploadHost>());
                upload->groupname = group;
                return upload;
            };
            return list;
        });
}

} // namespace zavrel::wiring
