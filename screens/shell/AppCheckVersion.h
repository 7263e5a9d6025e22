// The version check against the operator's web server ("/service/checkversion.php"), and the
// reply's reading. The check blocks on the network: run it off the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zavrel::engine {
class NgnRequestCancel;
}

namespace zavrel::screens {

struct VersionReply {
    std::optional<int32_t> version; // packed major << 24 | minor << 16 | patch
    std::optional<std::string> downloadUrl;
};

// Lines "name=value" separated by "\r\n"; a name ends at the first '=' and the value keeps every
// later '=' (a download address with a query stays whole). Names are compared without case.
VersionReply parseVersionReply(const std::string& text);
// "1.2.3" as major * 2^24 + minor * 2^16 + patch; missing pieces count as 0.
int32_t packVersion(const std::string& shortVersion);
// "%ld.%ld.%ld" of bits 24-31, 16-23 and 0-7.
std::string versionText(int32_t packed);
// "<bundle id>.<product>" without the maker's reverse-domain prefix.
std::string versionClientId(const std::string& bundleIdentifier, const std::string& productName);

// The bundle identifier of this application and the maker's prefix removed from client ids.
inline constexpr const char* kBundleIdentifier = "org.zavrel.zavrel";
inline constexpr const char* kMakerPrefix = "org.zavrel.";

// Asks the default NETWORK_WEBSERVER for the newest version. Returns the newer version's text, ""
// when the own one (ownVersion) is not older, nullopt when the reply has no "Version"; downloadUrl is
// always set (the reply's, else the built-in download page). A cancelled request ends at once, as
// one that got no reply.
std::optional<std::string>
fetchNewerVersion(const std::string& ownVersion, std::string& downloadUrl,
                  const std::shared_ptr<engine::NgnRequestCancel>& cancel = nullptr);

} // namespace zavrel::screens
