// The process-wide engine: creates, owns, starts and stops the services, keeps the signed-in account's
// state, the second-server table, the auto-answer list and the engine's work-pool thread.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/services/NgnBaseService.h"
#include "platform/foundation/Value.h"

namespace zavrel::foundation {
class Timer;
struct Notification;
} // namespace zavrel::foundation

namespace zavrel::engine {

class NgnConfigurationService;
class NgnNetworkService;
class NgnHttpClientService;
class NgnProfileService;
class NgnSipService;
class NgnFriendService;
class NgnPresenceService;
class NgnStorageService;
class NgnContactService;
class NgnHistoryService;
class NgnSoundService;
class NgnContact;
class NgnGroupTree;
class NgnGroupUser;
class NgnWorkPoolThread;

// The service slots, in start order.
enum class NgnServiceSlot {
    Configuration,
    Network,
    Storage,
    Contact,
    Sip,
    HttpClient,
    History,
    Sound,
    Profile,
    Friend,
    Presence,
    Count
};

class NgnEngine {
public:
    // The one engine of the process, created on the first call (the application calls it first on the
    // main thread, before any other thread uses the engine). It lives until the process ends.
    static NgnEngine* getInstance();
    // Once per process: prepares the native media and SIP stack.
    static void initialize();

    // A separate engine (tests); the application uses getInstance().
    NgnEngine();
    ~NgnEngine();
    NgnEngine(const NgnEngine&) = delete;
    NgnEngine& operator=(const NgnEngine&) = delete;

    bool start();
    bool stop();
    bool isStarted() const { return mStarted; }

    // Service getters: each creates its service on the first call and keeps it for the engine's life.
    std::shared_ptr<NgnConfigurationService> getConfigurationService();
    std::shared_ptr<NgnNetworkService> getNetworkService();
    std::shared_ptr<NgnHttpClientService> getHttpClientService();
    std::shared_ptr<NgnSipService> getSipService();
    std::shared_ptr<NgnProfileService> getProfileService();
    std::shared_ptr<NgnFriendService> getFriendService();
    std::shared_ptr<NgnPresenceService> getPresenceService();
    std::shared_ptr<NgnStorageService> getStorageService();
    std::shared_ptr<NgnContactService> getContactService();
    std::shared_ptr<NgnHistoryService> getHistoryService();
    std::shared_ptr<NgnSoundService> getSoundService();
    // The service of a slot, created when the slot has a factory; none for a slot without a service.
    std::shared_ptr<NgnBaseService> getService(NgnServiceSlot slot);
    // Puts a service into a slot in place of the one its factory would make (before start).
    void setService(NgnServiceSlot slot, std::shared_ptr<NgnBaseService> service);

    std::string profile() const;
    void setProfile(const std::string& profile);
    std::string xtarnID() const;
    void setXtarnID(const std::string& xtarnId);
    void registerOK();

    // Empty when push notifications are disabled, else the stored token (possibly empty).
    std::string deviceToken() const;
    void setDeviceToken(const std::string& token);
    bool disablePushNotifications() const { return mDisablePushNotifications; }
    void setDisablePushNotifications(bool disable);

    int deviceType();
    // The code of a hardware model string such as "iPhone5,2"; 0 for other machines.
    static int deviceTypeOfModel(const std::string& model);
    int orientation() const { return mOrientation; }
    // One accelerometer sample in units of g; posts "NgnOrientationTag" when the orientation changes.
    void handleAccelerate(double x, double y, double z);

    bool myInfoDownloaded() const { return mMyInfoDownloaded; }
    // The signed-in user as a contact: one object for the engine's life, updated in place.
    std::shared_ptr<NgnContact> myContact() const { return mMyContact; }
    std::string countryCode() const;
    void setCountryCode(const std::string& code);

    // Account changes through the web API (blocking; call them off the main thread).
    void downloadMyInformation();
    bool changeMyPassword(const std::string& newPassword);
    bool changeMyDisplayName(const std::string& name);
    bool changeMyAvatar(const std::string& path);
    void queryMeetings();
    void checkMyMCUMeeting();

