// The operator's numbered web API, as far as the engine uses it: a form POST of a request code to
// "<web server>/service/syncx.php" answered by a JSON object. The full client (the other request
// codes, the X-Web base URL of the registration, the whiteboard requests) belongs to the web services.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace zavrel::engine {

// A parsed reply, or none when there was no reply or it was not a JSON object.
using NgnWebReply = std::optional<foundation::Dictionary>;

class NgnWebServiceUtils {
public:
    NgnWebServiceUtils() = delete;

    // 3 without a reply; 0 when "code" is the number 1; else the number "err", or 1 when it is missing,
    // not a number or 0.
    static int checkResult(const NgnWebReply& reply);

    static NgnWebReply getMyInfo();                                                           // code 140
    static NgnWebReply changeMyPassword(const std::string& oldPassword, const std::string& newPassword); // 130
    static NgnWebReply changeMyName(const std::string& name);                                 // code 130
    static NgnWebReply changeMyAvataFile(const std::string& path);                            // code 145 upload
    static NgnWebReply deleteMyAvata();                                                       // code 145 remove
    static NgnWebReply haveOngoingMeetings();                                                 // code 770
    // A GET of the URL; the body, or none when the request failed.
    static std::optional<std::string> downloadAvatar(const std::string& url);

    // "<NETWORK_WEBSERVER>/service/syncx.php".
    static std::string endpoint();
};

} // namespace zavrel::engine
