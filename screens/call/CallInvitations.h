// What a call page writes for its peer: the whiteboard and document invitations (a SIP MESSAGE body
// naming the group on the whiteboard server), the form of the offline-peer notice request (x=200), and
// how the reply to that request is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavrel::call {

// A whiteboard or document group as the web API hands it out: host, port, group, password and,
// when there is a fifth entry, the external host.
struct WhiteboardGroup {
    std::string host;
    int port = 0;
    std::string group;
    std::string password;
    std::string externalHost; // empty with a four-entry record
};

// Nothing when the record has fewer than four entries or its port is not a port number (1..65535);
// `why` then says what was wrong.
std::optional<WhiteboardGroup> whiteboardGroupFromRecord(const std::vector<std::string>& record,
                                                         std::string* why = nullptr);

// <?xml version="1.0" encoding="utf-8" ?>\r\n <conference value="host,port,group,pass,exhost" id="key" />
std::string whiteboardInvitationBody(const WhiteboardGroup& group, std::string_view meetingKey);
// The same with the element conference_mo_open and "host,port,group,pass".
std::string documentInvitationBody(const WhiteboardGroup& group, std::string_view meetingKey);

// UTF-8 bytes as a form value: unreserved characters kept, every other byte as %XX.
std::string formValue(std::string_view text);
// "x=200&caller_id=<own id>&callee_id=<peer id>", values as form values.
std::string offlineNoticeRequestBody(std::string_view callerId, std::string_view calleeId);

enum class OfflineNoticeResult {
    Unreadable, // not a JSON object, or no code: "Fail to connect server!"
    Refused,    // code 0: the service could not notify the peer
    Sent,       // any other code
};
struct OfflineNoticeReply {
    OfflineNoticeResult result = OfflineNoticeResult::Unreadable;
    long long err = 0;  // "err" of a refusal, 0 when absent
    std::string reason; // why a reply was unreadable
};
OfflineNoticeReply parseOfflineNoticeReply(std::string_view body);
// The alert text for a result.
const char* offlineNoticeAlertText(OfflineNoticeResult result);

} // namespace zavrel::call