    // Queues work on the engine's work-pool thread (dropped when the engine is not started).
    void addBackgroundWork(std::function<void()> work);

    // The signed-in user for their own id, else the friend service's contact, else the address book's
    // (numbers as stored); none for an empty number.
    std::shared_ptr<NgnContact> getContactByPhoneNumber(const std::string& number);
    // Whether the friend service alone knows the number.
    bool checkContactByPhoneNumber(const std::string& number);
    // The friends' and the address book's contacts by index key ("~" for none), each list by name.
    std::map<std::string, std::vector<std::shared_ptr<NgnContact>>> getAllContactsByGroup();
    // The company directory, as the friend service's database holds it.
    std::vector<std::shared_ptr<NgnGroupTree>> getAllGroupTree();
    std::vector<std::shared_ptr<NgnGroupTree>>
    getGroupTreesFromDatabaseByParentGroupTreeId(const std::string& parentId);
    std::vector<std::shared_ptr<NgnGroupUser>> getGroupUsersByGroupId(const std::string& groupId);
    std::vector<std::shared_ptr<NgnGroupUser>> getGroupUsersByName(const std::string& text);
    int getGroupUsersCountFromDatabaseByGroupId(const std::string& groupId);
    // Observed while started: a friend-list change (event type 0) re-resolves the favourites' contacts.
    void onContactEvent(const foundation::Notification& notification);
    // Observed while started: each registration accepted gives the signed-in account (DataApp) its id and
    // password, whichever road signed it in (the login screen, a link).
    void onRegistrationEvent(const foundation::Notification& notification);

    void enableAutoAnswerForCallId(const std::string& callId);
    bool shouldAutoAcceptCallForCallId(const std::string& callId);

    std::optional<std::string> getSecondServers(const std::string& realm);
    void putSecondServers(const std::string& realm, const std::string& servers);

    bool startKeepAwake();
    bool stopKeepAwake();
    void keepAwakeCallback();
    bool isKeepAwakeScheduled() const;

    // Documents-folder paths of the engine's files.
    static std::string secondServersPath();
    static std::string mediaDirectoryName() { return "Quillstream/root/media"; }
    static std::string avatarDirectoryName() { return "avatar"; }

private:
    std::shared_ptr<NgnBaseService> serviceAt(NgnServiceSlot slot);
    template <class T> std::shared_ptr<T> typedService(NgnServiceSlot slot);
    void loadSecondServers();
    void setMyAccountStrings(const std::string& accountName, const std::string& name,
                             const std::string& email, const std::string& avatar);

    mutable std::mutex mServicesMutex; // guards mServices
    std::shared_ptr<NgnBaseService> mServices[size_t(NgnServiceSlot::Count)];

    std::atomic<bool> mStarted{false};
    mutable std::mutex mAccountMutex; // guards mProfile, mXtarnID, mDeviceToken, mCountryCode
    std::string mProfile;
    std::string mXtarnID;
    std::optional<std::string> mDeviceToken;
    std::string mCountryCode;
    std::atomic<bool> mDisablePushNotifications{false};
    std::atomic<int> mOrientation{1};
    std::atomic<bool> mMyInfoDownloaded{false};
    std::atomic<int> mDeviceType{0};
    std::shared_ptr<NgnContact> mMyContact; // set by the constructor, never replaced

    std::mutex mAutoAnswerMutex; // guards mPendingCallIds
    std::deque<std::string> mPendingCallIds;

    std::mutex mServersMutex; // guards mServers and the writes of servers.dat
    foundation::Dictionary mServers;

    std::mutex mWorkMutex; // guards mWorkPoolThread and mStoppedPools
    std::shared_ptr<NgnWorkPoolThread> mWorkPoolThread;
    // Stopped workers whose last item may still run: the destructor waits for them, as their items
    // use the engine.
    std::vector<std::shared_ptr<NgnWorkPoolThread>> mStoppedPools;

    mutable std::mutex mKeepAwakeMutex; // guards mKeepAwakeTimer
    std::shared_ptr<foundation::Timer> mKeepAwakeTimer;
};

} // namespace zavrel::engine
