/*
 * Holds the process-wide CallHost and works out a peer's number and picture from a SIP address.
 * The picture lookup goes through the number, so userPartOf decides which contact is found.
 */
#include "screens/call/CallHost.h"

#include "platform/ui/Image.h"

namespace zavrel::call {

namespace {
std::shared_ptr<CallHost>& sharedHost() {
    static std::shared_ptr<CallHost> host;
    return host;
}
} // namespace

CallHost* CallHost::shared() {
    // The plain pointer doesn't keep the host alive, and setShared may destroy the old one. Fetch
    // it anew for each use.
    return sharedHost().get();
}
void CallHost::setShared(std::shared_ptr<CallHost> host) {
    sharedHost() = std::move(host);
}

std::string userPartOf(const std::string& uri) {
    std::string s = uri;
    if (const auto lt = s.find('<'); lt != std::string::npos) {
        s = s.substr(lt + 1);
        if (const auto gt = s.find('>'); gt != std::string::npos) s.resize(gt);
    }
    for (const char* scheme : {"sips:", "sip:", "tel:"})
        if (s.rfind(scheme, 0) == 0) {
            s = s.substr(std::string(scheme).size());
            break;
        }
    // "<sip:01002@host;a=b>" has become "01002@host;a=b" by now and is cut to "01002". The
    // semicolon cut serves addresses without an @, such as "tel:01002;a=b".
    if (const auto at = s.find('@'); at != std::string::npos) s.resize(at);
    if (const auto semi = s.find(';'); semi != std::string::npos) s.resize(semi);
    return s;
}

ui::Image peerAvatar(CallHost* host, const std::string& remoteUri) {
    const std::string file = host ? host->peerAvatarFile(userPartOf(remoteUri)) : std::string();
    if (!file.empty()) {
        ui::Image picture = ui::Image::fromFile(file);
        // A file that can't be loaded as a picture falls through to the default, as does a null
        // host.
        if (!picture.isNull()) return picture;
    }
    return ui::Image::named("noavatar_icon_48.png");
}

} // namespace zavrel::call
