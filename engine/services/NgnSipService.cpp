#include "engine/services/NgnSipService.h"

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipStack.h"
#include "kit/base/tsk_debug.h"

#include <cctype>

namespace zavrel::engine {

namespace {
constexpr const char* kTag = "NgnSipService///: ";
constexpr const char* kDefaultSWSServer = "sws.example.com";

std::string lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}
} // namespace

bool NgnSipService::start() {
    tsk_system_log("%sStart()\n", kTag);
    return true;
}

bool NgnSipService::stop() {
    tsk_system_log("%sStop()\n", kTag);
    std::lock_guard lock(mutex_);
    sipStack_.reset();
    return true;
}

bool NgnSipService::isRegistered() {
    return false; // no registration session exists without the call interface
}

int NgnSipService::registerIdentity() {
    auto config = NgnEngine::getInstance()->getConfigurationService();
    if (config->getStringWithKey("NETWORK_REALM").empty() || config->getStringWithKey("IDENTITY_IMPI").empty())
        return 0;
    tsk_system_log("%sregisterIdentity(): no SIP stack can be built in this build\n", kTag);
    return -1;
}

void NgnSipService::setDeviceToken(const std::string& token) {
    std::lock_guard lock(mutex_);
    deviceToken_ = token;
}

std::optional<std::string> NgnSipService::getDeviceToken() {
    std::lock_guard lock(mutex_);
    return deviceToken_;
}

std::shared_ptr<NgnSipStack> NgnSipService::getSipStack() {
    std::lock_guard lock(mutex_);
    return sipStack_;
}

int NgnSipService::getRegistrationState() {
    return 0; // no registration session exists without the call interface
}

void NgnSipService::setXWebUrl(const std::string& url) {
    std::lock_guard lock(mutex_);
    xWebUrl_ = url;
}

void NgnSipService::setXTag(const std::string& tag) {
    std::lock_guard lock(mutex_);
    xTag_ = tag;
}

std::string NgnSipService::getXWebUrl(const std::string& path) {
    auto config = NgnEngine::getInstance()->getConfigurationService();
    std::string base;
    {
        std::lock_guard lock(mutex_);
        base = xWebUrl_;
    }
    if (base.empty()) {
        base = config->getDefaultStringWithKey("NETWORK_WEBSERVER");
    } else {
        const std::string lowered = lower(base);
        if (lowered.rfind("http://", 0) != 0 && lowered.rfind("https://", 0) != 0) base = "http://" + base;
        const size_t hostStart = base.find("://") + 3;
        const std::string host = base.substr(hostStart, base.find_first_of(":/?", hostStart) - hostStart);
        if (host == "127.0.0.1") replaceAll(base, "127.0.0.1", config->getStringWithKey("NETWORK_REALM"));
    }
    return base + path;
}

std::map<std::string, std::string> NgnSipService::getXTag() {
    std::string tag;
    {
        std::lock_guard lock(mutex_);
        tag = xTag_;
    }
    std::map<std::string, std::string> tags;
    size_t start = 0;
    while (start <= tag.size()) {
        const size_t end = std::min(tag.find(';', start), tag.size());
        const std::string item = tag.substr(start, end - start);
        if (!item.empty()) {
            const size_t eq = item.find('=');
            if (eq == std::string::npos) {
                tags[lower(item)] = "";
            } else {
                const size_t next = item.find('=', eq + 1);
                tags[lower(item.substr(0, eq))] =
                    item.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
            }
        }
        start = end + 1;
    }
    return tags;
}

std::string NgnSipService::getSWSServer() {
    const auto tags = getXTag();
    const auto it = tags.find("sws");
    if (it == tags.end() || it->second.empty()) return kDefaultSWSServer;
    if (it->second == "127.0.0.1")
        return NgnEngine::getInstance()->getConfigurationService()->getStringWithKey("NETWORK_REALM");
    return it->second;
}

} // namespace zavrel::engine
