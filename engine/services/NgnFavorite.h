// A number (or service id) the user marked for quick access, with the media type it is for.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zavrel::engine {

class NgnContact;

class NgnFavorite {
public:
    NgnFavorite(int64_t id, std::string number, int mediaType);
    NgnFavorite(std::string number, int mediaType) : NgnFavorite(0, std::move(number), mediaType) {}

    int64_t id1() const { return mId; }
    void setId1(int64_t id) { mId = id; }
    const std::string& number() const { return mNumber; }
    int mediaType() const { return mMediaType; }

    // The contact of the number, looked up once through the engine's contact lookup.
    std::shared_ptr<NgnContact> contact();
    // Drops the kept contact and looks the number up again.
    void reload();
    // The contact's display name, else the number.
    std::string displayName();
    int compareFavoriteByDisplayName(NgnFavorite& other);

    std::shared_ptr<void> opaque;

private:
    std::atomic<int64_t> mId;
    const std::string mNumber;
    const int mMediaType;
    std::mutex mMutex; // guards mContact and mContactAlreadyChecked
    std::shared_ptr<NgnContact> mContact;
    bool mContactAlreadyChecked = false;
};

} // namespace zavrel::engine
