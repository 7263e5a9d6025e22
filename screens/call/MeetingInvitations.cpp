/*
 * Pure decisions behind meeting invitations and file sharing, kept free of views and web requests.
 * Each function works on its arguments alone and keeps no state, so they may be called in any
 * order. Where there is nothing to show, send or list, the answer is an empty optional, text or
 * list instead of an exception.
 */
#include "screens/call/MeetingInvitations.h"

#include <algorithm>
#include <cctype>

#include "kit/base/tsk_debug.h"

namespace zavrel::call {

std::optional<std::string> inviteFailureText(int code, bool severalAtOnce) {
    switch (code) {
    case 0:
        return std::nullopt;
    case 6060:
        return "You can not invite the participant because you are not the chairman of this conference!";
    case 6080:
        return "You can not invite the participant because this conference have been closed!";
    case 6090:
        // The request for several users gives no text of its own for this code: it leaves the
        // switch and ends at the general text below.
        if (severalAtOnce) break;
        return "You can not invite the participant because we cannot push to server now, please try  later!";
    case 7010:
        if (severalAtOnce) break;
        return "You can not invite the normal phone now because you have no VOIP access!";
    default:
        break;
    }
    return "Error happened when you invite the participant to this conference, please try later!";
}

std::optional<std::string> phoneNumberToInvite(std::string_view typed) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!typed.empty() && blank(typed.front()))
        typed.remove_prefix(1);
    while (!typed.empty() && blank(typed.back()))
        typed.remove_suffix(1);
    // Only one plus goes, and only after the trimming, so that a blank before it does not hide it:
    // " +420123 " becomes "420123".
    if (!typed.empty() && typed.front() == '+') typed.remove_prefix(1);
    // A prompt left empty (or only "+") has nothing to invite.
    if (typed.empty()) return std::nullopt;
    return std::string(typed);
}

std::optional<std::string> meetingParticipants(int resultCode, const foundation::Dictionary& reply,
                                               const std::string& ownId) {
    if (resultCode != 0) return std::nullopt;
    std::string result;
    auto meeting = reply.find("meeting");
    if (meeting == reply.end()) return result;
    const auto* participants = meeting->second.get("participants").array();
    if (!participants) return result;
    // Tells whether an entry has been written, not the position in the array: with own id 7, the
    // participants 7, 5 (Ann) and 9 (Bob) give "5,Ann;9,Bob" without a leading ";".
    bool first = true;
    for (const auto& p : *participants) {
        const std::string id = p.get("id").toString();
        if (id == ownId) continue;
        // An id holding the list's separators would read back as other entries: not an id.
        if (id.find_first_of(",;") != std::string::npos) {
            TSK_DEBUG_WARN("A meeting participant's id holds a separator; left out");
            continue;
        }
        if (!first) result += ";";
        result += id + "," + p.get("name").toString();
        first = false;
    }
    return result;
}

std::vector<std::string> shareableDocuments(const std::vector<std::string>& names) {
    static const char* const kExtensions[] = {"doc", "docx", "png",  "jpg", "mp4",
                                              "pdf", "ppt",  "pptx", "xls", "xlsx"};
    std::vector<std::string> out;
    for (const auto& name : names) {
        // The last dot counts: "plan.v2.PDF" is compared as "pdf" and kept under its own spelling,
        // while a name without a dot is passed over.
        const auto dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        std::string ext = name.substr(dot + 1);
        // The characters go through unsigned char because std::tolower is undefined for negative
        // values, which bytes of non-ASCII names can have.
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (std::find_if(std::begin(kExtensions), std::end(kExtensions),
                         [&](const char* e) { return ext == e; }) != std::end(kExtensions))
            out.push_back(name);
    }
    return out;
}

std::string phoneChoiceTitle(const std::string& label, const std::string& number) {
    return label + " " + number;
}

} // namespace zavrel::call
