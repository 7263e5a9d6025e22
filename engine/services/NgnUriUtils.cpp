/*
 * Turns typed or received text into SIP URIs, takes such URIs apart with the SipUri parser, and
 * formats dates and durations for display. A bare number is cleaned and joined to a realm, which
 * comes from the argument, the configuration or a built-in default, in that order. Display names
 * are looked for in the friend service first and by phone number second. The shared date
 * formatters are created on first use and kept until the program ends, so callers get references
 * they must not free.
 */
#include "engine/services/NgnUriUtils.h"
#include "engine/services/NgnFriendService.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnContactLookup.h"
#include "engine/services/NgnEngine.h"
#include "kit/bindings/SipUri.h"

namespace zavrel::engine {

namespace {

// A std::string must not be built from a null pointer, so null becomes none here.
std::optional<std::string> text(const char* value) {
    return value ? std::optional<std::string>(value) : std::nullopt;
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

std::string configuredRealm() {
    auto config = NgnEngine::getInstance()->getConfigurationService();
    return config ? config->getStringWithKey("NETWORK_REALM") : std::string();
}

} // namespace

std::string NgnUriUtils::trimInvalidStrings(const std::string& text) {
    static const std::pair<const char*, const char*> kPairs[] = {
        {"(", ""}, {")", ""}, {" ", ""}, {"#", "%23"}};
    std::string out = text;
    // The position moves past what was just written, and stays put when the replacement is empty,
    // so two brackets in a row are both found. With all four pairs applied, "(555) 12#" becomes
    // "55512%23".
    for (const auto& [from, to] : kPairs) {
        const std::string f = from, t = to;
        for (size_t pos = 0; (pos = out.find(f, pos)) != std::string::npos; pos += t.size())
            out.replace(pos, f.size(), t);
    }
    return out;
}

// Tries the best name first: the friend stored under the whole URI, then a contact whose phone
// number is the URI's user part, then that user part itself. Contacts with an empty display name
// are passed over. Text that does not parse, or has no user part, comes back unchanged, as do
// none, "" and "(null)".
std::optional<std::string> NgnUriUtils::getDisplayName(const std::optional<std::string>& uri) {
    if (!uri || uri->empty() || *uri == "(null)") return uri;
    if (auto friends = NgnEngine::getInstance()->getFriendService()) {
        if (auto contact = friends->getContactByUri(*uri); contact && !contact->displayName().empty())
            return contact->displayName();
    }
    const ::SipUri parsed(uri->c_str());
    if (parsed.isValid()) {
        if (auto user = text(parsed.getUserName())) {
            auto contact = ngnLookupContactByPhoneNumber(*user);
            if (contact && !contact->displayName().empty()) return contact->displayName();
            return user;
        }
    }
    return uri;
}

std::optional<std::string> NgnUriUtils::getUserName(const std::string& uri) {
    const ::SipUri parsed(uri.c_str());
    return parsed.isValid() ? text(parsed.getUserName()) : std::optional<std::string>(uri);
}

std::optional<std::string> NgnUriUtils::getHost(const std::string& uri) {
    const ::SipUri parsed(uri.c_str());
    // Text that does not parse counts as the host itself, so a bare host name may be passed in.
    if (!parsed.isValid()) return uri;
    auto host = text(parsed.getHost());
    // An IPv6 host keeps its brackets, so that it can be put back into a URI.
    if (host && host->find(':') != std::string::npos) host = "[" + *host + "]";
    return host;
}

int NgnUriUtils::getPort(const std::string& uri) {
    const ::SipUri parsed(uri.c_str());
    return parsed.isValid() ? parsed.getPort() : 5060;
}

bool NgnUriUtils::isValidSipUri(const std::string& uri) {
    return ::SipUri::isValid(uri.c_str());
}

std::string NgnUriUtils::makeValidSipUri(const std::optional<std::string>& uri) {
    return makeValidSipUri(uri, std::nullopt);
}

std::string NgnUriUtils::makeValidSipUri(const std::optional<std::string>& uri,
                                         const std::optional<std::string>& given) {
    // The order of these tests matters: a scheme is recognised before "@" is looked for, otherwise
    // "sip:bob@host" would get a second "sip:". Text that reaches the realm below has neither a
    // known scheme nor an "@".
    if (!uri || uri->empty() || *uri == "(null)") return fallbackUri();
    const std::string& text = *uri;
    if (startsWith(text, "sip:") || startsWith(text, "sips:")) return trimInvalidStrings(text);
    if (startsWith(text, "tel:")) return text;
    if (text.find('@') != std::string::npos) return "sip:" + text;
    std::string realm = given.value_or(std::string());
    if (realm.empty()) realm = configuredRealm();
    if (realm.empty()) realm = kDefaultDomain;
    // Only a scheme goes: a realm with a port ("host:5060") keeps its host.
    if (startsWith(realm, "sip:") || startsWith(realm, "sips:")) realm = realm.substr(realm.find(':') + 1);
    // For example "(555) 12#" with the realm "sip:host:5060" gives "sip:55512%23@host:5060".
    return "sip:" + trimInvalidStrings(text) + "@" + realm;
}

// Formatters ---------------------------------------------------------------------------------------------

namespace {

class PatternFormatter : public NgnDateFormatter {
public:
    // The pattern and the locale are fixed at construction; a shared formatter therefore keeps the
    // system locale of its first use.
    explicit PatternFormatter(QString pattern, bool utc = false, QLocale locale = QLocale::system())
        : mPattern(std::move(pattern)), mUtc(utc), mLocale(std::move(locale)) {}
    std::string stringFromDate(double seconds) const override {
        // Qt counts in whole milliseconds, so anything finer is cut off: 1.5 seconds become 1500.
        const qint64 ms = qint64(seconds * 1000.0);
        const QDateTime t =
            mUtc ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime::fromMSecsSinceEpoch(ms);
        return mLocale.toString(t, mPattern).toStdString();
    }

private:
    QString mPattern;
    bool mUtc;
    QLocale mLocale;
};

class StyleFormatter : public NgnDateFormatter {
public:
    StyleFormatter(bool withTime, QLocale::FormatType dateStyle)
        : mWithTime(withTime), mDateStyle(dateStyle) {}
    std::string stringFromDate(double seconds) const override {
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0));
        // Asked for again at each call, unlike in PatternFormatter, which stores its locale.
        const QLocale locale = QLocale::system();
        QString text = locale.toString(t.date(), mDateStyle);
        if (mWithTime) text += " " + locale.toString(t.time(), QLocale::ShortFormat);
        return text.toStdString();
    }

private:
    bool mWithTime;
    QLocale::FormatType mDateStyle;
};

} // namespace

