// The contacts screens over the running engine: copies of the friend service's groups and of the
// company directory with the presence service's statuses, the web API, the storage service's
// favourites and the first camera. Screens of other features (details, chat, calls) are opened
// through the callbacks the application sets; unset, the screens say they are not available.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/HookList.h"
#include "screens/contacts/AddContactViewController.h"
#include "screens/contacts/AddUser.h"
#include "screens/contacts/ContactDetailsController.h"
#include "screens/contacts/ContactsHost.h"

namespace zavrel::engine {
class NgnContact;
}

namespace zavrel::contacts {

// The copy of a contact the rows need, with its presence now.
Person personOf(const std::shared_ptr<engine::NgnContact>& contact);
DetailsContact detailsContactOf(const engine::NgnContact& contact);

class EngineContactsHost : public ContactsHost,
                           public DirectorySearchHost,
                           public AddUserHost,
                           public ContactDetailsHost {
public:
    // Main thread only: set by the application.
    std::function<bool(const std::shared_ptr<engine::NgnContact>&)> showContactDetails;
    std::function<bool(const std::string& number)> showChat;
    std::function<bool(const std::string& number, bool video)> makeCall;
    // The meeting screens, once they exist.
    std::function<bool(const std::vector<MeetingParticipant>&)> showParticipantSelector, submitMeetingWith,
        callMCUWith;
    // The callbacks the wiring gives, as (name, set?).
    ui::HookList hooks() const {
        return {ui::hook("showContactDetails", showContactDetails),
                ui::hook("showChat", showChat),
                ui::hook("makeCall", makeCall),
                ui::hook("showParticipantSelector", showParticipantSelector),
                ui::hook("submitMeetingWith", submitMeetingWith),
                ui::hook("callMCUWith", callMCUWith),
                ui::hook("showScannedContent", showScannedContent)};
    }

    // ContactsHost
    std::map<std::string, std::vector<Person>> privateGroups() override;
    std::map<std::string, std::vector<Person>> allContactsByGroup() override;
    CompanyDirectory companyDirectory() override;
    std::vector<Person> searchDirectory(const std::string& keyword) override;
    std::optional<std::string> ownId() override;
    bool openContactDetails(const Person& person) override;
    bool deleteUsers(const std::vector<std::string>& numbers) override;
    bool deleteGroup(const std::string& name) override;
    std::vector<FavoriteEntry> favorites() override;
    void removeFavorite(int64_t id) override;
    std::vector<DirectoryRecord> lookupDirectory(const std::string& xtarnId) override;
    bool openScannedContent(const std::string& firstLine, bool isLink) override;
    bool openParticipantSelector(const std::vector<MeetingParticipant>& participants) override;
    bool submitMeeting(const std::vector<MeetingParticipant>& participants) override;
    bool callMCU(const std::vector<MeetingParticipant>& participants) override;
    std::function<bool(const std::string& firstLine, bool isLink)> showScannedContent;

    // DirectorySearchHost
    engine::NgnWebReply getUserList(const std::string& search, int from, int count) override;
    bool isPersonalFriend(const std::string& xtarnId) override;
    std::vector<std::string> groupNames() override;
    std::vector<std::string> groupsIncludingContact(const std::string& xtarnId) override;
    std::shared_ptr<AddContactServices> addContactServices() override;
    bool openContactDetails(const DirectoryRecord& record) override;
    // The engine's contact of a directory record when it knows one, else a new service contact of it.
    std::shared_ptr<engine::NgnContact> contactForRecord(const DirectoryRecord& record);

    // AddUserHost
    std::optional<av::CameraDevice> scannerCamera() override;

    // ContactDetailsHost
    bool engineKnowsContact(const std::string& xtarnId) override;
    bool openChat(const std::string& number) override;
    bool call(const std::string& number, bool video) override;
    bool hasFavorite(const std::string& number) override;
    bool addFavorite(const std::string& number) override;
    bool moveContact(const std::string& xtarnId, const std::string& wireGroup) override;
    bool deleteContact(const std::string& xtarnId) override;

private:
    std::string ownIdText();
};

} // namespace zavrel::contacts
