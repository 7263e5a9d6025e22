// "My QR Code" and the install code: one QR code with the avatar (or the application icon) over its
// middle, a caption, and a share bar that saves the picture or hands it on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Alert.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "screens/sharing/TwitterView.h"
#include "screens/shell/UIMenuBar.h"

namespace zavrel::screens::chat {
class FacebookHost;
class FacebookPosting;
} // namespace zavrel::screens::chat

namespace zavrel::sharing {

// What the screen needs from the application.
class QRCodeHost {
public:
    virtual ~QRCodeHost() = default;
    virtual std::string serviceId() = 0;      // the engine's xtarnID
    virtual ui::Image localAvatar() = 0;      // null when there is none on disk
    virtual std::string installLink() = 0;    // an HTTPS address of the deployment
    virtual std::string picturesFolder() = 0; // where "Save" writes the picture
    // Hands a mail with the attachment to the desktop (xdg-email --attach); false when it could not.
    virtual bool sendMail(const std::string& subject, const std::string& htmlBody,
                          const std::string& attachment) = 0;
    // The Facebook client of the linked account, which posts the picture.
    virtual std::shared_ptr<screens::chat::FacebookHost> facebook() = 0;
    // The Twitter accounts configured on this machine; the first one tweets the picture.
    virtual std::vector<TwitterAccount> twitterAccounts() = 0;
};

class QRCodeGenerator : public ui::ViewController, public screens::UIMenuBarDelegate {
public:
    static constexpr double kShareBarHeight = 216;
    static constexpr double kCodeSide = 300;

    explicit QRCodeGenerator(std::shared_ptr<QRCodeHost> host);
    ~QRCodeGenerator() override;

    // Set by the opener before the screen loads.
    bool isZavrelInstall = false;

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    // A tap on the code at that point of the code view's parent.
    void handleSingleTap(ui::Point inParent);
    void actionBtnTouched();
    void saveImage();
    void sendFacebook();
    void sendTwitter();
    void sendEmail();
    void showAlertMessage(const std::string& message, const std::string& title);

    // The text the code holds: the install link or the add-me line.
    std::string codeContent() const;
    ui::Image codeImage() const { return codeImage_; }
    ui::ImageView* codeView() const { return codeView_.get(); }
    ui::Label* lblText() const { return lblText_.get(); }
    screens::UIMenuBar* shareMenuBar() const { return shareMenuBar_.get(); }
    bool showShareMenuBar() const { return showShareMenuBar_; }
    // Where the last "Save" wrote the picture.
    const std::string& savedPath() const { return savedPath_; }
    // "Processing, please wait......" while a save runs; null otherwise.
    ui::ActionSheet* saveProgressSheet() const { return saving_.get(); }

private:
    void dismissShareMenuBar();

    std::shared_ptr<QRCodeHost> host_;
    ui::Image codeImage_;
    std::shared_ptr<ui::ImageView> codeView_;
    std::shared_ptr<ui::Label> lblText_;
    std::shared_ptr<screens::UIMenuBar> shareMenuBar_;
    bool showShareMenuBar_ = false;
    std::string savedPath_;
    std::shared_ptr<ui::ActionSheet> saving_;
    std::shared_ptr<screens::chat::FacebookHost> facebook_;
    std::unique_ptr<screens::chat::FacebookPosting> facebookPosting_;
};

} // namespace zavrel::sharing
