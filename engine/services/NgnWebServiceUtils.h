// The client of the operator's numbered web API: every request is a form POST whose field x carries
// the request code, sent to "<web base>/service/syncx.php" and answered by a JSON object with "code"
// (1: success), "err" and "info". All calls block the calling thread; run them off the main thread.
// Every form value is percent-encoded, and an HTTP error status is a failure like a transport error.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/services/NgnURLConnection.h"
#include "platform/foundation/Value.h"

namespace zavrel::engine {

// A parsed reply, or none when there was no reply, an HTTP error status, or no JSON object.
using NgnWebReply = std::optional<foundation::Dictionary>;
// A form in order; a none or empty value drops its key (the "&" stays).
using NgnWebForm = std::vector<std::pair<std::string, std::optional<std::string>>>;

class NgnWebServiceUtils {
public:
    NgnWebServiceUtils() = delete;

    // 3 without a reply; 0 when "code" is the number 1; else the number "err", or 1 when it is missing,
    // not a number or 0.
    static int checkResult(const NgnWebReply& reply);
    // "info" when it is a text, else "".
    static std::string getResultInfo(const NgnWebReply& reply);

    // Transport. The label names the request in the log.
    static NgnWebReply postString(const std::string& form, const std::string& url, NgnURLResponse* response,
                                  NgnURLError* error, const std::string& label);
    static NgnWebReply postString(const std::string& form, const std::string& url, const std::string& label,
                                  const std::shared_ptr<NgnRequestCancel>& cancel = nullptr);
    static NgnWebReply postString(const std::string& form, const std::string& label);
    static NgnWebReply postDict(const NgnWebForm& form, const std::string& url, const std::string& label);
    static NgnWebReply postDict(const NgnWebForm& form, const std::string& label);
    // Started connections reporting to the delegate on their own thread.
    static std::shared_ptr<NgnURLConnection> asynPostString(const std::string& form, const std::string& url,
                                                            NgnURLConnectionDelegate* delegate);
    static std::shared_ptr<NgnURLConnection> asynPostString(const std::string& form,
                                                            NgnURLConnectionDelegate* delegate);
    static std::shared_ptr<NgnURLConnection> asynPostDict(const NgnWebForm& form, const std::string& url,
                                                          NgnURLConnectionDelegate* delegate);
    static std::shared_ptr<NgnURLConnection> asynPostDict(const NgnWebForm& form,
                                                          NgnURLConnectionDelegate* delegate);
    // The form text of a dictionary form.
    static std::string formText(const NgnWebForm& form);

    // Requests, by code.
    static NgnWebReply getUserList(const std::string& search, const std::string& from,
                                   const std::string& to);    // 120
    static NgnWebReply changeMyName(const std::string& name); // 130
    static NgnWebReply changeMyPassword(const std::string& oldPassword,
                                        const std::string& newPassword); // 130
    static NgnWebReply changeMyEmail(const std::string& email);          // 130
    static NgnWebReply getMyInfo();                                      // 140
    static NgnWebReply changeMyAvataFile(const std::string& path); // 145, the file streamed as "user_photo"
    static std::shared_ptr<NgnURLConnection> changeMyAvataFileAsyn(const std::string& path,
                                                                   NgnURLConnectionDelegate* delegate);
    static NgnWebReply deleteMyAvata(); // 145
    static NgnWebReply createMeeting(const std::string& topic, const std::string& description,
                                     const std::string& chairman, const std::string& password, int duration,
                                     int timezone, bool startNow, const std::string& startTime, bool sendSMS,
                                     const std::string& participants); // 190
    static NgnWebReply cancelMeeting(const std::string& meetingId);    // 190
    static NgnWebReply getMeetings();                                  // 740
    static NgnWebReply getMCUID(const std::string& meetingId,
                                const std::shared_ptr<NgnRequestCancel>& cancel = nullptr); // 750
    static NgnWebReply getMeetingInfo(const std::string& meetingId);                        // 760
    static NgnWebReply haveOngoingMeetings();                                               // 770
    static NgnWebReply inviteParticipant(const std::string& xtarnId, const std::string& meetingId,
                                         int role); // 780
    static NgnWebReply invitePSTNPhone(const std::string& phone, const std::string& meetingId,
                                       int role); // 780
    static NgnWebReply inviteParticipants(const std::vector<std::string>& xtarnIds,
                                          const std::string& meetingId,
                                          int role);                                     // 780
    static NgnWebReply getAllXTARNCUGContactsInGroup(const std::string& groupId);        // 820
    static NgnWebReply getAllXTARNCUGGroups();                                           // 860
    static NgnWebReply getAllXTARNContacts();                                            // 3040
    static NgnWebReply addContact(const std::string& xtarnId, const std::string& group); // 3050
    static NgnWebReply addContactByXtarnId(const std::string& xtarnId, const std::string& group);
    static NgnWebReply changeGroupname(const std::string& oldName, const std::string& newName); // 3055
    static NgnWebReply deleteContact(const std::string& xtarnId);                               // 3060
    static NgnWebReply deleteContactByXtarnId(const std::string& xtarnId);
    static NgnWebReply deleteContacts(const std::vector<std::string>& xtarnIds);
    static NgnWebReply deleteContactsByXtarnId(const std::vector<std::string>& xtarnIds);
    static NgnWebReply deleteGroup(const std::string& group);      // 3065
    static NgnWebReply getCUGUserGoupTree();                       // 3100
    static NgnWebReply getCUGGoupUser(const std::string& groupId); // 3105

    // A GET of the URL: the body, or none when the request failed or answered an error status.
    static std::optional<std::string> downloadAvatar(const std::string& url);
    // The first IPv4 address of the name in dotted form, or none.
    static std::optional<std::string> getIPWithHostName(const std::string& host);

    // Whiteboard server: [Host, Port, group, groupPassword] and ExHost when given, or none (also when
    // `cancel` ended the requests).
    static std::optional<std::vector<std::string>>
    requestWhiteboardMCUGroup(const std::string& meetingId,
                              const std::shared_ptr<NgnRequestCancel>& cancel = nullptr);
    static std::optional<std::vector<std::string>>
    requestWhiteboardConfenceGroup(const std::string& meetingId,
                                   const std::shared_ptr<NgnRequestCancel>& cancel = nullptr);
    static std::optional<std::vector<std::string>>
    getWhiteBoardGroup(const std::string& mcuId, const std::string& meetingId,
                       const std::shared_ptr<NgnRequestCancel>& cancel = nullptr);
    static std::optional<std::vector<std::string>> requestWBGroup(const std::string& userName,
                                                                  const std::string& password);

    // "<web base>/service/syncx.php".
    static std::string endpoint();
    // The multipart boundary of the avatar and chat media uploads.
    static constexpr const char* kBoundary = "*16150514=2p91*";
    static constexpr const char* kWhiteboardToken = "5f3a9c27e8d14b6a90c2e7f1a4d8b3c6";
    static constexpr const char* kWhiteboardPassword = "418";
};

} // namespace zavrel::engine
