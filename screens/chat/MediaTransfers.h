// The chat bubble's view of media transfers: a transfer belongs to the services, and the bubble that
// draws its message joins it as an observer while it draws it. The window hands in the engine's;
// tests their own.
#pragma once

#include <cstdint>
#include <memory>

namespace zavrel::screens::chat {

enum class TransferDirection { Upload, Download };

// Heard on the main thread.
class TransferObserver {
public:
    virtual ~TransferObserver() = default;
    virtual void transferBegan() = 0;
    virtual void transferProgressed(int64_t done, int64_t total) = 0;
    virtual void transferFinished(bool ok) = 0;
};

class MediaTransfers {
public:
    // Progress as the services give it.
    static constexpr float kNone = -2, kQueued = -1;
    // From start(): the message's transfer ended, failed, since its progress was asked for.
    static constexpr float kEnded = -3;

    virtual ~MediaTransfers() = default;
    // kNone, kQueued or the fraction done.
    virtual float progress(TransferDirection direction, int64_t id) = 0;
    virtual void join(TransferDirection direction, int64_t id,
                      const std::shared_ptr<TransferObserver>& o) = 0;
    virtual void leave(TransferDirection direction, int64_t id,
                       const std::shared_ptr<TransferObserver>& o) = 0;
    // Starts the transfer of a listed message (or joins the running one) with the observer; the
    // progress afterwards, kNone when it could not start, kEnded when it had just failed.
    virtual float start(TransferDirection direction, int64_t id,
                        const std::shared_ptr<TransferObserver>& o) = 0;
    // The person's cancel: the transfer ends and the message is marked failed.
    virtual void stop(TransferDirection direction, int64_t id) = 0;
};

} // namespace zavrel::screens::chat
