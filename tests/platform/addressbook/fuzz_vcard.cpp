// Reads arbitrary bytes as vCard text. Every card read must carry only non-empty numbers and e-mail
// addresses, and every skipped piece must come with a reason. Each person read, written again, reads
// back as one person with the same numbers; the card a chat sends for that person reads back with
// every field it carries.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/addressbook/VCard.h"
#include "screens/chat/VCardBuilder.h"

namespace {

using zavrel::addressbook::ABPerson;

// abort() works in builds where assert() is compiled out, and the fuzzer reports it as a crash and
// keeps the input that caused it.
void expect(bool holds) {
    if (!holds) std::abort();
}

// Entries are compared by position, so a changed order counts as a difference just as a lost or
// added entry does.
template <class List, class Same> void expectEach(const List& a, const List& b, Same same) {
    expect(a.size() == b.size());
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        expect(same(a[i], b[i]));
}

// This takes the card through the chat's writer and the address book's reader and compares field
// by field. Some comparisons are looser than equality, where the written card may hold more than
// the person did.
void expectSentCardReadsBack(const ABPerson& in) {
    const auto read =
        zavrel::addressbook::parseVCards(zavrel::screens::chat::VCard::generateVCardStringWithRec(in));
    expect(read.people.size() == 1);
    if (read.people.empty()) return;
    const ABPerson& out = read.people[0];
    expect(out.firstName == in.firstName && out.lastName == in.lastName && out.middleName == in.middleName);
    expect(out.prefix == in.prefix && out.suffix == in.suffix);
    // A person without a composite name may come back with one, so the names are compared only
    // when there was one to keep.
    expect(in.compositeName.empty() || out.compositeName == in.compositeName);
    expect(out.nickname == in.nickname && out.jobTitle == in.jobTitle);
    expect(out.phoneticFirstName == in.phoneticFirstName && out.phoneticLastName == in.phoneticLastName);
    // The two are compared once either is set; with both empty, nothing is asked of what comes
    // back.
    if (!in.organization.empty() || !in.department.empty())
        expect(out.organization == in.organization && out.department == in.department);
    const auto sameValue = [](const auto& a, const auto& b) {
        return a.value == b.value && a.label == b.label;
    };
    expectEach(out.phones, in.phones, sameValue);
    expectEach(out.emails, in.emails, sameValue);
    expectEach(out.urls, in.urls, sameValue);
    // The parts of an address are compared one by one, but its label is not.
    expectEach(out.postalAddresses, in.postalAddresses, [](const auto& a, const auto& b) {
        return a.street == b.street && a.city == b.city && a.state == b.state && a.zip == b.zip &&
               a.country == b.country && a.countryCode == b.countryCode;
    });
    // Only the user name has to survive; other details of an instant-message entry are not
    // compared.
    expectEach(out.instantMessages, in.instantMessages,
               [](const auto& a, const auto& b) { return a.username == b.username; });
    expect(out.birthday == in.birthday);
    expect(out.imageData == in.imageData);
}

} // namespace

// The size is passed on because the input is not zero-terminated and may hold zero bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto result = zavrel::addressbook::parseVCards(text);
    for (const auto& person : result.people) {
        for (const auto& phone : person.phones)
            if (phone.value.empty() || phone.label.empty()) std::abort();
        for (const auto& email : person.emails)
            if (email.value.empty()) std::abort();
        // Day and month are checked separately, so 31 February passes while month 13 or day 0 does
        // not.
        if (person.birthday && (person.birthday->month < 1 || person.birthday->month > 12 ||
                                person.birthday->day < 1 || person.birthday->day > 31))
            std::abort();
        // This first round trip uses the address book's own writer and compares the numbers in
        // order, without their labels.
        const auto again = zavrel::addressbook::parseVCards(zavrel::addressbook::formatVCard(person));
        if (again.people.size() != 1 || again.people[0].phones.size() != person.phones.size()) std::abort();
        for (size_t i = 0; i < person.phones.size(); ++i)
            if (again.people[0].phones[i].value != person.phones[i].value) std::abort();
        expectSentCardReadsBack(person);
    }
    // A reason is recognised by the ": " in the problem's text, so a bare message without it
    // fails.
    for (const auto& problem : result.problems)
        if (problem.find(": ") == std::string::npos) std::abort();
    return 0;
}
