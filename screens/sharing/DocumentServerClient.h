// The two document-server exchanges. The blocking calls run the request on the calling thread (never
// the main one); the asynchronous ones run it on a thread of their own and hand the result back on the
// main thread, so that a list screen replaces its list in one step.
#pragma once

#include <functional>
#include <string>

#include "screens/sharing/DocumentServer.h"

namespace zavrel::sharing {

struct RegistrationResult {
    int status = 0;    // HTTP status, 0 when none arrived
    std::string error; // empty when the server took it (2xx)
    bool ok() const { return error.empty(); }
};

class DocumentServerClient {
public:
    explicit DocumentServerClient(std::string host, double timeoutSeconds = 30)
        : mHost(std::move(host)), mTimeoutSeconds(timeoutSeconds) {}

    const std::string& host() const { return mHost; }

    // Blocking; off the main thread.
    DocumentListReply fetchGroupDocuments(const std::string& groupName) const;
    RegistrationResult registerDocument(const DocumentRegistration& registration) const;

    // The same on a thread of their own; done runs on the main thread. The caller ties done to the
    // life of whoever asked.
    void loadGroupDocuments(const std::string& groupName, std::function<void(DocumentListReply)> done) const;
    void postRegistration(const DocumentRegistration& registration,
                          std::function<void(RegistrationResult)> done) const;

private:
    std::string mHost;
    double mTimeoutSeconds;
};

} // namespace zavrel::sharing
