/*
 * Writes an address book person as vCard text, one property after another. Labels with a matching
 * vCard type become a type on a single line; others get a numbered group whose lines share an
 * "item" prefix, which ties the label to its value. The group number lives in a static counter
 * that the card function resets and the field functions advance, so the order of calls decides the
 * numbers. Each text value is escaped on its way in.
 */
#include "screens/chat/VCardBuilder.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zavrel::screens::chat {

int VCard::itemCounter_ = 0;

namespace {

std::string lowered(std::string s) {
    // The unsigned char parameter matters, since tolower on a negative char is undefined.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string uppered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// The address book's label constant for a label in either of its forms ("home" or "_$!<Home>!$_").
std::string bookLabel(const std::string& label) {
    // Lowering first lets "Home" and "_$!<Home>!$_" both end as "_$!<home>!$_". The result serves
    // only for comparing; the label lines carry the label as it was given.
    const std::string l = lowered(label);
    static const char* const kPlain[] = {"home", "work", "mobile", "main", "homefax", "workfax", "pager"};
    for (const char* plain : kPlain)
        if (l == plain) return std::string("_$!<") + plain + ">!$_";
    return l;
}

bool isHome(const std::string& label) {
    return bookLabel(label) == "_$!<home>!$_";
}
bool isWork(const std::string& label) {
    return bookLabel(label) == "_$!<work>!$_";
}

std::string item(int n) {
    return "item" + std::to_string(n);
}

std::string labelLine(int n, const std::string& label) {
    return item(n) + ".X-ABLabel;CHARSET=utf-8:" + VCard::escape(label) + "\n";
}

// A property name from a service: letters, digits and hyphens, upper case.
std::string serviceName(const std::string& service) {
    // A colon, semicolon or space would break the property name, so "my chat" becomes "MYCHAT". A
    // name with nothing left falls back to "IM".
    std::string out;
    for (char c : uppered(service))
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') out += c;
    return out.empty() ? std::string("IM") : out;
}

} // namespace

std::string VCard::escape(const std::string& value) {
    std::string out;
    for (const char c : value) {
        // Escaping the backslash too keeps a typed backslash followed by "n" distinct from a real
        // line break.
        if (c == '\\' || c == ',' || c == ';') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            // A carriage return stays as it is: inside a line it reads back unchanged.
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string VCard::emailToVcardField(const std::string& email, const std::string& label) {
    if (isHome(label)) return "EMAIL;type=INTERNET;type=HOME:" + escape(email) + "\n";
    if (isWork(label)) return "EMAIL;type=INTERNET;type=WORK:" + escape(email) + "\n";
    // The number is taken once and kept, because the value line and its label line must carry the
    // same one. An empty label also comes here and gets an empty label line.
    const int n = ++itemCounter_;
    return item(n) + ".EMAIL;type=INTERNET:" + escape(email) + "\n" + labelLine(n, label);
}

std::string VCard::phoneToVcardField(const std::string& phone, const std::string& label) {
    // Keys are in the form bookLabel returns. "iphone" stands bare because bookLabel wraps only
    // its own list of words. The fax entries carry a second type inside the text, giving
    // "TEL;type=HOME;type=FAX:".
    static const std::pair<const char*, const char*> kTypes[] = {
        {"_$!<mobile>!$_", "CELL"},
        {"iphone", "IPHONE"},
        {"_$!<home>!$_", "HOME"},
        {"_$!<work>!$_", "WORK"},
        {"_$!<main>!$_", "MAIN"},
        {"_$!<homefax>!$_", "HOME;type=FAX"},
        {"_$!<workfax>!$_", "WORK;type=FAX"},
        {"_$!<pager>!$_", "PAGER"},
    };
    const std::string l = bookLabel(label);
    // A reader takes one leading "tel:" off and trims the text before it: a number that itself starts
    // with "tel:" or a space keeps them behind one more "tel:".
    const bool guard = phone.rfind("tel:", 0) == 0 ||
                       (!phone.empty() && std::string(" \t\r").find(phone[0]) != std::string::npos);
    // The number "tel:5" is written as "tel:tel:5", so 5 with its own prefix is left after the
    // reader strips one.
    const std::string value = (guard ? "tel:" : "") + escape(phone);
    for (const auto& [known, type] : kTypes)
        if (l == known) return std::string("TEL;type=") + type + ":" + value + "\n";
    const int n = ++itemCounter_;
    return item(n) + ".TEL:" + value + "\n" + labelLine(n, label);
}

std::string VCard::addressToVcardField(const addressbook::ABPostalAddress& a, const std::string& label) {
    // An address takes a number even for home and work, since its country code line has to be tied
    // to it.
    const int n = ++itemCounter_;
    const std::string type = isWork(label) ? "WORK" : "HOME";
    // A label such as "school" is typed HOME and also gets its own label line; an empty label gets
    // HOME alone.
    const std::string extra = !isHome(label) && !isWork(label) && !label.empty() ? labelLine(n, label) : "";
    // The two empty fields in front are the post office box and the extended address of the ADR
    // property, so the street must stay third.
    return item(n) + ".ADR;CHARSET=utf-8;type=" + type + ":;;" + escape(a.street) + ";" + escape(a.city) +
           ";" + escape(a.state) + ";" + escape(a.zip) + ";" + escape(a.country) + "\n" + extra + item(n) +
           ".X-ABADR;CHARSET=utf-8:" + escape(a.countryCode) + "\n";
}

std::string VCard::urlToVcardField(const std::string& url, const std::string& label) {
    if (isHome(label)) return "URL;type=HOME:" + escape(url) + "\n";
    if (isWork(label)) return "URL;type=WORK:" + escape(url) + "\n";
    const int n = ++itemCounter_;
    return item(n) + ".URL:" + escape(url) + "\n" + labelLine(n, label);
}

std::string VCard::imToVcardField(const addressbook::ABInstantMessage& im, const std::string& label) {
    const std::string service = serviceName(im.service);
    // Home and work accounts take no group number, so they leave the counter untouched.
    if (isHome(label) || isWork(label))
        return "X-" + service + ";type=" + (isHome(label) ? "HOME" : "WORK") + ":" + escape(im.username) +
               "\n";
    const int n = ++itemCounter_;
    return item(n) + ".X-" + service + ":" + escape(im.username) + "\n" + labelLine(n, label);
}

std::string VCard::toVcardField(const std::string& kind, const std::vector<std::string>& items,
                                const std::vector<std::string>& labels) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        // A labels list shorter than the items is allowed: values past its end get an empty label.
        const std::string label = i < labels.size() ? labels[i] : std::string();
        if (kind == "email")
            out += emailToVcardField(items[i], label);
        else if (kind == "phone")
            out += phoneToVcardField(items[i], label);
        else if (kind == "url")
            out += urlToVcardField(items[i], label);
        else
            return {};
    }
    return out;
}

std::string VCard::generateVCardStringWithRec(const addressbook::ABPerson& p, bool firstNameFirst) {
    // Without the reset, numbers would run on from the previous card and the same person would
    // give a different text each time.
    setItemCounter(0);
    std::string out = "BEGIN:VCARD\nVERSION:3.0\n";
    // Each part is escaped by itself, as the semicolons between parts must stay bare; a semicolon
    // inside a name becomes "\;".
    out += "N;CHARSET=utf-8:" + escape(p.lastName) + ";" + escape(p.firstName) + ";" + escape(p.middleName) +
           ";" + escape(p.prefix) + ";" + escape(p.suffix) + "\n";
    std::string composite = p.compositeName;
    if (composite.empty()) {
        const std::string& a = firstNameFirst ? p.firstName : p.lastName;
        const std::string& b = firstNameFirst ? p.lastName : p.firstName;
        // The space is added only when both names are present, so "Ann" with no last name gives
        // "Ann" without a stray blank.
        composite = a + (a.empty() || b.empty() ? "" : " ") + b;
    }
    out += "FN;CHARSET=utf-8:" + escape(composite) + "\n";
    if (!p.nickname.empty()) out += "NICKNAME;CHARSET=utf-8:" + escape(p.nickname) + "\n";
    if (!p.phoneticFirstName.empty())
        out += "X-PHONETIC-FIRST-NAME;CHARSET=utf-8:" + escape(p.phoneticFirstName) + "\n";
    if (!p.phoneticLastName.empty())
        out += "X-PHONETIC-LAST-NAME;CHARSET=utf-8:" + escape(p.phoneticLastName) + "\n";
    // A department alone still writes the line, with the organization's place left empty:
    // ":;Sales".
    if (!p.organization.empty() || !p.department.empty())
        out += "ORG;CHARSET=utf-8:" + escape(p.organization) + ";" + escape(p.department) + "\n";
    if (!p.jobTitle.empty()) out += "TITLE;CHARSET=utf-8:" + escape(p.jobTitle) + "\n";
    // Splits labelled values into two lists of equal length, so value i keeps label i in
    // toVcardField.
    const auto split = [](const std::vector<addressbook::ABLabeledValue>& values) {
        std::pair<std::vector<std::string>, std::vector<std::string>> out;
        for (const auto& v : values) {
            out.first.push_back(v.value);
            out.second.push_back(v.label);
        }
        return out;
    };
    const auto emails = split(p.emails);
    out += toVcardField("email", emails.first, emails.second);
    const auto phones = split(p.phones);
    out += toVcardField("phone", phones.first, phones.second);
    for (const auto& address : p.postalAddresses)
        out += addressToVcardField(address, address.label);
    const auto urls = split(p.urls);
    out += toVcardField("url", urls.first, urls.second);
    for (const auto& im : p.instantMessages)
        out += imToVcardField(im, im.label);
    if (p.birthday) {
        // The calendar date itself: no time zone moves it to another day.
        char date[32];
        // Clamping keeps the fields at four and two digits: month 0 is written as 01, and year 85
        // as 0085.
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", std::clamp(p.birthday->year, 0, 9999),
                      std::clamp(p.birthday->month, 1, 12), std::clamp(p.birthday->day, 1, 31));
        out += std::string("BDAY;value=date:") + date + "\n";
    }
    if (!p.imageData.empty()) {
        const QByteArray photo(reinterpret_cast<const char*>(p.imageData.data()), int(p.imageData.size()));
        // toBase64 adds no line breaks, so the whole picture stays on one line of the card.
        out += "PHOTO;BASE64:" + photo.toBase64().toStdString() + "\n";
    }
    return out + "END:VCARD";
}

} // namespace zavrel::screens::chat
