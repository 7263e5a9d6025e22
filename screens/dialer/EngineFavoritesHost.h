// The favourites screen's host over the engine: the storage service's favourites, the presence
// service, the contacts' avatars, the call entry of the call screens and the buddy list's contacts.
// Chats open through a hook the application sets.
#pragma once

#include <functional>

#include "platform/ui/HookList.h"
#include "screens/dialer/FavoritesHost.h"

namespace zavrel::dialer {

class EngineFavoritesHost : public FavoritesHost {
public:
    explicit EngineFavoritesHost(std::shared_ptr<contacts::ContactsHost> contacts);

    std::function<void(const std::string& number, ui::NavigationController* nav)> openChatHook;
    // The callbacks the wiring gives, as (name, set?).
    ui::HookList hooks() const { return {ui::hook("openChatHook", openChatHook)}; }

    std::vector<FavoriteRow> favorites() override;
    std::optional<FavoriteRow> favoriteWithId(int64_t id) override;
    bool favoriteExists(const std::string& number, int mediaType) override;
    bool addFavorite(const std::string& number, int mediaType) override;
    void deleteFavorite(int64_t id) override;
    std::optional<int> presence(const std::string& number) override;
    ui::Image avatar(const std::string& number) override;
    bool makeAudioCall(const std::string& number) override;
    bool makeAudioVideoCall(const std::string& number) override;
    void openChat(const std::string& number, ui::NavigationController* nav) override;
    std::shared_ptr<contacts::ContactsHost> contactsHost() override { return contacts_; }

private:
    std::shared_ptr<contacts::ContactsHost> contacts_;
};

} // namespace zavrel::dialer