const NgnDateFormatter& NgnDateTimeUtils::historyEventDuration() {
    // A duration, not a time of day: in UTC, so that zones a half hour off do not shift the minutes.
    static const PatternFormatter f("mm:ss", true);
    return f;
}

const NgnDateFormatter& NgnDateTimeUtils::historyEventDate() {
    static const StyleFormatter f(false, QLocale::ShortFormat);
    return f;
}

// Qt has no medium date style. The locale's long date without its weekday and with the month
// abbreviated comes closest ("Jan 2, 2026" in English): the month as a word, the year in full.
static QString mediumDateFormat(const QLocale& locale) {
    // In US English "dddd, MMMM d, yyyy" loses its weekday, then gets the short month, and ends as
    // "MMM d, yyyy". The weekday is replaced by a space, not by nothing, so that its neighbours
    // stay apart when it stands in the middle; trimming removes that space at either end.
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("\\s*dddd[,.]?\\s*"));
    format.replace(weekday, QStringLiteral(" "));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

// The same locale supplies the pattern and later the month names, so the two cannot disagree. The
// caller owns the result.
std::unique_ptr<NgnDateFormatter> NgnDateTimeUtils::chatDateForLocale(const std::string& name) {
    const QLocale locale(QString::fromStdString(name));
    return std::make_unique<PatternFormatter>(
        mediumDateFormat(locale) + " " + locale.timeFormat(QLocale::ShortFormat), false, locale);
}

const NgnDateFormatter& NgnDateTimeUtils::chatDate() {
    static const std::unique_ptr<NgnDateFormatter> f =
        chatDateForLocale(QLocale::system().name().toStdString());
    return *f;
}

const NgnDateFormatter& NgnDateTimeUtils::fullDate() {
    static const StyleFormatter f(false, QLocale::LongFormat);
    return f;
}

const NgnDateFormatter& NgnDateTimeUtils::historyEventTime() {
    static const PatternFormatter f("HH:mm");
    return f;
}

} // namespace zavrel::engine
