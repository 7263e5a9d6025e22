/*
 * Builds GET and POST requests, sends them through the platform's synchronous call and turns the
 * answers into an optional body. Both methods read the timeout as they build the request, so a
 * changed limit applies from the next request on, and both leave the decision between success and
 * failure to one shared helper.
 */
#include "engine/services/NgnHttpClientService.h"

#include "kit/base/tsk_debug.h"
#include "platform/foundation/URLRequest.h"

namespace zavrel::engine {

namespace {

constexpr const char* kHttpClientServiceTag = "NgnHttpClientService///: ";

// A successful answer with an empty body returns an empty string, so callers must test for a
// missing value, not for emptiness, to detect failure.
std::optional<std::string> bodyOf(const foundation::URLResponse& response) {
    if (!response.ok()) {
        tsk_system_warn("%srequest failed: %s %s\n", kHttpClientServiceTag,
                        foundation::urlErrorKindName(response.error), response.errorMessage.c_str());
        return std::nullopt;
    }
    return response.body;
}

} // namespace

bool NgnHttpClientService::start() {
    tsk_system_log("%sStart()\n", kHttpClientServiceTag);
    return true;
}

bool NgnHttpClientService::stop() {
    tsk_system_log("%sStop()\n", kHttpClientServiceTag);
    return true;
}

std::optional<std::string> NgnHttpClientService::getSynchronously(const std::string& url) {
    tsk_system_log("%sgetSynchronously(%s)\n", kHttpClientServiceTag, url.c_str());
    foundation::URLRequest request;
    request.url = url;
    request.method = "GET";
    request.timeoutSeconds = timeoutSeconds_;
    const foundation::URLResponse response = foundation::sendSynchronousRequest(request);
    // Logged before the result is judged, so the status shows for failed requests too.
    tsk_system_log("%sgetSynchronously() returned %i\n", kHttpClientServiceTag, response.status);
    return bodyOf(response);
}

std::optional<std::string> NgnHttpClientService::postSynchronously(const std::string& url,
                                                                   const std::optional<std::string>& data,
                                                                   const std::string& contentType) {
    tsk_system_log("%spostSynchronously(uri=%s,contentType=%s)\n", kHttpClientServiceTag, url.c_str(),
                   contentType.c_str());
    foundation::URLRequest request;
    request.url = url;
    request.method = "POST";
    request.timeoutSeconds = timeoutSeconds_;
    // The test is for presence, not length: an empty string still sends the given content type.
    if (data) {
        request.body = *data;
        request.headers.emplace_back("Content-Type", contentType);
    } else {
        // An empty header keeps libcurl from adding its own form content type to the empty POST.
        request.headers.emplace_back("Content-Type", "");
    }
    const foundation::URLResponse response = foundation::sendSynchronousRequest(request);
    tsk_system_log("%spostSynchronously() returned %i\n", kHttpClientServiceTag, response.status);
    return bodyOf(response);
}

} // namespace zavrel::engine
