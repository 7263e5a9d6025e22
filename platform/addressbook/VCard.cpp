/*
 * Turns vCard text into people, and a person back into vCard 3.0 text. For reading, the text is
 * unfolded into logical lines, each line is split into group, name, parameters and raw value, and
 * the value is stored in the card open at that point. Values stay escaped until they have been
 * split, because an escaped ";" would otherwise become a separator. A line that cannot be used is
 * noted with its number and passed over, so it does not cost the rest of the file. Writing runs
 * the other way: each text value is escaped, joined to its property name and then folded.
 */
#include "platform/addressbook/VCard.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace zavrel::addressbook {

namespace {

// vCard names and types ignore case, so they are brought to upper case once and compared exactly
// afterwards.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// Takes off blanks, tabs and CR but not a newline, so a line break that unescape made at either
// end stays. Text of nothing but these characters gives an empty string.
std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Splits at separators that are not escaped by a backslash; the pieces keep their escapes.
std::vector<std::string> splitUnescaped(const std::string& s, char sep) {
    // Starts with one empty piece, so the result has at least one element even for empty input;
    // callers use element 0 without a check. Split at ";", "a\;b;c" gives "a\;b" and "c", and "a;"
    // gives "a" and an empty piece.
    std::vector<std::string> out(1);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            out.back() += s[i];
            out.back() += s[++i];
        } else if (s[i] == sep) {
            out.emplace_back();
        } else {
            out.back() += s[i];
        }
    }
    return out;
}

// Works in one pass from the left, so an escaped backslash followed by n gives a backslash and an
// n, not a line break. Before other characters the backslash is just dropped: "\," gives ",". A
// single backslash at the very end is kept.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out += (c == 'n' || c == 'N') ? '\n' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Unfolded logical lines with their first physical line number.
std::vector<std::pair<int, std::string>> unfold(const std::string& text) {
    std::vector<std::pair<int, std::string>> lines;
    int number = 0;
    size_t pos = 0;
    // pos may equal the size once: text ending in a newline then gives one more empty line, which
    // is dropped. The next pos lies past the size and ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Empty lines count too, so that the numbers in the problems match the file.
        ++number;
        // Exactly one leading blank goes: "NOTE:ab" followed by " cd" gives "NOTE:abcd". A
        // continuation with no line before it becomes a line of its own.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
            lines.back().second += line.substr(1);
        else if (!line.empty())
            lines.emplace_back(number, line);
        pos = end + 1;
    }
    return lines;
}

// One logical line taken apart. "item1.TEL;TYPE=CELL,WORK:555" gives group ITEM1, name TEL, types
// CELL and WORK, and value 555.
struct Property {
    std::string group;                                       // "item1" of "item1.TEL", upper case
    std::string name;                                        // upper case, group removed
    std::vector<std::string> types;                          // upper case TYPE values (and bare parameters)
    std::vector<std::pair<std::string, std::string>> params; // upper-case names
    std::string value;                                       // still escaped
};

// Gives nothing for a line without a colon outside quotes, with nothing before that colon, or with
// no name left after the group; the caller notes it as malformed.
std::optional<Property> parseLine(const std::string& line) {
    // The first colon outside a quoted parameter value ends the name and parameters.
    bool quoted = false;
    size_t colon = std::string::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    Property p;
    p.value = line.substr(colon + 1);
    auto head = splitUnescaped(line.substr(0, colon), ';');
    std::string name = trim(head[0]);
    if (const size_t dot = name.find('.'); dot != std::string::npos) {
        p.group = upper(trim(name.substr(0, dot)));
        name = name.substr(dot + 1);
    }
    if (name.empty()) return std::nullopt;
    p.name = upper(name);
    for (size_t i = 1; i < head.size(); ++i) {
        // Without "=" eq is npos, and substr(0, npos) takes the whole parameter as the name.
        const size_t eq = head[i].find('=');
        const std::string pname = upper(trim(head[i].substr(0, eq)));
        std::string pvalue = eq == std::string::npos ? std::string() : head[i].substr(eq + 1);
        // Quotes go before the split at commas, so TYPE="HOME,FAX" gives the two types HOME and
        // FAX.
        pvalue.erase(std::remove(pvalue.begin(), pvalue.end(), '"'), pvalue.end());
        if (eq == std::string::npos) {
            p.types.push_back(pname); // vCard 2.1 style bare type
        } else if (pname == "TYPE") {
            for (auto& t : splitUnescaped(pvalue, ','))
                p.types.push_back(upper(trim(t)));
        }
        // Bare parameters are kept here too, with an empty value: decodePhoto looks for a bare
        // BASE64 among them.
        p.params.emplace_back(pname, pvalue);
    }
    return p;
}

