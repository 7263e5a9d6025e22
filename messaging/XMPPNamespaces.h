// The XML namespaces of the stanzas the service reads and writes.
#pragma once

namespace zavrel::messaging::ns {

inline constexpr const char* kServerReceipt = "jabber:x:sevent";
// Used both for asking for receipts and for the receipts themselves; an "id" child marks the
// latter.
inline constexpr const char* kEvent = "jabber:x:event";
inline constexpr const char* kSchedule = "jabber:x:schedule_event";
inline constexpr const char* kCommand = "jabber:x:zavrel:command";
// Distinct from kDelay: isOfflineMessage looks for this one, getMessageTime for the other, and the
// two are not interchangeable.
inline constexpr const char* kOfflineDelay = "jabber:x:delay";
inline constexpr const char* kDelay = "urn:xmpp:delay";
inline constexpr const char* kConference = "jabber:x:conference";
inline constexpr const char* kChatStates = "http://jabber.org/protocol/chatstates";
inline constexpr const char* kMuc = "http://jabber.org/protocol/muc";
// Holds invitations and, as an "add_contact" child, friend requests too, so the namespace alone
// does not settle the kind.
inline constexpr const char* kMucUser = "http://jabber.org/protocol/muc#user";
inline constexpr const char* kMucAdmin = "http://jabber.org/protocol/muc#admin";
inline constexpr const char* kMucOwner = "http://jabber.org/protocol/muc#owner";
inline constexpr const char* kPrivate = "jabber:iq:private";
inline constexpr const char* kRoomBackup = "zavrel/rooms";
inline constexpr const char* kRoomLeave = "kt:group";

} // namespace zavrel::messaging::ns
