#include "screens/dialer/FavoriteKinds.h"

#include <algorithm>

namespace zavrel::dialer {

const std::vector<FavoriteKind>& favoriteKinds() {
    static const std::vector<FavoriteKind> kinds = {
        {"Voice call", 1, "type_audio"},
        {"Video call", 3, "type_video"},
        {"Messages", 4, "type_sms"},
    };
    return kinds;
}

FavoriteAction favoriteAction(int mediaType) {
    switch (mediaType) {
    case 1:
        return FavoriteAction::AudioCall;
    case 2:
    case 3:
        return FavoriteAction::AudioVideoCall;
    case 4:
        return FavoriteAction::Chat;
    default:
        return FavoriteAction::None;
    }
}

std::string favoriteIcon(int mediaType) {
    switch (mediaType) {
    case 1:
        return "type_audio";
    case 2:
    case 3:
        return "type_video";
    case 4:
        return "type_sms";
    default:
        return "";
    }
}

void sortFavorites(std::vector<FavoriteRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const FavoriteRow& a, const FavoriteRow& b) {
        return a.displayName < b.displayName;
    });
}

std::vector<FavoritesBarButton> favoritesBarButtons(bool hasFavorites, bool editing) {
    if (!hasFavorites) return {FavoritesBarButton::Add};
    if (editing) return {FavoritesBarButton::Done};
    return {FavoritesBarButton::Add, FavoritesBarButton::Edit};
}

std::string addFavoriteSheetTitle(const std::string& add, const std::string& number,
                                  const std::string& toFavoritesAs) {
    return add + " " + number + " " + toFavoritesAs + ":";
}

} // namespace zavrel::dialer
