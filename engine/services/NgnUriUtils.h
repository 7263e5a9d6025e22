// SIP URIs of what the user typed or a message carried, their parts, and the names to show for them.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace zavrel::engine {

class NgnUriUtils {
public:
    NgnUriUtils() = delete;

    // The realm when the configuration has none, and the domain of the placeholder URI.
    static constexpr const char* kDefaultDomain = "sip.example.com";
    // What makeValidSipUri gives when there is nothing to make a URI of.
    static std::string fallbackUri() {
        // Appended in place: GCC 12 misreads a moved temporary of '+' here (stringop-overread).
        std::string uri = "sip:invalid@";
        return uri += kDefaultDomain;
    }

    // Removes "(", ")" and spaces, and writes "#" as "%23".
    static std::string trimInvalidStrings(const std::string& text);
    static std::optional<std::string> getDisplayName(const std::optional<std::string>& uri);
    // The user part when the text parses (none without one); the text itself when it does not.
    static std::optional<std::string> getUserName(const std::string& uri);
    static std::optional<std::string> getHost(const std::string& uri);
    // 0 for a URI without port; 5060 when the text does not parse.
    static int getPort(const std::string& uri);
    static bool isValidSipUri(const std::string& uri);
    static std::string makeValidSipUri(const std::optional<std::string>& uri);
    static std::string makeValidSipUri(const std::optional<std::string>& uri,
                                       const std::optional<std::string>& realm);
    static std::optional<std::string> getValidPhoneNumber(const std::string&) { return std::nullopt; }
};

// The four shared formatters of the history and chat lists (device locale and time zone).
class NgnDateFormatter {
public:
    virtual ~NgnDateFormatter() = default;
    // seconds: since 1970-01-01 UTC.
    virtual std::string stringFromDate(double seconds) const = 0;
};

class NgnDateTimeUtils {
public:
    NgnDateTimeUtils() = delete;
    static const NgnDateFormatter& historyEventDuration(); // "mm:ss"
    static const NgnDateFormatter& historyEventDate();     // short date, no time
    static const NgnDateFormatter& chatDate();             // medium date, short time
    static const NgnDateFormatter& fullDate();             // the locale's full date, no time
    // The chat date formatter of a locale ("en_US", ...); chatDate() is the one of the user's locale.
    static std::unique_ptr<NgnDateFormatter> chatDateForLocale(const std::string& locale);
    static const NgnDateFormatter& historyEventTime(); // "HH:mm"
};

} // namespace zavrel::engine