// Gives one label for all the types of a value. Where several match, the earlier test or table row
// wins, so CELL with HOME is "mobile". A fax at home or at work is tested first, as the table
// alone would answer "fax".
std::string labelOf(const std::vector<std::string>& types) {
    const auto has = [&](const char* type) {
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    if (has("FAX") && has("HOME")) return "homefax";
    if (has("FAX") && has("WORK")) return "workfax";
    static const std::pair<const char*, const char*> kLabels[] = {
        {"CELL", "mobile"}, {"MOBILE", "mobile"}, {"IPHONE", "iPhone"}, {"MAIN", "main"},   {"FAX", "fax"},
        {"PAGER", "pager"}, {"HOME", "home"},     {"WORK", "work"},     {"OTHER", "other"},
    };
    for (const auto& [type, label] : kLabels)
        if (std::find(types.begin(), types.end(), type) != types.end()) return label;
    return "other";
}

// The encoded data comes either in a data URI or as a plain value with a parameter naming base64.
// An empty result means no picture, which parseVCards notes as a problem if the line had a value.
std::vector<uint8_t> decodePhoto(const Property& p) {
    std::string data = p.value;
    if (data.rfind("data:", 0) == 0) { // 4.0: data URI
        const size_t comma = data.find(',');
        // Data begins after the first comma, and ";base64" has to stand before it, as in
        // "data:image/png;base64,".
        if (comma == std::string::npos || data.substr(0, comma).find(";base64") == std::string::npos)
            return {};
        data = data.substr(comma + 1);
    } else {
        // Accepts ENCODING=b, ENCODING=BASE64 and the bare BASE64 parameter, the first two in
        // either case.
        bool base64 = false;
        for (const auto& [name, value] : p.params)
            if ((name == "ENCODING" && (upper(value) == "B" || upper(value) == "BASE64")) ||
                (name == "BASE64" && value.empty()))
                base64 = true;
        if (!base64) return {}; // a URL to somewhere else: not fetched
    }
    // By default fromBase64 skips characters outside its alphabet, so blanks left inside the data
    // do no harm.
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(data));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// "yyyy-mm-dd" or "yyyymmdd", a time after it ignored; none for anything else.
std::optional<ABDate> parseDate(const std::string& text) {
    // "1980-02-29T10:00" is cut at the T and leaves the digits 19800229. Text without a T is taken
    // whole, as substr accepts npos.
    std::string digits;
    for (char c : text.substr(0, text.find('T'))) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            digits += c;
        else if (c != '-')
            return std::nullopt;
    }
    // Exactly eight digits, so the three stoi calls below cannot fail or overflow. A date without
    // a year, "--0229", has four and gives none.
    if (digits.size() != 8) return std::nullopt;
    ABDate d{std::stoi(digits.substr(0, 4)), std::stoi(digits.substr(4, 2)), std::stoi(digits.substr(6, 2))};
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return std::nullopt;
    return d;
}

// X- properties that are no instant-message account.
bool isInstantMessage(const std::string& name) {
    // The name has to be in upper case already, as parseLine gives it. "X-" alone is refused
    // because the caller takes what follows it as the service.
    if (name.size() <= 2 || name.rfind("X-", 0) != 0) return false;
    // A property name is letters, digits and "-": anything else is a damaged line, not a service.
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    static const char* const kOthers[] = {"X-ABLABEL",  "X-ABADR",          "X-ABUID",
                                          "X-ABSHOWAS", "X-ABRELATEDNAMES", "X-ABDATE"};
    for (const char* other : kOthers)
        if (name == other) return false;
    // Whatever begins with X-PHONETIC- or X-AB is ruled out as a family; other well-formed X-
    // names pass as services.
    return name.rfind("X-PHONETIC-", 0) != 0 && name.rfind("X-AB", 0) != 0;
}

