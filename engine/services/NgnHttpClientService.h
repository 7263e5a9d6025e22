// Synchronous HTTP GET and POST. They block the calling thread until the whole answer is in; never
// call them on the main thread.
#pragma once

#include <optional>
#include <string>

#include "engine/services/NgnBaseService.h"

namespace zavrel::engine {

class NgnHttpClientService : public NgnBaseService {
public:
    bool start() override;
    bool stop() override;

    // The body of the answer; none when the request failed or the server answered with an error status.
    std::optional<std::string> getSynchronously(const std::string& url);
    // Sends data (none: no body and no "Content-Type") with the given content type.
    std::optional<std::string> postSynchronously(const std::string& url,
                                                 const std::optional<std::string>& data,
                                                 const std::string& contentType);

    // Limit of one request; the platform's usual 60 s unless changed.
    void setTimeoutSeconds(double seconds) { timeoutSeconds_ = seconds; }

private:
    double timeoutSeconds_ = 60;
};

} // namespace zavrel::engine
