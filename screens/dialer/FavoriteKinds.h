// The favourites' rules as plain values: the media kinds a favourite can have (the sheet's buttons,
// in order), what a tap on each does, its row icon, the order of the list and its bar buttons.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zavrel::dialer {

struct FavoriteKind {
    const char* title; // localisation key
    int mediaType;
    const char* icon;
};

// "Voice call" 1 "type_audio", "Video call" 3 "type_video", "Messages" 4 "type_sms".
const std::vector<FavoriteKind>& favoriteKinds();

enum class FavoriteAction { None, AudioCall, AudioVideoCall, Chat };
// 1 voice, 2 and 3 video, 4 chat; anything else nothing.
FavoriteAction favoriteAction(int mediaType);
// "type_audio", "type_video" (also for 2), "type_sms", "" for other types.
std::string favoriteIcon(int mediaType);

struct FavoriteRow {
    int64_t id = 0;
    std::string number;
    int mediaType = 4;
    std::string displayName; // the contact's name, or the number
};

// By display name, plain byte comparison; equal names keep their order.
void sortFavorites(std::vector<FavoriteRow>& rows);

enum class FavoritesBarButton { Add, Edit, Done };
// Done alone while editing, Add then Edit with favourites, Add alone without.
std::vector<FavoritesBarButton> favoritesBarButtons(bool hasFavorites, bool editing);

// The sheet title: "Add <number> to Favorites as:" from the localised pieces.
std::string addFavoriteSheetTitle(const std::string& add, const std::string& number,
                                  const std::string& toFavoritesAs);

} // namespace zavrel::dialer
