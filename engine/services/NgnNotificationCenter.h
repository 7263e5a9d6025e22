// Posting events to the main thread: the poster (any thread) never waits, observers run on the main
// thread one at a time, and posts from one thread arrive in the order they were made. A post made on
// the main thread is delivered after the posting call has returned.
#pragma once

#include <string>

#include "platform/foundation/NotificationCenter.h"

namespace zavrel::engine {

// Names without an event class of their own (each event class's header names its own).
inline constexpr const char* kNgnPresenceEventArgs_Name = "NgnPresenceEventArgs_Name";
// No object; the user info is a dictionary of strings whose "key" says which kind.
inline constexpr const char* kNgnAppEventArgs_Name = "NgnAppEventArgs_Name";
inline constexpr const char* kNgnOrientationTag = "NgnOrientationTag";
inline constexpr const char* kDeviceTokenTag = "DeviceTokenTag";
// Posted synchronously on the changing thread by the configuration service, not through this class.
inline constexpr const char* kNgnUserDefaultsDidChangeNotification = "NgnUserDefaultsDidChangeNotification";

class NgnNotificationCenter {
public:
    NgnNotificationCenter() = delete;

    static void postNotificationOnMainThread(zavrel::foundation::Notification notification);
    static void postNotificationOnMainThreadWithName(const std::string& name,
                                                     zavrel::foundation::ObjectPtr object = nullptr);
    static void postNotificationOnMainThreadWithName(const std::string& name,
                                                     zavrel::foundation::ObjectPtr object,
                                                     zavrel::foundation::Dictionary userInfo);
};

} // namespace zavrel::engine
