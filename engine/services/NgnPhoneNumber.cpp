/*
 * Holds one contact entry and derives its dialable form on demand. normalizePhoneNumber() reduces
 * the text to digits and "+", then prefixes national numbers with the calling code that
 * countryCode() and callingCode() find. The carrier country is shared by all entries under a
 * mutex, so changing it alters the result of later reads without touching the stored number.
 */
#include "engine/services/NgnPhoneNumber.h"

#include <QLocale>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "engine/services/NgnStringUtils.h"
#include "kit/base/tsk_debug.h"

namespace zavrel::engine {

namespace {

std::mutex g_carrierMutex; // guards g_carrierCountry
// Unset means the locale decides. A value that is set but empty counts as set, and then no calling
// code is added.
std::optional<std::string> g_carrierCountry;

std::string countryCode() {
    {
        std::lock_guard lock(g_carrierMutex);
        if (g_carrierCountry) {
            tsk_system_log("Carrier Country Code: %s", g_carrierCountry->c_str());
            return *g_carrierCountry;
        }
    }
    // The locale name has the form language_COUNTRY: "de_DE" gives "DE", and a name without "_",
    // such as "C", gives an empty country.
    const std::string locale = QLocale::system().name().section('_', 1, 1).toStdString();
    tsk_system_log("NSLocale Country Code: %s", locale.c_str());
    return locale;
}

// The calling code of an ISO country, or "" when the table has none.
std::string callingCode(std::string iso) {
    // Upper case for the lookup, and also for the comparison below, which recognises a missing
    // entry by its equality with the key.
    std::transform(iso.begin(), iso.end(), iso.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    if (iso.empty()) return {};
    const std::string code = NgnStringUtils::getTelephoneArea(iso);
    // A missing entry comes back as the key itself.
    if (code == iso || code.find_first_not_of("0123456789") != std::string::npos) return {};
    return code;
}

} // namespace

NgnPhoneNumber::NgnPhoneNumber(std::string number, std::string description, int type)
    : mNumber(std::move(number)), mDescription(std::move(description)), mType(type) {}

std::shared_ptr<NgnPhoneNumber> NgnPhoneNumber::zavrel(std::string id, std::string description) {
    return std::make_shared<NgnPhoneNumber>(std::move(id), std::move(description), NgnPhoneNumberType_Zavrel);
}

zavrel::foundation::Dictionary NgnPhoneNumber::encodeWithCoder() const {
    return {{"number", mNumber}, {"real_number", normalizePhoneNumber()}, {"description", mDescription},
            {"type", mType},     {"emailAddress", emailAddress()},        {"zavrel", isZavrel()}};
}

// Tolerates missing keys: texts become empty and the type 0, which is treated like a number when
// normalising.
std::shared_ptr<NgnPhoneNumber> NgnPhoneNumber::initWithCoder(const zavrel::foundation::Dictionary& archive) {
    auto text = [&](const char* key) {
        auto it = archive.find(key);
        return it == archive.end() ? std::string() : it->second.toString();
    };
    auto type = archive.find("type");
    return std::make_shared<NgnPhoneNumber>(text("number"), text("description"),
                                            type == archive.end() ? 0 : int(type->second.toInt()));
}

void NgnPhoneNumber::setCarrierCountryCode(std::optional<std::string> isoCountryCode) {
    std::lock_guard lock(g_carrierMutex);
    g_carrierCountry = std::move(isoCountryCode);
}

std::string NgnPhoneNumber::normalizePhoneNumber() const {
    if (mType == NgnPhoneNumberType_Email || mType == NgnPhoneNumberType_Zavrel) return mNumber;
    std::string digits;
    for (char c : mNumber)
        if (c == '+' || (c >= '0' && c <= '9')) digits += c;
    // Must come before the zeros are stripped, or "0049151" would lose its international mark and
    // be taken for a national number; here it becomes "+49151".
    if (digits.size() >= 2 && digits.compare(0, 2, "00") == 0) digits.replace(0, 2, "+");
    // Strips the national trunk zeros; a number of a single "0" becomes empty and stays so.
    digits.erase(0, digits.find_first_not_of('0') == std::string::npos ? digits.size()
                                                                       : digits.find_first_not_of('0'));
    std::string result = digits;
    // With a calling code of 49, "0151 234" is "151234" at this point and becomes "+49151234". A
    // number starting with "+" already has its code; without a known code the bare digits are
    // returned.
    if (!digits.empty() && digits[0] != '+') {
        const std::string code = callingCode(countryCode());
        if (!code.empty()) result = "+" + code + digits;
    }
    tsk_system_log("Telephone: %s, Real Number: %s", mNumber.c_str(), result.c_str());
    return result;
}

} // namespace zavrel::engine
