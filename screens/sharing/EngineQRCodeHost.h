// The QR code screen's services on this desktop: the signed-in engine's service id and avatar, the
// user's pictures folder, and mail through xdg-email with the picture attached.
#pragma once

#include "screens/sharing/QRCodeGenerator.h"

namespace zavrel::sharing {

class EngineQRCodeHost : public QRCodeHost {
public:
    std::string serviceId() override;
    ui::Image localAvatar() override;
    // The web server's download page.
    std::string installLink() override;
    // xdg-user-dir PICTURES, else ~/Pictures.
    std::string picturesFolder() override;
    bool sendMail(const std::string& subject, const std::string& htmlBody,
                  const std::string& attachment) override;
};

// Runs xdg-email (found on PATH) with the subject, body and attachment as separate arguments; waits for
// it and reports whether it succeeded.
bool sendMailWithAttachment(const std::string& subject, const std::string& body,
                            const std::string& attachment);

} // namespace zavrel::sharing
