/*
 * Builds the requests to the web service and the whiteboard service, sends them, and turns the
 * replies into dictionaries or lists of strings. A blocking call goes from a form string through
 * formRequest and sendChecked to parseObject, and holds the calling thread until the request ends;
 * none stands for any failure on that path. The asynchronous variants stop after building the
 * request and leave the status and the body to the delegate. The user's id and secret are fetched
 * from the engine while a form is built, so the engine's services must exist by then.
 */
#include "engine/services/NgnWebServiceUtils.h"

#include <arpa/inet.h>
#include <netdb.h>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStringUtils.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/Json.h"

namespace zavrel::engine {

namespace {

// Meant for a single value: the "&", "=" and "," that give a form its structure are added around
// the result, and encoding a finished form would destroy them.
std::string enc(const std::string& value) {
    return NgnStringUtils::urlEncodedString(value);
}

// Already encoded, like mySecret(), so it goes into a form or URL as it is; encoding it again
// would change any "%" in it.
std::string myId() {
    return enc(NgnEngine::getInstance()->xtarnID());
}

std::string mySecret() {
    return enc(
        NgnEngine::getInstance()->getConfigurationService()->getStringWithKey("IDENTITY_PASSWORD_MD5"));
}

// "/a/b.png" gives "b.png", a name without a slash comes back whole, and a path that ends in a
// slash gives an empty string.
std::string lastPathComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The form must already be encoded. Its size in bytes is the Content-Length, so the body must not
// be changed afterwards without the header.
NgnURLRequest formRequest(const std::string& url, const std::string& form) {
    NgnURLRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Length", std::to_string(form.size())},
                       {"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = form;
    return request;
}

// Callers look fields up by key, so a reply that is valid JSON but not an object, such as [1], is
// refused too. The error pointer may be null.
NgnWebReply parseObject(const std::string& text, std::string* error) {
    foundation::Value value;
    if (!foundation::parseJson(text, value, error)) return std::nullopt;
    if (!value.isDictionary()) {
        if (error) *error = "the reply is not a JSON object";
        return std::nullopt;
    }
    return *value.dictionary();
}

// The body of a request whose transport and HTTP status both succeeded, else none (logged).
std::optional<std::string> sendChecked(const NgnURLRequest& request, const std::string& label,
                                       NgnURLResponse* responseOut = nullptr, NgnURLError* errorOut = nullptr,
                                       const std::shared_ptr<NgnRequestCancel>& cancel = nullptr) {
    NgnURLResponse response;
    NgnURLError error;
    auto body = NgnURLConnection::sendSynchronousRequest(request, &response, &error, cancel);
    // The connection counts any HTTP status that brings a body as a success, so the status is
    // judged here: 399 still passes, 400 does not. Dropping the body makes an error page look like
    // a failed transfer to the callers.
    if (body && response.status >= 400) {
        // An error page is not a reply.
        error = {foundation::URLErrorKind::HttpStatus, "HTTP status " + std::to_string(response.status)};
        body.reset();
    }
    if (!body) tsk_system_warn("%s Error: %s", label.c_str(), error.message.c_str());
    // Both are filled in on success as well as on failure. Whether the request worked is told by
    // the returned body, not by the error.
    if (responseOut) *responseOut = response;
    if (errorOut) *errorOut = error;
    return body;
}

// A missing key and an empty value both give an empty string; a caller that must tell them apart
// checks for the key first.
std::string text(const foundation::Dictionary& reply, const char* key) {
    const auto it = reply.find(key);
    return it == reply.end() ? std::string() : it->second.toString();
}

// The result is positional: host, port, group, group password, and the extra host as a fifth entry
// when the reply has one. A reply that lacks one of the first four gives none, so a caller may
// rely on four entries but has to check the size before it reads the fifth.
std::optional<std::vector<std::string>> whiteboardGroup(const std::string& replyText) {
    std::string error;
    auto reply = parseObject(replyText, &error);
    if (!reply) return std::nullopt;
    tsk_system_log("dic: %s", foundation::dumpJson(foundation::Value(*reply)).c_str());
    std::vector<std::string> group;
    for (const char* key : {"Host", "Port", "group", "groupPassword"}) {
        if (!reply->count(key)) return std::nullopt;
        group.push_back(text(*reply, key));
    }
    tsk_system_log("ExHost ExHost = %s", text(*reply, "ExHost").c_str());
    if (reply->count("ExHost")) group.push_back(text(*reply, "ExHost"));
    return group;
}

// The server text is inserted as it is, so it must already have the form a URL needs, with its
// port if there is one.
std::string whiteboardUrl(const std::string& path) {
    return "http://" + NgnEngine::getInstance()->getSipService()->getSWSServer() +
           "/Simple_Whiteboard/service/" + path;
}

// The ids each encoded, joined by the list's own commas.
std::string idList(const std::vector<std::string>& ids, const std::string& suffix = {}) {
    // With the ids "a" and "b" and the suffix ",2" this gives "a,2,b,2"; no ids give an empty
    // string. The suffix is not encoded, so its comma still separates.
    std::string list;
    for (size_t i = 0; i < ids.size(); ++i)
        list += (i ? "," : "") + enc(ids[i]) + suffix;
    return list;
}

// The empty line at the end closes the part's headers; the bytes of the file must follow directly.
// The boundary has to be the one named in the request's Content-Type.
std::string avatarPartHeader(const std::string& name, const std::string& fileName) {
    return std::string("--") + NgnWebServiceUtils::kBoundary +
           "\r\nContent-Disposition:\"form-data\";name=\"" + name + "\";filename=\"" + fileName +
           "\"\r\n\r\n";
}

// The line break before the boundary sets it apart from the last bytes of the file, and the two
// dashes after it mark the end of the whole body.
std::string multipartClosing() {
    return std::string("\r\n\r\n--") + NgnWebServiceUtils::kBoundary + "--\r\n";
}

} // namespace

std::string NgnWebServiceUtils::endpoint() {
    return NgnEngine::getInstance()->getSipService()->getXWebUrl("/service/syncx.php");
}

// Boils a reply down to one number: 0 for success, 3 for no reply, otherwise the server's own
// error number, or 1 when it gave none. So {"code":1,"err":5} gives 0, {"code":0,"err":5} gives 5,
// and {} gives 1. An "err" of 3 cannot be told from a missing reply here.
int NgnWebServiceUtils::checkResult(const NgnWebReply& reply) {
    if (!reply) return 3;
    auto field = [&](const char* key) -> const foundation::Value* {
        auto it = reply->find(key);
        return it == reply->end() ? nullptr : &it->second;
    };
    const foundation::Value* code = field("code");
    // Only a JSON number counts; the string "1" is not a success.
    if (code && (code->isInteger() || code->isReal()) && code->toInt() == 1) return 0;
    const foundation::Value* err = field("err");
    if (err && (err->isInteger() || err->isReal())) {
        const int value = int(err->toInt());
        // Zero means success to the callers, so an error number of 0 on a reply without a success
        // code is turned into 1.
        return value == 0 ? 1 : value;
    }
    return 1;
}

// Empty when there is no reply, no "info", or an "info" that is not a string, so the result can be
// used without checking the reply first.
std::string NgnWebServiceUtils::getResultInfo(const NgnWebReply& reply) {
    if (!reply) return {};
    const auto it = reply->find("info");
    return it != reply->end() && it->second.isString() ? *it->second.string() : std::string();
}

// The variant for callers that want the details of a failure. The response keeps its HTTP status
// even when the body turns out not to be a JSON object.
NgnWebReply NgnWebServiceUtils::postString(const std::string& form, const std::string& url,
                                           NgnURLResponse* response, NgnURLError* error,
                                           const std::string& label) {
    const auto body = sendChecked(formRequest(url, form), label, response, error);
    if (!body) return std::nullopt;
    std::string parseError;
    auto reply = parseObject(*body, &parseError);
    // The transfer itself worked, so sendChecked reported no failure; the parser's message is put
    // in its place.
    if (!reply && error) *error = {foundation::URLErrorKind::Other, parseError};
    return reply;
}

// Here failures are only logged, and the caller sees none for a cancelled request, a transport
// error, an HTTP error and an unreadable reply alike.
NgnWebReply NgnWebServiceUtils::postString(const std::string& form, const std::string& url,
                                           const std::string& label,
                                           const std::shared_ptr<NgnRequestCancel>& cancel) {
    const auto body = sendChecked(formRequest(url, form), label, nullptr, nullptr, cancel);
    if (!body) return std::nullopt;
    tsk_system_log("%s: %s", label.c_str(), body->c_str());
    std::string error;
    auto reply = parseObject(*body, &error);
    if (!reply) tsk_system_warn("%s Error: %s", label.c_str(), error.c_str());
    return reply;
}

// Mind the argument count: with two strings the second is the log label and the request goes to
// endpoint(), with three the second is the URL. The postDict overloads follow the same pattern.
NgnWebReply NgnWebServiceUtils::postString(const std::string& form, const std::string& label) {
    return postString(form, endpoint(), label);
}

std::string NgnWebServiceUtils::formText(const NgnWebForm& form) {
    std::string text;
    for (const auto& [key, value] : form) {
        if (!text.empty()) text += "&";
        // An entry without a value is left out together with its key, but the separator before it
        // has already been written: a=1, an empty b and c=3 give "a=1&&c=3". Keys are written
        // unencoded, so they must be plain names.
        if (!value || value->empty()) continue;
        text += key + "=" + enc(*value);
    }
    return text;
}

NgnWebReply NgnWebServiceUtils::postDict(const NgnWebForm& form, const std::string& url,
                                         const std::string& label) {
    return postString(formText(form), url, label);
}

NgnWebReply NgnWebServiceUtils::postDict(const NgnWebForm& form, const std::string& label) {
    return postDict(form, endpoint(), label);
}

// The connection is already started when it is returned, and its events arrive on its private
// thread. The delegate is borrowed: it must outlive the request or be cut off with cancel(). The
// HTTP status is not checked on this path, so an error page reaches the delegate as ordinary data.
std::shared_ptr<NgnURLConnection> NgnWebServiceUtils::asynPostString(const std::string& form,
                                                                     const std::string& url,
                                                                     NgnURLConnectionDelegate* delegate) {
    return NgnURLConnection::connectionWithRequest(formRequest(url, form), delegate);
}

std::shared_ptr<NgnURLConnection> NgnWebServiceUtils::asynPostString(const std::string& form,
                                                                     NgnURLConnectionDelegate* delegate) {
    return asynPostString(form, endpoint(), delegate);
}

std::shared_ptr<NgnURLConnection> NgnWebServiceUtils::asynPostDict(const NgnWebForm& form,
                                                                   const std::string& url,
                                                                   NgnURLConnectionDelegate* delegate) {
    return asynPostString(formText(form), url, delegate);
}

std::shared_ptr<NgnURLConnection> NgnWebServiceUtils::asynPostDict(const NgnWebForm& form,
                                                                   NgnURLConnectionDelegate* delegate) {
    return asynPostDict(form, endpoint(), delegate);
}

// Requests ---------------------------------------------------------------------------------------------

NgnWebReply NgnWebServiceUtils::getUserList(const std::string& search, const std::string& from,
                                            const std::string& to) {
    // The third argument is sent as "n_return", next to "from".
    return postString("x=120&from=" + enc(from) + "&n_return=" + enc(to) + "&search=" + enc(search) +
                          "&filter_no_email=1",
                      "getUserList");
}

NgnWebReply NgnWebServiceUtils::changeMyName(const std::string& name) {
    // The same "x=130" request serves the name, the password and the email; the field sent along
    // decides which one changes.
    return postString("x=130&xTarnId=" + myId() + "&user_secret=" + mySecret() + "&user_name=" + enc(name),
                      "changeMyName");
}

// The old password is hashed from what the caller passes in, not taken from mySecret(). The stored
// "IDENTITY_PASSWORD_MD5" is not updated here, so later requests go on sending the previous hash
// until the caller replaces it.
NgnWebReply NgnWebServiceUtils::changeMyPassword(const std::string& oldPassword,
                                                 const std::string& newPassword) {
    // The new password is encoded too: "&", "+" or "%" in it would otherwise reach the server changed.
    return postString("x=130&xTarnId=" + myId() + "&user_secret=" + NgnStringUtils::md5(oldPassword) +
                          "&new_user_secret=" + enc(newPassword),
                      "changeMyPassword");
}

NgnWebReply NgnWebServiceUtils::changeMyEmail(const std::string& email) {
    return postString("x=130&xTarnId=" + myId() + "&user_secret=" + mySecret() + "&user_email=" + enc(email),
                      "changeMyEmail");
}

NgnWebReply NgnWebServiceUtils::getMyInfo() {
    return postString("x=140&xTarnId=" + myId() + "&user_secret=" + mySecret(), "getMyInfo");
}

// Blocks until the picture is uploaded. The parameters travel in the URL because the body is taken
// up by the multipart data.
NgnWebReply NgnWebServiceUtils::changeMyAvataFile(const std::string& path) {
    NgnURLRequest request;
    request.url = endpoint() + "?x=145&user_id=" + myId() + "&user_secret=" + mySecret() +
                  "&file=user_photo&act=upload";
    request.method = "POST";
    request.headers = {{"Content-Type", std::string("multipart/form-data;boundary=") + kBoundary}};
    // The order is fixed: part header, file contents, closing boundary. The file is read while it
    // is being sent, so it must stay in place until the request has ended.
    request.bodyParts = {
        foundation::URLBodyPart::text(avatarPartHeader("user_photo", lastPathComponent(path))),
        foundation::URLBodyPart::file(path), foundation::URLBodyPart::text(multipartClosing())};
    tsk_system_log("Avata:%s", path.c_str());
    const auto body = sendChecked(request, "changeMyAvataFile");
    if (!body) return std::nullopt;
    tsk_system_log("Avata response:%s", body->c_str());
    // The parser's message is dropped; the caller only sees that there is no reply.
    std::string error;
    return parseObject(*body, &error);
}

// Returns while the upload is still running, so the file must remain until the delegate hears of
// the end, and the delegate must live as long or be cut off with cancel(). The parameters are in
// the first text part here, not in the URL, and the file's field has another name than in the
// blocking variant.
std::shared_ptr<NgnURLConnection>
NgnWebServiceUtils::changeMyAvataFileAsyn(const std::string& path, NgnURLConnectionDelegate* delegate) {
    NgnURLRequest request;
    request.url = endpoint();
    request.method = "POST";
    request.headers = {{"Content-Type", std::string("multipart/form-data;boundary=") + kBoundary}};
    request.bodyParts = {
        foundation::URLBodyPart::text("x=145&user_id=" + myId() + "&act=upload&&user_secret=" + mySecret() +
                                      "&file=user_photo\r\n\r\n" +
                                      avatarPartHeader("uploadedfile", lastPathComponent(path))),
        foundation::URLBodyPart::file(path), foundation::URLBodyPart::text(multipartClosing())};
    return NgnURLConnection::connectionWithRequest(std::move(request), delegate);
}

NgnWebReply NgnWebServiceUtils::deleteMyAvata() {
    return postString("x=145&user_id=" + myId() + "&user_secret=" + mySecret() + "&act=remove",
                      "deleteMyAvata");
}

NgnWebReply NgnWebServiceUtils::createMeeting(const std::string& topic, const std::string& description,
                                              const std::string& chairman, const std::string& password,
                                              int duration, int timezone, bool startNow,
                                              const std::string& startTime, bool sendSMS,
                                              const std::string& participants) {
    std::vector<std::string> pieces;
    // Splits at the commas so that each id can be encoded without encoding the commas themselves.
    // For "a,b" the start goes 0, 2, 4 and the loop ends past the size of 3. The "<=" keeps the
    // empty piece after a trailing comma, so the joined list has as many commas as the input.
    for (size_t start = 0; start <= participants.size();) {
        // Without a further comma find() gives npos, the largest size_t; the minimum turns it into
        // the end of the text.
        const size_t comma = std::min(participants.find(',', start), participants.size());
        pieces.push_back(participants.substr(start, comma - start));
        start = comma + 1;
    }
    return postString("x=190&act=create&topic=" + enc(topic) + "&description=" + enc(description) +
                          "&chairman_xtarnid=" + enc(chairman) + "&password=" +
                          NgnStringUtils::md5(password) + "&duration=" + std::to_string(duration) +
                          "&timezone=" + std::to_string(timezone) + "&start_now=" + (startNow ? "1" : "0") +
                          "&start_time=" + enc(startTime) + "&send_sms=" + (sendSMS ? "1" : "0") +
                          "&xtarnid_list=" + (participants.empty() ? std::string() : idList(pieces)),
                      "createMeeting");
}

NgnWebReply NgnWebServiceUtils::cancelMeeting(const std::string& meetingId) {
    return postString("x=190&act=cancel&meeting_id=" + enc(meetingId) + "&user_id=" + myId() +
                          "&uid_type=0&user_secret=" + mySecret(),
                      "cancelMeeting");
}

NgnWebReply NgnWebServiceUtils::getMeetings() {
    return postString("x=740&xTarnId=" + myId(), "getMeetings");
}

// Spells out the endpoint because the shorter overload has no place for the cancel object.
NgnWebReply NgnWebServiceUtils::getMCUID(const std::string& meetingId,
                                         const std::shared_ptr<NgnRequestCancel>& cancel) {
    return postString("x=750&meeting_id=" + enc(meetingId), endpoint(), "getMCUID", cancel);
}

NgnWebReply NgnWebServiceUtils::getMeetingInfo(const std::string& meetingId) {
    return postString("x=760&meeting_id=" + enc(meetingId), "getMeetingInfo");
}

NgnWebReply NgnWebServiceUtils::haveOngoingMeetings() {
    return postString("x=770&user_id=" + myId(), "haveOngoingMeetings");
}

// The invitee is the id, a comma and the role, for example "a,2"; the comma is left unencoded
// because it separates the two.
NgnWebReply NgnWebServiceUtils::inviteParticipant(const std::string& xtarnId, const std::string& meetingId,
                                                  int role) {
    return postString("x=780&meeting_id=" + enc(meetingId) + "&user_id=" + myId() +
                          "&uid_type=0&user_secret=" + mySecret() + "&invitee=" + enc(xtarnId) + "," +
                          std::to_string(role),
                      "inviteParticipant");
}

// The last parameter is ignored: no role is sent for a phone. The "sip:" prefix stays outside the
// encoding, so its colon goes out as it is.
NgnWebReply NgnWebServiceUtils::invitePSTNPhone(const std::string& phone, const std::string& meetingId, int) {
    return postString("x=780&meeting_id=" + enc(meetingId) + "&user_id=" + myId() +
                          "&uid_type=0&user_secret=" + mySecret() + "&invitee=sip:" + enc(phone) +
                          "&invitee_type=2",
                      "invitePSTNPhone");
}

// The role is repeated after each id: "a" and "b" with role 2 are sent as "a,2,b,2". An empty list
// still sends the request, with nothing after "invitee=". The log label is the one of the single
// invitation.
NgnWebReply NgnWebServiceUtils::inviteParticipants(const std::vector<std::string>& xtarnIds,
                                                   const std::string& meetingId, int role) {
    return postString("x=780&meeting_id=" + enc(meetingId) + "&user_id=" + myId() +
                          "&uid_type=0&user_secret=" + mySecret() +
                          "&invitee=" + idList(xtarnIds, "," + std::to_string(role)),
                      "inviteParticipant");
}

NgnWebReply NgnWebServiceUtils::getAllXTARNCUGContactsInGroup(const std::string& groupId) {
    return postString("x=820&group_id=" + enc(groupId), "getAllXTARNCUGContactsInGroup");
}

NgnWebReply NgnWebServiceUtils::getAllXTARNCUGGroups() {
    return postString("x=860&xTarnId=" + myId(), "getAllXTARNCUGGroups");
}

NgnWebReply NgnWebServiceUtils::getAllXTARNContacts() {
    return postString("x=3040&user_id=" + myId(), "getAllXTARNContacts");
}

NgnWebReply NgnWebServiceUtils::addContact(const std::string& xtarnId, const std::string& group) {
    return postString("x=3050&user_id=" + myId() + "&contact=" + enc(xtarnId) + "&group=" + enc(group),
                      "addContact");
}

NgnWebReply NgnWebServiceUtils::addContactByXtarnId(const std::string& xtarnId, const std::string& group) {
    return addContact(xtarnId, group);
}

NgnWebReply NgnWebServiceUtils::changeGroupname(const std::string& oldName, const std::string& newName) {
    return postString("x=3055&user_id=" + myId() + "&group=" + enc(oldName) + "&new_group=" + enc(newName),
                      "changeGroupname");
}

NgnWebReply NgnWebServiceUtils::deleteContact(const std::string& xtarnId) {
    return postString("x=3060&user_id=" + myId() + "&contact=" + enc(xtarnId), "deleteContact");
}

NgnWebReply NgnWebServiceUtils::deleteContactByXtarnId(const std::string& xtarnId) {
    return deleteContact(xtarnId);
}

// The same request as for a single contact, with the encoded ids joined by commas and the same log
// label. An empty list is not caught here and goes out as an empty "contact".
NgnWebReply NgnWebServiceUtils::deleteContacts(const std::vector<std::string>& xtarnIds) {
    return postString("x=3060&user_id=" + myId() + "&contact=" + idList(xtarnIds), "deleteContact");
}

NgnWebReply NgnWebServiceUtils::deleteContactsByXtarnId(const std::vector<std::string>& xtarnIds) {
    return deleteContacts(xtarnIds);
}

NgnWebReply NgnWebServiceUtils::deleteGroup(const std::string& group) {
    return postString("x=3065&user_id=" + myId() + "&group=" + enc(group), "deleteGroup");
}

NgnWebReply NgnWebServiceUtils::getCUGUserGoupTree() {
    return postString("x=3100&user_id=" + myId() + "&uid_type=0&user_secret=" + mySecret(),
                      "getCUGUserGoupTree");
}

NgnWebReply NgnWebServiceUtils::getCUGGoupUser(const std::string& groupId) {
    return postString("x=3105&group_id=" + enc(groupId), "getCUGGoupUser");
}

// Other requests -----------------------------------------------------------------------------------------

std::optional<std::string> NgnWebServiceUtils::downloadAvatar(const std::string& url) {
    // A GET by default, without the user's id or secret. The string returned holds the raw bytes
    // of the picture and may contain zero bytes, so its size counts, not a terminator.
    NgnURLRequest request;
    request.url = url;
    // An error page is not a picture.
    return sendChecked(request, "downloadAvatar");
}

// Looks the name up in the system resolver, which can block the calling thread for a while and
// takes no cancel object. The first address found is used.
std::optional<std::string> NgnWebServiceUtils::getIPWithHostName(const std::string& host) {
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid; a host
    // with only IPv6 addresses gives none.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    char text[INET_ADDRSTRLEN] = {0};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // The address points into the resolver's list, so it has to be converted to text before the
    // list is freed.
    const bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(found);
    return ok ? std::optional<std::string>(text) : std::nullopt;
}

// Two requests in a row: the first asks which "mcu_id" the meeting has, the second asks for the
// group of that id. The same cancel object covers both.
std::optional<std::vector<std::string>>
NgnWebServiceUtils::requestWhiteboardMCUGroup(const std::string& meetingId,
                                              const std::shared_ptr<NgnRequestCancel>& cancel) {
    const NgnWebReply reply = getMCUID(meetingId, cancel);
    // A result of 0 also means that there is a reply, which the next line dereferences.
    if (checkResult(reply) != 0) return std::nullopt;
    return getWhiteBoardGroup(text(*reply, "mcu_id"), meetingId, cancel);
}

// Asks for a group for the meeting first, then reads it back with the ordinary lookup. The
// "mcu_id" 118 stands in both requests and must be changed in both together, or the lookup would
// ask for another id than the one requested.
std::optional<std::vector<std::string>>
NgnWebServiceUtils::requestWhiteboardConfenceGroup(const std::string& meetingId,
                                                   const std::shared_ptr<NgnRequestCancel>& cancel) {
    const std::string form = std::string("cross=") + kWhiteboardToken + "&meeting_id=" + enc(meetingId) +
                             "&mcu_id=118&chairman=" + myId() + "&password=" + kWhiteboardPassword +
                             "&alive=120";
    // The outcome is ignored on purpose of control flow: a failure is logged, and the lookup that
    // follows decides whether there is a group.
    sendChecked(formRequest(whiteboardUrl("requestGroupMCU.php"), form), "requestWhiteboardConfenceGroup",
                nullptr, nullptr, cancel);
    // A request made after a cancel fails anyway; leaving here spares building and logging it.
    if (cancel && cancel->cancelled()) return std::nullopt;
    return getWhiteBoardGroup("118", meetingId, cancel);
}

std::optional<std::vector<std::string>>
NgnWebServiceUtils::getWhiteBoardGroup(const std::string& mcuId, const std::string& meetingId,
                                       const std::shared_ptr<NgnRequestCancel>& cancel) {
    const std::string form =
        std::string("cross=") + kWhiteboardToken + "&meeting_id=" + enc(meetingId) + "&mcu_id=" + enc(mcuId);
    tsk_system_log("-------post = %s------", form.c_str());
    const auto body = sendChecked(formRequest(whiteboardUrl("requestGroupForMCUClient.php"), form),
                                  "error :", nullptr, nullptr, cancel);
    if (!body) return std::nullopt;
    tsk_system_log("getWhiteBoardGroup : %s", body->c_str());
    // The JSON starts right after this marker, and whatever precedes it is skipped. Without the
    // marker the whole body is parsed as JSON.
    const std::string marker = "Found host:";
    const size_t at = body->find(marker);
    return whiteboardGroup(at == std::string::npos ? *body : body->substr(at + marker.size()));
}

std::optional<std::vector<std::string>> NgnWebServiceUtils::requestWBGroup(const std::string& userName,
                                                                           const std::string& password) {
    const std::string form = std::string("cross=") + kWhiteboardToken + "&username=" + enc(userName) +
                             "&password=" + enc(password);
    const auto body =
        sendChecked(formRequest(whiteboardUrl("requestConferenceGroup.php"), form), "requestWBGroup");
    // The size is checked first because substr() throws when its start lies beyond the end. The 11
    // characters cut off are as many as "Found host:" has, but unlike getWhiteBoardGroup this one
    // does not search for the marker: the JSON must start at exactly that position.
    if (!body || body->size() < 11) return std::nullopt;
    return whiteboardGroup(body->substr(11));
}

} // namespace zavrel::engine
