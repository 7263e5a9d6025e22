// What the favourites screen needs of the rest of the application: the storage service's favourites,
// presence and avatars of their numbers, calls and chats, and the buddy list to pick a contact from.
// The application hands in one backed by the engine; tests hand in fakes. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "screens/dialer/FavoriteKinds.h"

namespace ui {
class NavigationController;
}
namespace zavrel::contacts {
class ContactsHost;
}

namespace zavrel::dialer {

class FavoritesHost {
public:
    virtual ~FavoritesHost() = default;
    virtual std::vector<FavoriteRow> favorites() = 0;
    virtual std::optional<FavoriteRow> favoriteWithId(int64_t id) = 0;
    virtual bool favoriteExists(const std::string& number, int mediaType) = 0;
    // False when the favourite was not stored.
    virtual bool addFavorite(const std::string& number, int mediaType) = 0;
    virtual void deleteFavorite(int64_t id) = 0;
    // The presence status of the number, none when unknown.
    virtual std::optional<int> presence(const std::string& number) = 0;
    // The contact's own picture, or a null image.
    virtual ui::Image avatar(const std::string& number) = 0;
    virtual bool makeAudioCall(const std::string& number) = 0;
    virtual bool makeAudioVideoCall(const std::string& number) = 0;
    // Pushes the chat with the number on the navigation controller.
    virtual void openChat(const std::string& number, ui::NavigationController* nav) = 0;
    // The contacts the buddy list picker shows.
    virtual std::shared_ptr<contacts::ContactsHost> contactsHost() = 0;
};

} // namespace zavrel::dialer
