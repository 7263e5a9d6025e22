// Reading vCard 3.0 and 4.0 text into address-book people. Lenient: a malformed line is reported
// and skipped, the rest of the card is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zavrel::addressbook {

// One value of a multi-value property with its label ("mobile", "home", "work", "other", ...).
struct ABLabeledValue {
    std::string label;
    std::string value;
};

// An instant-message account (X-<SERVICE>).
struct ABInstantMessage {
    std::string label;
    std::string service; // upper case, as the property names it
    std::string username;
};

// A postal address (ADR) by its parts, with the country code of its X-ABADR line.
struct ABPostalAddress {
    std::string label;
    std::string street, city, state, zip, country, countryCode;
};

// A calendar date (BDAY), without time or zone.
struct ABDate {
    int year = 0, month = 0, day = 0;
    bool operator==(const ABDate&) const = default;
};

struct ABPerson {
    std::string compositeName;                       // FN
    std::string firstName;                           // N, given
    std::string lastName;                            // N, family
    std::string middleName, prefix, suffix;          // N, the other three parts
    std::string nickname;                            // NICKNAME
    std::string phoneticFirstName, phoneticLastName; // X-PHONETIC-FIRST-NAME, X-PHONETIC-LAST-NAME
    std::string organization, department;            // ORG
    std::string jobTitle;                            // TITLE
    // Labels are "mobile", "iPhone", "home", "work", "main", "homefax", "workfax", "fax", "pager" or
    // "other" by the property's types; a value in an "item<n>" group takes the text of its X-ABLabel.
    std::vector<ABLabeledValue> phones;
    std::vector<ABLabeledValue> emails;
    std::vector<ABLabeledValue> addresses;        // ADR, components joined by ", "
    std::vector<ABPostalAddress> postalAddresses; // the same addresses by their parts
    std::vector<ABLabeledValue> urls;             // URL
    std::vector<ABInstantMessage> instantMessages;
    std::optional<ABDate> birthday; // BDAY
    std::vector<uint8_t> imageData; // PHOTO, decoded; empty when none
    std::string sourceFile;         // the file the card came from
};

struct VCardParseResult {
    std::vector<ABPerson> people;
    // One text per skipped line or card: "<line number>: <reason>".
    std::vector<std::string> problems;
};

VCardParseResult parseVCards(const std::string& text);

// The person as one vCard 3.0 card (CRLF lines), read back by parseVCards as the same person: names,
// labelled phones, e-mails and addresses, and the photo. The source file is not part of it.
std::string formatVCard(const ABPerson& person);

} // namespace zavrel::addressbook
