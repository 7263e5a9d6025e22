/*
 * Chooses the text for a failed call by trying rows from the specific to the general. Outgoing
 * calls go through the table of single codes and then the range 300 to 699. Whatever is still
 * undecided, incoming calls included, reaches the transport check, which needs both a code and a
 * phrase. No match gives an empty result, which means there is nothing to show.
 */
#include "screens/call/CallFailureMessage.h"

#include <algorithm>
#include <cctype>

namespace zavrel::call {

namespace {

// The phrase, case ignored, is `text` alone or enclosed in double-quote characters.
bool phraseIs(std::string_view phrase, std::string_view text) {
    // The size test keeps a lone quote character from matching as both ends, where size() - 2
    // would wrap around. One pair of quotes is removed, not more.
    if (phrase.size() >= 2 && phrase.front() == '"' && phrase.back() == '"')
        phrase = phrase.substr(1, phrase.size() - 2);
    // Sizes are compared first because std::equal reads as many characters of text as phrase has.
    return phrase.size() == text.size() &&
           std::equal(phrase.begin(), phrase.end(), text.begin(), [](char a, char b) {
               // std::tolower is undefined for negative values, which a plain char can hold for
               // non-ASCII bytes.
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

std::optional<CallFailureMessage> callFailureMessage(CallPage page, bool outgoing, int code,
                                                     std::string_view phrase, bool hasMeetingId,
                                                     const Localizer& localize) {
    auto msg = [&](const char* key, double seconds) { return CallFailureMessage{localize(key), seconds}; };
    if (outgoing) {
        switch (code) {
        case 402:
            return msg("You have no access!", 2);
        case 404:
            return msg("The peer is offline!", 2);
        case 408:
            // The video page has no row of its own for 408: it falls to "Call Failed!".
            if (page == CallPage::Audio) return msg("The peer does not answer call!", 2);
            break;
        case 406:
        case 486:
            return CallFailureMessage{localize("The peer is busy now!") + " [" + std::to_string(code) + "]",
                                      2};
        case 500:
            return msg("The number of the peer is invalid or your codec does not support! [500]", 2);
        case 603:
            return msg("The peer does not answer call!", 2);
        case 488:
            return hasMeetingId ? msg("The meeting does not exist or has been finished!", 3)
                                : msg("The peer can not accept call, please check the codec setting!", 3);
        default:
            break;
        }
        // Code 480 has no row above, so it ends here as "Call Failed![480]" in the user's
        // language.
        if (code >= 300 && code < 700) {
            // "Call Failed![%d]": the key is localised, the code appended.
            std::string text = localize("Call Failed![%d]");
            const size_t at = text.find("%d");
            // The code is put in by replacement, not by printf, so a translation without the
            // placeholder is simply shown unchanged.
            if (at != std::string::npos) text.replace(at, 2, std::to_string(code));
            return CallFailureMessage{text, 2};
        }
    }
    // These codes lie outside the range above, so outgoing calls get here with them too. Any other
    // phrase gives no message.
    if (code == 902 || code == 903 || code == 702) {
        if (phraseIs(phrase, "Transport Error")) return msg("Now the network is poor, please try later!", 3);
        if (phraseIs(phrase, "The peer transport error"))
            return msg("Now the network of the peer is poor, please try later!", 3);
    }
    return std::nullopt;
}

} // namespace zavrel::call
