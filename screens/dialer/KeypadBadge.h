// The dialer tab's badge: the number of unseen missed calls, kept up to date on every history change
// of calls (and every reset), empty when there is none.
#pragma once

#include <functional>
#include <string>

namespace zavrel::dialer {

// "%d" of the count, "" for none.
std::string keypadBadgeValue(unsigned unseenCalls);

class KeypadBadge {
public:
    KeypadBadge(std::function<unsigned()> unseenCalls, std::function<void(const std::string&)> setBadge);
    ~KeypadBadge();
    KeypadBadge(const KeypadBadge&) = delete;
    KeypadBadge& operator=(const KeypadBadge&) = delete;

    void update();

private:
    std::function<unsigned()> unseenCalls_;
    std::function<void(const std::string&)> setBadge_;
};

} // namespace zavrel::dialer
