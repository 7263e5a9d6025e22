// Reading vCard 3.0 and 4.0 text into address-book people. Lenient: a malformed line is reported
// and skipped, the rest of the card is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zavrel::addressbook {

// One value of a multi-value property with its label ("mobile", "home", "work", "other", ...).
struct ABLabeledValue {
    std::string label;
    std::string value;
};

struct ABPerson {
    std::string compositeName; // FN
    std::string firstName;     // N, given
    std::string lastName;      // N, family
    std::vector<ABLabeledValue> phones;
    std::vector<ABLabeledValue> emails;
    std::vector<ABLabeledValue> addresses; // ADR, components joined by ", "
    std::vector<uint8_t> imageData;        // PHOTO, decoded; empty when none
    std::string sourceFile;                // the file the card came from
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