// Where a grouped value went, so its X-ABLabel (and an address's X-ABADR) can reach it.
struct GroupedValue {
    // These point into the open card's vectors, so they hold just until the next value is added
    // and are used at once. Both are null when the group is not known.
    std::string* label = nullptr;
    std::string* countryCode = nullptr;
};

} // namespace

// A card is open while `card` has a value. BEGIN opens one and END moves it to the result; if
// another BEGIN or the end of the text comes first, the unfinished card is kept and a problem
// noted. Inside a card, properties not handled below are passed over without a problem.
VCardParseResult parseVCards(const std::string& text) {
    VCardParseResult result;
    std::optional<ABPerson> card;
    auto problem = [&](int line, const std::string& why) {
        result.problems.push_back(std::to_string(line) + ": " + why);
    };
    int lastLine = 0;
    // Values are added in order; a group's label lines follow them. Indexes, as vectors grow.
    struct GroupRef {
        // Has to agree with the numbers given to remember and with the switch in grouped.
        int list = 0; // 0 phones, 1 emails, 2 addresses, 3 urls, 4 ims
        size_t index = 0;
    };
    std::map<std::string, GroupRef> groups;
    const auto remember = [&](const Property& p, int list, size_t index) {
        // A later value in the same group replaces the earlier one, so a label goes to the latest.
        // Values without a group are not recorded, so a label line without one finds nothing.
        if (!p.group.empty()) groups[p.group] = {list, index};
    };
    // For item1.TEL followed by item1.X-ABLabel, remember has stored list 0 and index 0 under
    // ITEM1, and this gives the label of phones[0].
    const auto grouped = [&](const std::string& group) -> GroupedValue {
        const auto found = groups.find(group);
        // Also the case of a label line that stands before its value. The callers test the pointer
        // and leave the card as it is.
        if (found == groups.end() || !card) return {};
        const auto [list, index] = found->second;
        switch (list) {
        case 0:
            return {&card->phones[index].label, nullptr};
        case 1:
            return {&card->emails[index].label, nullptr};
        case 2:
            return {&card->postalAddresses[index].label, &card->postalAddresses[index].countryCode};
        case 3:
            return {&card->urls[index].label, nullptr};
        default:
            return {&card->instantMessages[index].label, nullptr};
        }
    };
    for (const auto& [number, line] : unfold(text)) {
        lastLine = number;
        const auto p = parseLine(line);
        if (!p) {
            problem(number, "malformed line skipped");
            continue;
        }
        // Trimmed but still escaped: structured values are split first and each part unescaped
        // after that.
        const std::string value = trim(p->value);
        if (p->name == "BEGIN" && upper(value) == "VCARD") {
            if (card) {
                problem(number, "card without END kept");
                result.people.push_back(std::move(*card));
            }
            card.emplace();
            // Group names start anew in each card; an index left from the previous card could lie
            // outside the new card's lists.
            groups.clear();
            continue;
        }
        if (!card) {
            problem(number, "line outside a card skipped");
            continue;
        }
        if (p->name == "END" && upper(value) == "VCARD") {
            result.people.push_back(std::move(*card));
            // Moving the person out leaves the optional engaged. Without the reset, lines after
            // END would still go into the moved-from card.
            card.reset();
        } else if (p->name == "FN") {
            card->compositeName = trim(unescape(value));
        } else if (p->name == "N") {
            const auto parts = splitUnescaped(value, ';');
            // Missing parts read as empty: "Doe;Jane" sets the last and first names and leaves the
            // other three blank.
            const auto part = [&](size_t i) {
                return i < parts.size() ? trim(unescape(parts[i])) : std::string();
            };
            card->lastName = part(0);
            card->firstName = part(1);
            card->middleName = part(2);
            card->prefix = part(3);
            card->suffix = part(4);
        } else if (p->name == "NICKNAME") {
            card->nickname = trim(unescape(value));
        } else if (p->name == "X-PHONETIC-FIRST-NAME") {
            card->phoneticFirstName = trim(unescape(value));
        } else if (p->name == "X-PHONETIC-LAST-NAME") {
            card->phoneticLastName = trim(unescape(value));
        } else if (p->name == "ORG") {
            const auto parts = splitUnescaped(value, ';');
            card->organization = trim(unescape(parts[0]));
            card->department = parts.size() > 1 ? trim(unescape(parts[1])) : std::string();
        } else if (p->name == "TITLE") {
            card->jobTitle = trim(unescape(value));
        } else if (p->name == "TEL") {
            std::string number_ = trim(unescape(value));
            // Not trimmed again after "tel:" is taken off, so "tel: 5" gives " 5". formatVCard
            // relies on this to keep a leading blank.
            if (number_.rfind("tel:", 0) == 0) number_ = number_.substr(4);
            if (!number_.empty()) {
                card->phones.push_back({labelOf(p->types), number_});
                remember(*p, 0, card->phones.size() - 1);
            }
        } else if (p->name == "EMAIL") {
            const std::string email = trim(unescape(value));
            // Empty values are neither stored nor remembered, so the index kept for a group always
            // refers to a stored element.
            if (!email.empty()) {
                card->emails.push_back({labelOf(p->types), email});
                remember(*p, 1, card->emails.size() - 1);
            }
        } else if (p->name == "ADR") {
            // The address is kept twice, as one line of text and in parts. ";;1 Elm
            // St;Town;;123;Norway" gives "1 Elm St, Town, 123, Norway".
            std::string joined;
            const auto parts = splitUnescaped(value, ';');
            for (const auto& part : parts) {
                const std::string piece = trim(unescape(part));
                if (piece.empty()) continue;
                if (!joined.empty()) joined += ", ";
                joined += piece;
            }
            if (!joined.empty()) {
                card->addresses.push_back({labelOf(p->types), joined});
                const auto part = [&](size_t i) {
                    return i < parts.size() ? trim(unescape(parts[i])) : std::string();
                };
                // The post-office box and extended parts have no field of their own: they lead
                // the street's lines, so a card written from the person keeps them.
                std::string street;
                for (size_t i = 0; i <= 2; ++i)
                    if (const std::string line = part(i); !line.empty())
                        street += (street.empty() ? "" : "\n") + line;
                // Parts past the country (a malformed card) stay with it rather than vanish.
                std::string country;
                for (size_t i = 6; i < parts.size(); ++i)
                    if (const std::string line = part(i); !line.empty())
                        country += (country.empty() ? "" : ", ") + line;
                // The country code starts empty; an X-ABADR line of the same group fills it in
                // later.
                card->postalAddresses.push_back(
                    {labelOf(p->types), street, part(3), part(4), part(5), country, ""});
                remember(*p, 2, card->postalAddresses.size() - 1);
            }
        } else if (p->name == "URL") {
            const std::string url = trim(unescape(value));
            if (!url.empty()) {
                card->urls.push_back({labelOf(p->types), url});
                remember(*p, 3, card->urls.size() - 1);
            }
        } else if (p->name == "BDAY") {
            card->birthday = parseDate(trim(value));
            // A date that cannot be read leaves the birthday unset and the rest of the card
            // intact.
            if (!card->birthday && !value.empty()) problem(number, "birthday not read");
        } else if (p->name == "X-ABLABEL") {
            // An empty label keeps the one the value's types gave.
            if (const GroupedValue g = grouped(p->group); g.label && !trim(unescape(value)).empty())
                *g.label = trim(unescape(value));
        } else if (p->name == "X-ABADR") {
            if (const GroupedValue g = grouped(p->group); g.countryCode)
                *g.countryCode = trim(unescape(value));
        } else if (isInstantMessage(p->name)) {
            const std::string user = trim(unescape(value));
            if (!user.empty()) {
                // The service is the property name without its "X-", in upper case: X-JABBER gives
                // JABBER.
                card->instantMessages.push_back({labelOf(p->types), p->name.substr(2), user});
                remember(*p, 4, card->instantMessages.size() - 1);
            }
        } else if (p->name == "PHOTO") {
            card->imageData = decodePhoto(*p);
            if (card->imageData.empty() && !value.empty()) problem(number, "photo not decoded");
        }
    }
    if (card) {
        problem(lastLine, "card without END kept");
        result.people.push_back(std::move(*card));
    }
    return result;
}

