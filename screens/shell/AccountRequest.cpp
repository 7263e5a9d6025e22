/*
 * Turns a list of form fields into an HTTP POST and the JSON answer into a plain struct.
 * sendAccountRequest encodes the fields, sends them from another thread and hands the raw body to
 * its callback. Callers pass that body to parseAccountReply themselves, so a failed connection and
 * an unreadable reply can be treated alike.
 */
#include "screens/shell/AccountRequest.h"

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStringUtils.h"
#include "engine/services/NgnURLConnection.h"
#include "platform/foundation/Json.h"
#include "screens/shell/OffMainThread.h"

namespace zavrel::screens {

std::string encodeForm(const FormFields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        // Just the value is encoded; names go in as they are, so they must already be valid in a
        // form. Fields x=150 and user_id=+1 give "x=150&user_id=%2B1".
        body += name + "=" + engine::NgnStringUtils::urlEncodedString(value);
    }
    return body;
}

AccountReply parseAccountReply(const std::string& body) {
    AccountReply reply;
    foundation::Value json;
    // An empty body ends here too, with parsed false and the other fields at their defaults.
    if (!foundation::parseJson(body, json) || !json.isDictionary()) return reply;
    reply.parsed = true;
    const auto& dict = *json.dictionary();
    auto code = dict.find("code");
    // The code must be a JSON number: 1 is a success, while 0 or the string "1" is not.
    reply.success = code != dict.end() && code->second.isNumber() && code->second.toInt() != 0;
    if (auto err = dict.find("err"); err != dict.end()) reply.err = int(err->second.toInt());
    if (auto id = dict.find("xtarn_id"); id != dict.end()) {
        if (id->second.isInteger())
            reply.xtarnId = std::to_string(id->second.toInt());
        else if (id->second.isString())
            reply.xtarnId = *id->second.string();
    }
    return reply;
}

void sendAccountRequest(const ui::Object& context, const FormFields& fields,
                        std::function<void(std::optional<std::string>)> done, engine::INgnSipService* sip) {
    if (!sip) sip = engine::NgnEngine::getInstance()->getSipService().get();
    engine::NgnURLRequest request;
    request.url = sip->getXWebUrl("") + "/service/syncx.php";
    request.method = "POST";
    request.body = encodeForm(fields);
    // The length counts the encoded bytes, so the body has to be set before the headers.
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Content-Length", std::to_string(request.body.size())}};
    request.timeoutSeconds = 30;
    runOffMainThread<std::optional<std::string>>(
        context,
        [request] { return engine::NgnURLConnection::sendSynchronousRequest(request, nullptr, nullptr); },
        std::move(done));
}

} // namespace zavrel::screens
