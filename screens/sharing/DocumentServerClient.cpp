/*
 * Sends the list and registration requests and reduces each outcome to a result whose error text
 * is empty on success. The blocking pair does the work; the asynchronous pair calls it on a
 * detached thread and then dispatches the result to the main thread. Each such thread works on its
 * own copy of the client, so requests running side by side share no host or timeout.
 */
#include "screens/sharing/DocumentServerClient.h"

#include <memory>
#include <thread>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URLRequest.h"

namespace zavrel::sharing {

DocumentListReply DocumentServerClient::fetchGroupDocuments(const std::string& groupName) const {
    foundation::URLRequest request;
    request.url = documentListURL(mHost, groupName);
    request.timeoutSeconds = mTimeoutSeconds;
    const foundation::URLResponse response = foundation::sendSynchronousRequest(request);
    DocumentListReply reply;
    // HttpStatus passes on to the next branch because an answer did arrive: a 404 is reported as
    // "answered 404", not as an unreachable server. Success is 200 to 299, so a final 302 is an
    // error too.
    if (response.error != foundation::URLErrorKind::None &&
        response.error != foundation::URLErrorKind::HttpStatus) {
        reply.error = std::string("the document server could not be reached (") +
                      foundation::urlErrorKindName(response.error) + "): " + response.errorMessage;
    } else if (response.status < 200 || response.status >= 300) {
        reply.error = "the document server answered " + std::to_string(response.status);
    } else {
        reply = readDocumentList(response.body);
    }
    if (!reply.ok()) TSK_DEBUG_WARN("Group documents of \"%s\": %s", groupName.c_str(), reply.error.c_str());
    return reply;
}

RegistrationResult DocumentServerClient::registerDocument(const DocumentRegistration& registration) const {
    foundation::URLRequest request;
    request.url = documentRegistrationURL(mHost);
    request.method = "POST";
    request.body = registrationForm(registration);
    // The length counts the bytes of the finished form, so the body has to be set before the
    // headers.
    request.headers = {{"Content-Length", std::to_string(request.body.size())},
                       {"Content-Type", "application/x-www-form-urlencoded"}};
    request.timeoutSeconds = mTimeoutSeconds;
    const foundation::URLResponse response = foundation::sendSynchronousRequest(request);
    RegistrationResult result;
    // Stored before the outcome is judged, so that a refused registration carries its status, for
    // example 409, beside the error text.
    result.status = response.status;
    if (response.error != foundation::URLErrorKind::None &&
        response.error != foundation::URLErrorKind::HttpStatus) {
        result.error = std::string("the document server could not be reached (") +
                       foundation::urlErrorKindName(response.error) + "): " + response.errorMessage;
    } else if (response.status < 200 || response.status >= 300) {
        result.error =
            "the document server refused the registration (" + std::to_string(response.status) + ")";
    }
    if (!result.ok())
        TSK_DEBUG_WARN("Registering \"%s\": %s", registration.name.c_str(), result.error.c_str());
    return result;
}

void DocumentServerClient::loadGroupDocuments(const std::string& groupName,
                                              std::function<void(DocumentListReply)> done) const {
    // The lambda owns copies of the client and group name, so the caller's objects may go before
    // the answer comes. It is mutable so that done can be moved onwards.
    std::thread([client = *this, groupName, done = std::move(done)]() mutable {
        // Captures of the dispatched lambda are const, but what the shared pointer points to is
        // not, so the list can be moved into done without a copy.
        auto reply = std::make_shared<DocumentListReply>(client.fetchGroupDocuments(groupName));
        foundation::dispatchMain([done = std::move(done), reply] { done(std::move(*reply)); });
    }).detach();
}

void DocumentServerClient::postRegistration(const DocumentRegistration& registration,
                                            std::function<void(RegistrationResult)> done) const {
    std::thread([client = *this, registration, done = std::move(done)]() mutable {
        const RegistrationResult result = client.registerDocument(registration);
        foundation::dispatchMain([done = std::move(done), result] { done(result); });
    }).detach();
}

} // namespace zavrel::sharing
