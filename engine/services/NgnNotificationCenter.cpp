/*
 * A stateless front to the foundation's default notification center: the two named forms pack
 * their arguments into a Notification and pass through the plain form, which hands it on.
 */
#include "engine/services/NgnNotificationCenter.h"

namespace zavrel::engine {

using zavrel::foundation::NotificationCenter;

void NgnNotificationCenter::postNotificationOnMainThread(zavrel::foundation::Notification notification) {
    NotificationCenter::defaultCenter().postNotificationOnMainThread(std::move(notification));
}

void NgnNotificationCenter::postNotificationOnMainThreadWithName(const std::string& name,
                                                                 zavrel::foundation::ObjectPtr object) {
    // The user info is left empty, so observers of this form get their data from the object.
    postNotificationOnMainThread({name, std::move(object), {}});
}

void NgnNotificationCenter::postNotificationOnMainThreadWithName(const std::string& name,
                                                                 zavrel::foundation::ObjectPtr object,
                                                                 zavrel::foundation::Dictionary userInfo) {
    postNotificationOnMainThread({name, std::move(object), std::move(userInfo)});
}

} // namespace zavrel::engine