namespace {

// Undoes what unescape does. A bare line break would end the property in the middle of its value,
// and a bare ";" would start a new part in N or ADR, so "a;b" is written "a\;b".
std::string escapeValue(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == ',' || c == ';') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c; // a lone CR inside a value reads back as it is
        }
    }
    return out;
}

// The TYPE a label was read from; labels of no known type are kept as they are.
std::string typeOf(const std::string& label) {
    // The counterpart of the single-type rows in labelOf; a label has to match exactly, including
    // case.
    static const std::pair<const char*, const char*> kTypes[] = {
        {"mobile", "CELL"}, {"iPhone", "IPHONE"}, {"main", "MAIN"}, {"fax", "FAX"},
        {"pager", "PAGER"}, {"home", "HOME"},     {"work", "WORK"}, {"other", "OTHER"},
    };
    for (const auto& [known, type] : kTypes)
        if (label == known) return type;
    // The label is written into the parameter part of the line, where ":" or ";" would end the
    // parameter. So just letters, digits and "-" are kept: "Summer house" becomes "Summerhouse",
    // and a label with nothing left becomes OTHER.
    std::string safe;
    for (char c : label)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') safe += c;
    return safe.empty() ? "OTHER" : safe;
}

// Lines longer than 75 bytes are folded (a CRLF and a space), never inside a UTF-8 character.
void appendFolded(std::string& out, const std::string& line) {
    // A line of 200 ASCII bytes is written as 75, 74 and 51 bytes; with its leading space the
    // second line is 75 bytes long again.
    size_t start = 0, width = 75;
    while (line.size() - start > width) {
        size_t cut = start + width;
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the
        // character's first byte. If a two-byte character fills bytes 74 and 75, the cut goes from
        // 75 to 74. Stopping at start + 1 makes each round move on even when the bytes are not
        // valid UTF-8.
        while (cut > start + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        // unfold takes off exactly this one space, so the pieces join again without a gap.
        out += line.substr(start, cut - start) + "\r\n ";
        start = cut;
        width = 74; // the space takes one
    }
    out += line.substr(start) + "\r\n";
}

} // namespace

