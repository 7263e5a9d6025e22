// A call's duration, counted from the moment it connected, so a page that appears again during the
// call shows the same count instead of starting over.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zavrel::call {

// "%02d:%02d" of minutes (not capped) and seconds; negative counts show as 00:00.
std::string callDurationText(long seconds);

class CallDuration {
public:
    // `now` gives seconds on a clock that does not jump (the steady clock unless a test hands one in).
    explicit CallDuration(std::function<double()> now = {});

    // Notes the connect moment once per call; later calls keep the first moment.
    void connected();
    void reset();
    bool isCounting() const { return connectedAt_.has_value(); }
    long elapsedSeconds() const;
    std::string text() const { return callDurationText(elapsedSeconds()); }

private:
    std::function<double()> now_;
    std::optional<double> connectedAt_;
};

} // namespace zavrel::call
