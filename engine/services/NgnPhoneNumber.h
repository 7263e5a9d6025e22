// One entry of a contact: a phone number, an e-mail address or a service id, with its label.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace zavrel::engine {

enum NgnPhoneNumberType : int {
    NgnPhoneNumberType_Number = 1,
    NgnPhoneNumberType_Email = 2,
    NgnPhoneNumberType_Zavrel = 3, // a service id
};

class NgnPhoneNumber {
public:
    NgnPhoneNumber(std::string number, std::string description, int type = NgnPhoneNumberType_Number);
    // initWithZavrel:andDescription:
    static std::shared_ptr<NgnPhoneNumber> zavrel(std::string id, std::string description);

    const std::string& number() const { return mNumber; }
    const std::string& description() const { return mDescription; }
    int type() const { return mType; }
    bool emailAddress() const { return mType == NgnPhoneNumberType_Email; }
    bool isZavrel() const { return mType == NgnPhoneNumberType_Zavrel; }
    // The normalised number, computed on every read.
    std::string real_number() const { return normalizePhoneNumber(); }

    // Digits and "+" only, "00" as "+", no leading zeros, and the country's calling code in front of
    // a national number. E-mail addresses and service ids stay as they are.
    std::string normalizePhoneNumber() const;

    // Keyed archive ("number", "real_number", "description", "type", "emailAddress", "zavrel"); the
    // stored real number is ignored when read back (it follows the current carrier).
    zavrel::foundation::Dictionary encodeWithCoder() const;
    static std::shared_ptr<NgnPhoneNumber> initWithCoder(const zavrel::foundation::Dictionary& archive);

    // The SIM carrier's ISO country code; when unset, the locale's country is used.
    static void setCarrierCountryCode(std::optional<std::string> isoCountryCode);

    std::shared_ptr<void> opaque;

private:
    std::string mNumber;
    std::string mDescription;
    int mType;
};

} // namespace zavrel::engine
