/*
 * Adds a contact in a fixed order: an optional check for an existing friend, the web request, the
 * local store, then the friend request message. Each early return carries the alert to show, so
 * the routine needs no screen. It reaches the engine and messaging only through the services
 * object, whose engine-backed version is made here.
 */
#include "screens/contacts/AddContactRoutine.h"

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "messaging/iZavrelMessageManager.h"
#include "platform/ui/Ui.h"
#include "screens/contacts/GroupChooser.h"

namespace zavrel::contacts {
namespace {

class EngineAddContactServices : public AddContactServices {
public:
    explicit EngineAddContactServices(std::function<void(const std::string&)> sender)
        : sender_(std::move(sender)) {}
    bool isPrivateFriend(const std::string& xtarnId) override {
        auto friends = engine::NgnEngine::getInstance()->getFriendService();
        return friends && friends->isMyPrivateFriendByUri(xtarnId);
    }
    engine::NgnWebReply addContact(const std::string& xtarnId, const std::string& wireGroup) override {
        return engine::NgnWebServiceUtils::addContact(xtarnId, wireGroup);
    }
    void storeFriend(const DirectoryRecord& r, const std::string& wireGroup) override {
        // Without a friend service the record is silently not stored.
        if (auto friends = engine::NgnEngine::getInstance()->getFriendService())
            friends->AddContact({r.userId, r.accountName, r.name, r.email, r.avatar, wireGroup});
    }
    void sendFriendRequest(const std::string& xtarnId) override {
        // A sender that was passed in replaces the message manager; an empty one falls through to
        // it.
        if (sender_)
            sender_(xtarnId);
        else
            messaging::iZavrelMessageManager::sharedInstance().sendContactMessage("add_contact", xtarnId);
    }

private:
    std::function<void(const std::string&)> sender_;
};

} // namespace

std::unique_ptr<AddContactServices>
engineAddContactServices(std::function<void(const std::string&)> friendRequestSender) {
    return std::make_unique<EngineAddContactServices>(std::move(friendRequestSender));
}

AddContactOutcome runAddContact(AddContactServices& services, const AddContactRequest& request) {
    AddContactOutcome outcome;
    // The same converted name goes to the server and into the local records, so both file the
    // contact under one group.
    const std::string wireGroup = wireGroupName(request.groupName);
    if (request.checkAlreadyFriend && services.isPrivateFriend(request.xtarnId)) {
        outcome.kind = AddContactOutcome::Kind::AlreadyFriend;
        outcome.alertTitle = "Add Contact";
        outcome.alertMessage = ui::localized("Contact is exist!");
        return outcome;
    }
    const auto reply = services.addContact(request.xtarnId, wireGroup);
    // Returning here means a refused request stores nobody and sends no friend request; it also
    // keeps the reply from being read below.
    if (engine::NgnWebServiceUtils::checkResult(reply) != 0) {
        outcome.kind = AddContactOutcome::Kind::Failed;
        outcome.alertTitle = "Add Contact";
        outcome.alertMessage = ui::localized("Failed to add contact!") + "\r\n\r\n" +
                               ui::localized(engine::NgnWebServiceUtils::getResultInfo(reply));
        return outcome;
    }
    // friendsStored counts the calls to storeFriend, so two records give 2. A reply with no
    // records still ends as Added, and the friend request is still sent.
    for (const auto& record : readDirectoryRecords(foundation::Value(*reply)).records) {
        services.storeFriend(record, wireGroup);
        ++outcome.friendsStored;
    }
    services.sendFriendRequest(request.xtarnId);
    outcome.kind = AddContactOutcome::Kind::Added;
    return outcome;
}

} // namespace zavrel::contacts
