// What the shell's own screens (login, new account, verification) reach of the running application.
// The application delegate in screens/wiring/ implements it, so the shell never includes the wiring.
#pragma once

#include <memory>
#include <string>

namespace ui {
class ViewController;
class Window;
} // namespace ui
namespace zavrel::messaging {
class XMPPService;
}

namespace zavrel::screens {

class ShellDelegate {
public:
    virtual ~ShellDelegate();

    // The application's delegate while one lives; null before and after.
    static ShellDelegate* shared();
    // The one-button alert: title the application's name, button "OK".
    static void iZavrelAlert(const std::string& message);

    virtual ui::Window* window() const = 0;
    // Null when the application runs without the chat service.
    virtual messaging::XMPPService* xmppService() const = 0;
    virtual void selectTabContacts() = 0;
    // Registers the configured account; false when it cannot be sent.
    virtual bool queryConfigurationAndRegister() = 0;
    // The network settings screen of the login screen.
    virtual std::shared_ptr<ui::ViewController> makeNetworkSettingsScreen() const = 0;

protected:
    // The last delegate made becomes the shared one; it stops being so when it goes.
    ShellDelegate();
};

} // namespace zavrel::screens
