// Checks of what a person types or switches on the settings pages, before it is stored: a port must
// be a number from 1 to 65535, a STUN server must be named, and one audio and one video codec must
// stay on. Each refusal comes with the message the page shows.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ui {
class Object;
}

namespace zavrel::engine {
class NgnConfigurationService;
}

namespace zavrel::screens {

struct SettingsRefusal {
    std::string message; // a localisation key
};

// The port of a text field; an empty text is 0 when allowEmpty (the proxy port: "use the default").
std::optional<int> parsePort(const std::string& text, bool allowEmpty, SettingsRefusal* refusal);
// The proxy port a registration uses when the port field is empty: the realm's own port ("host:port"),
// else the configured default when it is set, else SIP's port 5060. The field shows it as placeholder.
int defaultProxyPort(const std::string& realm, int configuredDefault);

// The STUN host as typed, without surrounding blanks; refused when empty or holding blanks.
std::optional<std::string> checkStunServer(const std::string& text, SettingsRefusal* refusal);

// The characters of a UTF-8 text (code points; not its bytes). A malformed byte counts as one.
size_t characterCount(const std::string& utf8);
// A new password needs six characters or more, whatever script they are in.
inline constexpr size_t kShortestPassword = 6;

enum class CodecKind { Audio, Video };
CodecKind codecKindOfKey(const std::string& codecKey);
// Whether switching that codec key to `on` leaves at least one codec of its kind enabled.
bool codecChangeKeepsOneOn(engine::NgnConfigurationService& config, const std::string& codecKey, bool on,
                           SettingsRefusal* refusal);

// "Reset the settings" with the localised question, "No" and "Yes" (tag 1); onYes runs on "Yes" while
// the presenter lives.
void askToReset(const ui::Object& presenter, const std::string& questionKey, std::function<void()> onYes);

// The one-button alert "Notice" with the localised message, ended when the presenter goes.
void showNotice(const ui::Object& presenter, const std::string& messageKey);

} // namespace zavrel::screens
