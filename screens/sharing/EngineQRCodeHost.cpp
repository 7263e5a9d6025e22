/*
 * Answers the QR code screen's requests from the running engine, the pictures folder and the
 * Twitter client, and sends mail by starting xdg-email. Mail is the one step that blocks: the
 * calling thread waits until the program has ended.
 */
#include "screens/sharing/EngineQRCodeHost.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"

extern char** environ;

namespace zavrel::sharing {

using engine::NgnEngine;

std::string EngineQRCodeHost::serviceId() {
    return NgnEngine::getInstance()->xtarnID();
}

// Without a contact or an avatar file the result is a default-constructed image.
ui::Image EngineQRCodeHost::localAvatar() {
    const auto me = NgnEngine::getInstance()->myContact();
    const std::string file = me ? me->getLocalAvatarFile() : std::string();
    return file.empty() ? ui::Image() : ui::Image::fromFile(file);
}

std::string EngineQRCodeHost::installLink() {
    return NgnEngine::getInstance()->getConfigurationService()->getDefaultStringWithKey("NETWORK_WEBSERVER") +
           "/download";
}

std::string EngineQRCodeHost::picturesFolder() {
    return foundation::picturesDirectory();
}

std::vector<TwitterAccount> EngineQRCodeHost::twitterAccounts() {
    return twitter_ ? twitter_->twitterAccounts() : std::vector<TwitterAccount>{};
}

bool EngineQRCodeHost::sendMail(const std::string& subject, const std::string& htmlBody,
                                const std::string& attachment) {
    return sendMailWithAttachment(subject, htmlBody, attachment);
}

bool sendMailWithAttachment(const std::string& subject, const std::string& body,
                            const std::string& attachment) {
    // argv points into these strings, so they have to outlive the spawn. No shell is involved, so
    // quotes or blanks in the subject need no escaping. Seven arguments fill slots 0 to 6, and
    // slot 7 holds the terminating null.
    std::string args[] = {"xdg-email", "--subject", subject, "--body", body, "--attach", attachment};
    char* argv[8];
    for (size_t i = 0; i < 7; ++i)
        argv[i] = args[i].data();
    argv[7] = nullptr;
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xdg-email", nullptr, nullptr, argv, environ) != 0) {
        TSK_DEBUG_ERROR("Mail: xdg-email could not be started");
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait, which is then resumed; other failures give up.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // This logs the raw wait status, not the exit code: on Linux an exit code of 1 appears as 256.
    if (!ok) TSK_DEBUG_ERROR("Mail: xdg-email failed (%d)", status);
    return ok;
}

} // namespace zavrel::sharing
