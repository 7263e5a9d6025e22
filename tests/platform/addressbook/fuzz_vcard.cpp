// Reads arbitrary bytes as vCard text. Every card read must carry only non-empty numbers and e-mail
// addresses, and every skipped piece must come with a reason. Each person read, written again, reads
// back as one person with the same numbers.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/addressbook/VCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto result = zavrel::addressbook::parseVCards(text);
    for (const auto& person : result.people) {
        for (const auto& phone : person.phones)
            if (phone.value.empty() || phone.label.empty()) std::abort();
        for (const auto& email : person.emails)
            if (email.value.empty()) std::abort();
        const auto again = zavrel::addressbook::parseVCards(zavrel::addressbook::formatVCard(person));
        if (again.people.size() != 1 || again.people[0].phones.size() != person.phones.size()) std::abort();
        for (size_t i = 0; i < person.phones.size(); ++i)
            if (again.people[0].phones[i].value != person.phones[i].value) std::abort();
    }
    for (const auto& problem : result.problems)
        if (problem.find(": ") == std::string::npos) std::abort();
    return 0;
}
