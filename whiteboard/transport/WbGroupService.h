// The whiteboard group service (a new group and a relay to hold it, over HTTP) and the invitation
// text that names a relay and a group to another user.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "whiteboard/transport/WbRequest.h"

namespace zavrel::whiteboard {

struct WbGroupResult {
    enum class Outcome {
        Ok,
        TooShort, // a reply of 10 bytes or fewer: "Can't create group! Please check corect server."
        NoHost,   // no reply, no JSON or no "Host": "Can't connect to server"
    };
    Outcome outcome = Outcome::NoHost;
    bool hasGroup = false, hasGroupPassword = false;
    std::string group, groupPassword, host, exHost;
    int port = 0;
    std::string reason; // for the log
};

// "cross=%@&username=%@&password=%@", each value form-URL-encoded from UTF-8.
std::string wbGroupRequestBody(const std::string& token, const std::string& username,
                               const std::string& password);

// Reads the group service's reply: 11 characters skipped, then a JSON object with "group",
// "groupPassword", "Host", "Port", "ExHost". gotReply false: no reply came.
WbGroupResult wbParseGroupReply(bool gotReply, const std::string& body);

// POSTs the request to http://<swsServer>/Simple_Whiteboard/service/requestConferenceGroup.php and
// reads the reply. Blocks: call it off the main thread.
// `cancel`, when given, ends the request at once (a failed request).
WbGroupResult wbRequestGroup(const std::string& swsServer, const std::string& token,
                             const std::string& username, const std::string& password,
                             const std::shared_ptr<WbRequestCancel>& cancel = {});

// One participant of the group: "name", "level" and "status" (status 3: offline).
using WbParticipant = std::map<std::string, std::string>;

// The group status list on the relay's web service: <webBase>/Simple_Whiteboard/service/groupstatus.php
// with the group id in "g".
std::string wbGroupStatusLink(const std::string& webBase, const std::string& group);
// Reads the group status list: every line after the first holds name, level and status separated by
// ">"; a line with fewer than three fields is skipped.
std::vector<WbParticipant> wbParseGroupStatus(const std::string& body);

// <?xml version="1.0" encoding="utf-8" ?>\r\n <conference value="host,port,group,password,exhost"/>,
// the values XML-escaped; a missing external host is written empty.
std::string wbInvitationText(const std::string& host, int port, const std::string& group,
                             const std::string& groupPassword, const std::string& exHost);

} // namespace zavrel::whiteboard
