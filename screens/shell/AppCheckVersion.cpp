/*
 * Asks a web server for the newest version number and compares it with the application's own.
 * Versions are packed into one integer so that a plain comparison orders them, and unpacked again
 * to be shown. fetchNewerVersion ties the steps together: it builds the client id and address,
 * waits for the reply, parses its lines and derives both the result and the download address.
 */
#include "screens/shell/AppCheckVersion.h"
#include "screens/shell/TextTrim.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnURLConnection.h"
#include "kit/base/tsk_debug.h"

namespace zavrel::screens {

VersionReply parseVersionReply(const std::string& text) {
    VersionReply reply;
    size_t start = 0;
    // Equality is allowed because substr at the very end is valid and yields an empty line, which
    // is skipped for having no '='. After the last line start becomes size + 2 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 2;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = trimWhitespace(line.substr(0, eq));
        const std::string value = trimWhitespace(line.substr(eq + 1));
        if (strcasecmp(name.c_str(), "Version") == 0) {
            // A decimal unsigned 32-bit number, compared as signed.
            char* stop = nullptr;
            const unsigned long v = std::strtoul(value.c_str(), &stop, 10);
            // Text without leading digits reads as 0, yet the version still counts as present, so
            // the caller gets "not newer" rather than "no version". A repeated Version line
            // replaces the earlier one.
            reply.version = int32_t(uint32_t(v));
        } else if (strcasecmp(name.c_str(), "DownloadUrl") == 0) {
            reply.downloadUrl = value;
        }
    }
    return reply;
}

int32_t packVersion(const std::string& shortVersion) {
    long pieces[3] = {0, 0, 0};
    size_t at = 0;
    for (int i = 0; i < 3 && at <= shortVersion.size(); ++i) {
        size_t dot = shortVersion.find('.', at);
        if (dot == std::string::npos) dot = shortVersion.size();
        // atol stops at the first character that is not a digit, so "3b" counts as 3. For "1.2"
        // the position passes the end after two pieces and the third stays 0.
        pieces[i] = std::atol(shortVersion.substr(at, dot - at).c_str());
        at = dot + 1;
    }
    // "1.2.3" gives 16777216 + 131072 + 3 = 16908291. The arithmetic is unsigned because shifting
    // a large major into the top byte could overflow a signed type; a major of 128 or more comes
    // out negative.
    return int32_t(uint32_t(pieces[0]) * (1u << 24) + uint32_t(pieces[1]) * (1u << 16) + uint32_t(pieces[2]));
}

std::string versionText(int32_t packed) {
    const uint32_t v = uint32_t(packed);
    char text[48];
    std::snprintf(text, sizeof text, "%ld.%ld.%ld", long((v >> 24) & 0xFF), long((v >> 16) & 0xFF),
                  long(v & 0xFF));
    return text;
}

std::string versionClientId(const std::string& bundleIdentifier, const std::string& productName) {
    std::string id = bundleIdentifier + "." + (productName.empty() ? std::string("izavrel") : productName);
    const std::string prefix = kMakerPrefix;
    // Nothing is removed unless the id starts with the prefix; then every occurrence goes.
    // "org.zavrel.zavrel" with an empty product becomes "org.zavrel.zavrel.izavrel" and then
    // "zavrel.izavrel". The search resumes at the same position because the erased text closes up.
    if (id.rfind(prefix, 0) == 0) {
        for (size_t at = id.find(prefix); at != std::string::npos; at = id.find(prefix, at))
            id.erase(at, prefix.size());
    }
    return id;
}

std::optional<std::string> fetchNewerVersion(const std::string& ownVersion, std::string& downloadUrl,
                                             const std::shared_ptr<engine::NgnRequestCancel>& cancel) {
    downloadUrl.clear();
    auto config = engine::NgnEngine::getInstance()->getConfigurationService();
    const std::string server = config->getDefaultStringWithKey("NETWORK_WEBSERVER");
    const std::string client =
        versionClientId(kBundleIdentifier, config->getDefaultStringWithKey("PRODUCT_NAME"));
    engine::NgnURLRequest request;
    request.url = server + "/service/checkversion.php?Client=" + client;
    request.timeoutSeconds = 20;
    // A failed or cancelled request becomes an empty body, which has no version line, so the
    // function returns nullopt with the fallback address set.
    const std::string body =
        engine::NgnURLConnection::sendSynchronousRequest(request, nullptr, nullptr, cancel).value_or("");
    tsk_system_log("CheckVersion:%s", body.c_str());
    const VersionReply reply = parseVersionReply(body);
    std::optional<std::string> result;
    if (reply.version)
        result = packVersion(ownVersion) < *reply.version ? versionText(*reply.version) : std::string();
    downloadUrl = reply.downloadUrl ? *reply.downloadUrl : server + "/download";
    return result;
}

} // namespace zavrel::screens
