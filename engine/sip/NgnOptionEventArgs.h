#pragma once

#include <optional>
#include <string>

#include "engine/services/NgnEventArgs.h"

namespace zavrel::engine {

inline constexpr const char* kNgnOptionEventArgs_Name = "NgnOptionEventArgs_Name";

// No event type. All three properties may be set after construction (before posting).
class NgnOptionEventArgs : public NgnEventArgs {
public:
    NgnOptionEventArgs(std::optional<zavrel::foundation::Data> content, std::optional<std::string> xStatus,
                       bool input)
        : mContent(std::move(content)), mXStatus(std::move(xStatus)), mInput(input) {}

    // The OPTIONS body; none when empty.
    const std::optional<zavrel::foundation::Data>& content() const { return mContent; }
    void setContent(std::optional<zavrel::foundation::Data> content) { mContent = std::move(content); }
    // The X-Status header value; none when absent.
    const std::optional<std::string>& xStatus() const { return mXStatus; }
    void setXStatus(std::optional<std::string> xStatus) { mXStatus = std::move(xStatus); }
    // True for an incoming OPTIONS request, false for the answer to one this side sent.
    bool input() const { return mInput; }
    void setInput(bool input) { mInput = input; }

private:
    std::optional<zavrel::foundation::Data> mContent;
    std::optional<std::string> mXStatus;
    bool mInput;
};

} // namespace zavrel::engine
