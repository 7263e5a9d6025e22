// What the meeting controls of the video page decide without a view: the text shown for an
// invitation's result code, the number a typed phone number is sent as, the participant list read
// from the meeting's information, and the documents offered in the file panel.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace zavrel::call {

inline constexpr const char* kInviteSucceeded =
    "Invite successfully, please wait for him/her to join the conference!";

// The alert text for the result code of an invitation; nothing for 0 (invited). The request that
// invites several service users at once does not tell 6090 and 7010 apart from other failures.
std::optional<std::string> inviteFailureText(int code, bool severalAtOnce);

// The number a typed or confirmed phone number is sent as: white space and line ends trimmed from
// both ends, then one leading "+" dropped. Nothing when no digit is left to send.
std::optional<std::string> phoneNumberToInvite(std::string_view typed);

// The participants of a meeting's information reply (the array "participants" of the object
// "meeting"), without the user's own id: "id,name" entries joined by ";"; the empty text for none.
// Nothing when the reply is not a success (code other than 0).
std::optional<std::string> meetingParticipants(int resultCode, const foundation::Dictionary& reply,
                                               const std::string& ownId);

// The names of the documents folder the file panel offers, in listing order: the extensions doc,
// docx, png, jpg, mp4, pdf, ppt, pptx, xls and xlsx, compared in lower case.
std::vector<std::string> shareableDocuments(const std::vector<std::string>& names);

// The button of a phone number in the sheet of a person's numbers: its label, a blank and the number.
std::string phoneChoiceTitle(const std::string& label, const std::string& number);

} // namespace zavrel::call
