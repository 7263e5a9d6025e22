// A person of the address book as vCard 3.0 text, the card a chat sends: LF line ends, the address
// book's labels (numbered "item<n>" groups with X-ABLabel lines for labels of no vCard type), no line
// feed after "END:VCARD". Values are escaped (backslash, comma, semicolon, line breaks), so any text
// reads back as it was written.
#pragma once

#include <string>
#include <vector>

#include "platform/addressbook/VCard.h"

namespace zavrel::screens::chat {

class VCard {
public:
    // The card. The composite name is the person's, or first and last name in the configured order.
    static std::string generateVCardStringWithRec(const addressbook::ABPerson& person,
                                                  bool firstNameFirst = true);

    // The lines of all values of one kind ("email", "phone", "url"), value i with label i; "" for no
    // values or another kind. Addresses and accounts have their own forms below.
    static std::string toVcardField(const std::string& kind, const std::vector<std::string>& items,
                                    const std::vector<std::string>& labels);
    static std::string emailToVcardField(const std::string& email, const std::string& label);
    static std::string phoneToVcardField(const std::string& phone, const std::string& label);
    static std::string addressToVcardField(const addressbook::ABPostalAddress& address,
                                           const std::string& label);
    static std::string urlToVcardField(const std::string& url, const std::string& label);
    static std::string imToVcardField(const addressbook::ABInstantMessage& im, const std::string& label);

    // The number of the last numbered group of the card being built (0 at each card's start).
    static int itemCounter() { return itemCounter_; }
    static void setItemCounter(int n) { itemCounter_ = n; }

    // A value as a card carries it.
    static std::string escape(const std::string& value);

private:
    static int itemCounter_; // cards are built on the main thread, one at a time
};

} // namespace zavrel::screens::chat
