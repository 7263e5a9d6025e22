#include "screens/dialer/EngineFavoritesHost.h"

#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFavorite.h"
#include "engine/services/NgnFriendPresence.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnStorageService.h"
#include "screens/call/CallViewController.h"

namespace zavrel::dialer {

using engine::NgnEngine;

namespace {
FavoriteRow rowOf(engine::NgnFavorite& f) {
    return FavoriteRow{f.id1(), f.number(), f.mediaType(), f.displayName()};
}
} // namespace

EngineFavoritesHost::EngineFavoritesHost(std::shared_ptr<contacts::ContactsHost> contacts)
    : contacts_(std::move(contacts)) {}

std::vector<FavoriteRow> EngineFavoritesHost::favorites() {
    std::vector<FavoriteRow> rows;
    for (const auto& [id, f] : NgnEngine::getInstance()->getStorageService()->favorites())
        if (f) rows.push_back(rowOf(*f));
    return rows;
}

std::optional<FavoriteRow> EngineFavoritesHost::favoriteWithId(int64_t id) {
    auto all = NgnEngine::getInstance()->getStorageService()->favorites();
    auto found = all.find(id);
    if (found == all.end() || !found->second) return std::nullopt;
    return rowOf(*found->second);
}

bool EngineFavoritesHost::favoriteExists(const std::string& number, int mediaType) {
    return NgnEngine::getInstance()->getStorageService()->favoriteWithNumber(number, mediaType) != nullptr;
}

bool EngineFavoritesHost::addFavorite(const std::string& number, int mediaType) {
    return NgnEngine::getInstance()->getStorageService()->addFavorite(
        std::make_shared<engine::NgnFavorite>(number, mediaType));
}

void EngineFavoritesHost::deleteFavorite(int64_t id) {
    NgnEngine::getInstance()->getStorageService()->deleteFavoriteWithId(id);
}

std::optional<int> EngineFavoritesHost::presence(const std::string& number) {
    auto p = NgnEngine::getInstance()->getPresenceService()->getPresence(number);
    if (!p) return std::nullopt;
    return p->presenceStatus();
}

ui::Image EngineFavoritesHost::avatar(const std::string& number) {
    auto contact = NgnEngine::getInstance()->getContactByPhoneNumber(number);
    const std::string file = contact ? contact->getLocalAvatarFile() : std::string();
    return file.empty() ? ui::Image() : ui::Image::fromFile(file);
}

bool EngineFavoritesHost::makeAudioCall(const std::string& number) {
    return call::CallViewController::makeAudioCallWithRemoteParty(number);
}

bool EngineFavoritesHost::makeAudioVideoCall(const std::string& number) {
    return call::CallViewController::makeAudioVideoCallWithRemoteParty(number);
}

void EngineFavoritesHost::openChat(const std::string& number, ui::NavigationController* nav) {
    if (openChatHook) openChatHook(number, nav);
}

} // namespace zavrel::dialer
