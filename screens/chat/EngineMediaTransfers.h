// The bubbles' transfers over the engine: the upload and download services, the message manager
// that starts an upload, and the history service that holds the messages.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "screens/chat/MediaTransfers.h"

namespace zavrel::engine {
class NgnHistoryService;
class NgnHistorySMSEvent;
} // namespace zavrel::engine
namespace zavrel::messaging {
class iZavrelMessageManager;
}

namespace zavrel::screens::chat {

class EngineMediaTransfers : public MediaTransfers {
public:
    EngineMediaTransfers(std::shared_ptr<engine::NgnHistoryService> history,
                         messaging::iZavrelMessageManager& manager);
    ~EngineMediaTransfers() override;

    float progress(TransferDirection direction, int64_t id) override;
    void join(TransferDirection direction, int64_t id, const std::shared_ptr<TransferObserver>& o) override;
    void leave(TransferDirection direction, int64_t id, const std::shared_ptr<TransferObserver>& o) override;
    float start(TransferDirection direction, int64_t id, const std::shared_ptr<TransferObserver>& o) override;
    void stop(TransferDirection direction, int64_t id) override;

    class Relay;

private:
    std::shared_ptr<engine::NgnHistorySMSEvent> event(int64_t id);
    std::shared_ptr<Relay> relayFor(const std::shared_ptr<TransferObserver>& o);

    std::shared_ptr<engine::NgnHistoryService> history_;
    messaging::iZavrelMessageManager& manager_;
    // The services hold listeners weakly: one relay per observer lives here (main thread only).
    std::map<TransferObserver*, std::pair<std::weak_ptr<TransferObserver>, std::shared_ptr<Relay>>> relays_;
};

} // namespace zavrel::screens::chat
