/*
 * Resolves a favourite's number to a contact on first need and keeps the answer, a miss included,
 * until reload() asks again; naming and ordering both go through contact().
 */
#include "engine/services/NgnFavorite.h"

#include "engine/services/NgnContact.h"
#include "engine/services/NgnContactLookup.h"

namespace zavrel::engine {

NgnFavorite::NgnFavorite(int64_t id, std::string number, int mediaType)
    : mId(id), mNumber(std::move(number)), mMediaType(mediaType) {}

std::shared_ptr<NgnContact> NgnFavorite::contact() {
    std::lock_guard lock(mMutex);
    if (!mContactAlreadyChecked && !mContact) {
        mContactAlreadyChecked = true;
        mContact = ngnLookupContactByPhoneNumber(mNumber);
    }
    return mContact;
}

void NgnFavorite::reload() {
    // Looked up before the lock is taken, so other threads can still get the kept contact
    // meanwhile.
    auto found = ngnLookupContactByPhoneNumber(mNumber);
    std::lock_guard lock(mMutex);
    mContactAlreadyChecked = true;
    mContact = std::move(found);
}

std::string NgnFavorite::displayName() {
    if (auto c = contact()) return c->displayName();
    return mNumber;
}

int NgnFavorite::compareFavoriteByDisplayName(NgnFavorite& other) {
    const int c = displayName().compare(other.displayName());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace zavrel::engine
