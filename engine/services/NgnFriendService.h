// The friend service: the signed-in user's contacts and company groups, cached per account. What is
// here is its life cycle and the calls the engine makes; the contact cache and the server
// synchronisation come with the web services.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/services/NgnBaseService.h"

namespace zavrel::engine {

class NgnContact;

class NgnFriendService : public NgnBaseService {
public:
    bool start() override;
    bool stop() override;
    bool isStarted() const { return started_; }

    // A new service id restarts the service so that its cache follows the signed-in user.
    void setXTARNID(const std::string& xtarnId);
    std::string getXTARNID();
    // After a successful registration: announces that the contact list was refreshed (contact event 3).
    void serverRegistered();
    // The personal contact whose number or service id is the key; none for an absent key, and none
    // while the contact cache is not there yet.
    virtual std::shared_ptr<NgnContact> getContactByPhoneNumber(const std::optional<std::string>& number);

private:
    std::atomic<bool> started_{false};
    std::mutex mutex_; // guards xtarnId_
    std::string xtarnId_;
};

} // namespace zavrel::engine
