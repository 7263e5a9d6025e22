// The QR code screen's services on this desktop: the signed-in engine's service id and avatar, the
// user's pictures folder, mail through xdg-email with the picture attached, and the Facebook and
// Twitter clients the wiring hands in.
#pragma once

#include "screens/sharing/QRCodeGenerator.h"

namespace zavrel::sharing {

class EngineQRCodeHost : public QRCodeHost {
public:
    // The clients the shares go through: the Facebook client of the linked account and this
    // machine's Twitter accounts (null: none, as the alerts then say).
    EngineQRCodeHost(std::shared_ptr<screens::chat::FacebookHost> facebook,
                     std::shared_ptr<TwitterAccountsHost> twitter)
        : facebook_(std::move(facebook)), twitter_(std::move(twitter)) {}
    std::string serviceId() override;
    ui::Image localAvatar() override;
    // The web server's download page.
    std::string installLink() override;
    // Pictures/ of ZAVREL_HOME when set, else xdg-user-dir PICTURES, else ~/Pictures.
    std::string picturesFolder() override;
    bool sendMail(const std::string& subject, const std::string& htmlBody,
                  const std::string& attachment) override;
    std::shared_ptr<screens::chat::FacebookHost> facebook() override { return facebook_; }
    std::vector<TwitterAccount> twitterAccounts() override;

private:
    std::shared_ptr<screens::chat::FacebookHost> facebook_;
    std::shared_ptr<TwitterAccountsHost> twitter_;
};

// Runs xdg-email (found on PATH) with the subject, body and attachment as separate arguments; waits for
// it and reports whether it succeeded.
bool sendMailWithAttachment(const std::string& subject, const std::string& body,
                            const std::string& attachment);

} // namespace zavrel::sharing
