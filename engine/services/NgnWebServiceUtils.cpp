#include "engine/services/NgnWebServiceUtils.h"

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnStringUtils.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/URLRequest.h"

namespace zavrel::engine {

namespace {

constexpr const char* kBoundary = "*16150514=2p91*";

std::string myId() {
    return NgnEngine::getInstance()->xtarnID();
}

std::string mySecret() {
    return NgnEngine::getInstance()->getConfigurationService()->getStringWithKey("IDENTITY_PASSWORD_MD5");
}

NgnWebReply parseReply(const foundation::URLResponse& response, const char* label) {
    if (response.error != foundation::URLErrorKind::None && response.error != foundation::URLErrorKind::HttpStatus) {
        tsk_system_log("%s Error: %s", label, response.errorMessage.c_str());
        return std::nullopt;
    }
    foundation::Value value;
    std::string error;
    if (!foundation::parseJson(response.body, value, &error) || !value.isDictionary()) {
        tsk_system_log("%s Error: reply is not a JSON object (%s)", label, error.c_str());
        return std::nullopt;
    }
    return *value.dictionary();
}

NgnWebReply postForm(const std::string& form, const char* label) {
    foundation::URLRequest request;
    request.url = NgnWebServiceUtils::endpoint();
    request.method = "POST";
    request.headers = {{"Content-Length", std::to_string(form.size())},
                       {"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = form;
    return parseReply(foundation::sendSynchronousRequest(request), label);
}

std::string lastPathComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string NgnWebServiceUtils::endpoint() {
    return NgnEngine::getInstance()->getConfigurationService()->getStringWithKey("NETWORK_WEBSERVER") +
           "/service/syncx.php";
}

int NgnWebServiceUtils::checkResult(const NgnWebReply& reply) {
    if (!reply) return 3;
    auto field = [&](const char* key) -> const foundation::Value* {
        auto it = reply->find(key);
        return it == reply->end() ? nullptr : &it->second;
    };
    const foundation::Value* code = field("code");
    if (code && (code->isInteger() || code->isReal()) && code->toInt() == 1) return 0;
    const foundation::Value* err = field("err");
    if (err && (err->isInteger() || err->isReal())) {
        const int value = int(err->toInt());
        return value == 0 ? 1 : value;
    }
    return 1;
}

NgnWebReply NgnWebServiceUtils::getMyInfo() {
    return postForm("x=140&xTarnId=" + myId() + "&user_secret=" + mySecret(), "getMyInfo");
}

NgnWebReply NgnWebServiceUtils::changeMyPassword(const std::string& oldPassword, const std::string& newPassword) {
    return postForm("x=130&xTarnId=" + myId() + "&user_secret=" + NgnStringUtils::md5(oldPassword) +
                        "&new_user_secret=" + newPassword,
                    "changeMyPassword");
}

NgnWebReply NgnWebServiceUtils::changeMyName(const std::string& name) {
    return postForm("x=130&xTarnId=" + myId() + "&user_secret=" + mySecret() +
                        "&user_name=" + NgnStringUtils::urlEncodedString(name),
                    "changeMyName");
}

NgnWebReply NgnWebServiceUtils::deleteMyAvata() {
    return postForm("x=145&user_id=" + myId() + "&user_secret=" + mySecret() + "&act=remove", "deleteMyAvata");
}

NgnWebReply NgnWebServiceUtils::haveOngoingMeetings() {
    return postForm("x=770&user_id=" + myId(), "haveOngoingMeetings");
}

NgnWebReply NgnWebServiceUtils::changeMyAvataFile(const std::string& path) {
    std::string bytes, error;
    if (!foundation::readFile(path, bytes, &error)) {
        tsk_system_log("changeMyAvataFile Error: %s", error.c_str());
        return std::nullopt;
    }
    foundation::URLRequest request;
    request.url = endpoint() + "?x=145&user_id=" + myId() + "&user_secret=" + mySecret() +
                  "&file=user_photo&act=upload";
    request.method = "POST";
    request.headers = {{"Content-Type", std::string("multipart/form-data;boundary=") + kBoundary}};
    request.body = std::string("--") + kBoundary + "\r\n" +
                   "Content-Disposition:\"form-data\";name=\"user_photo\";filename=\"" + lastPathComponent(path) +
                   "\"\r\n\r\n" + bytes + "\r\n\r\n--" + kBoundary + "--\r\n";
    return parseReply(foundation::sendSynchronousRequest(request), "changeMyAvataFile");
}

std::optional<std::string> NgnWebServiceUtils::downloadAvatar(const std::string& url) {
    foundation::URLRequest request;
    request.url = url;
    const foundation::URLResponse response = foundation::sendSynchronousRequest(request);
    // An error page is not a picture: any failure, an error status included, gives none.
    if (response.error != foundation::URLErrorKind::None) return std::nullopt;
    return response.body;
}

} // namespace zavrel::engine