// Each text value is escaped before its line is folded. The other way round, the line breaks of
// the fold would be escaped along with the text.
std::string formatVCard(const ABPerson& person) {
    std::string out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    std::string fn = person.compositeName;
    // vCard 3.0 requires FN, so a person without a composite name gets one from first and last
    // name, with a space between them if both are there: "Ada" alone stays "Ada".
    if (fn.empty())
        fn = person.firstName + (person.firstName.empty() || person.lastName.empty() ? "" : " ") +
             person.lastName;
    appendFolded(out, "FN:" + escapeValue(fn));
    // Each part is escaped before the separators are added, so a ";" inside a name does not shift
    // the parts after it.
    appendFolded(out, "N:" + escapeValue(person.lastName) + ";" + escapeValue(person.firstName) + ";;;");
    for (const auto& phone : person.phones) {
        // A reader takes a leading "tel:" off and trims the text before it: a number that itself begins
        // with "tel:" or a space keeps them behind one more "tel:".
        const bool guard =
            phone.value.rfind("tel:", 0) == 0 ||
            (!phone.value.empty() && std::string(" \t\r").find(phone.value[0]) != std::string::npos);
        // "tel:5" is written as "tel:tel:5"; parseVCards takes one "tel:" off and has the number
        // as it was.
        appendFolded(out, "TEL;TYPE=" + typeOf(phone.label) + ":" + (guard ? "tel:" : "") +
                              escapeValue(phone.value));
    }
    for (const auto& email : person.emails)
        appendFolded(out, "EMAIL;TYPE=" + typeOf(email.label) + ":" + escapeValue(email.value));
    // The whole text goes into the third part, the street. Its commas are escaped, so "1 Elm St,
    // Town" reads back as the same text.
    for (const auto& address : person.addresses)
        appendFolded(out, "ADR;TYPE=" + typeOf(address.label) + ":;;" + escapeValue(address.value) + ";;;;");
    if (!person.imageData.empty()) {
        const QByteArray photo(reinterpret_cast<const char*>(person.imageData.data()),
                               int(person.imageData.size()));
        // Base64 uses none of the characters that escapeValue changes, so the data is written as
        // it is. ENCODING=b is one of the forms decodePhoto accepts.
        appendFolded(out, "PHOTO;ENCODING=b:" + photo.toBase64().toStdString());
    }
    return out + "END:VCARD\r\n";
}

} // namespace zavrel::addressbook
