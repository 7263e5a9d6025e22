// A blocking HTTP request that another thread can end at once: closing the whiteboard gives up what
// it asked of a silent web service instead of waiting out the time-out.
#pragma once

#include <memory>
#include <mutex>

#include "platform/foundation/URLRequest.h"

namespace zavrel::foundation {
class URLConnection;
}

namespace zavrel::whiteboard {

class WbRequestCancel {
public:
    // Ends the request under way, and any made afterwards, at once (they fail as cancelled).
    void cancel();
    bool cancelled() const;

private:
    friend foundation::URLResponse wbSendRequest(const foundation::URLRequest&,
                                                 const std::shared_ptr<WbRequestCancel>&);
    mutable std::mutex mutex_; // guards running_, cancelled_
    foundation::URLConnection* running_ = nullptr;
    bool cancelled_ = false;
};

// As foundation::sendSynchronousRequest (body in memory, HTTP status >= 400 an error), ended by
// `cancel` when it is given.
foundation::URLResponse wbSendRequest(const foundation::URLRequest& request,
                                      const std::shared_ptr<WbRequestCancel>& cancel);

} // namespace zavrel::whiteboard
