/*
 * Pairs the outcome of starting or stopping a stack with its phrase, both given at construction
 * and then read through getters.
 */
#pragma once

#include <string>

#include "engine/services/NgnEventArgs.h"

namespace zavrel::engine {

inline constexpr const char* kNgnStackEventArgs_Name = "NgnStackEventArgs_Name";

// Values are written out, so reordering the entries does not change their numbers.
enum NgnStackEventTypes : int {
    STACK_EVENT_NONE = 0, // any other stack event
    STACK_START_OK = 1,
    STACK_START_NOK = 2,
    STACK_STOP_OK = 3,
    STACK_STOP_NOK = 4,
};

class NgnStackEventArgs : public NgnEventArgs {
public:
    NgnStackEventArgs(int eventType, std::string phrase)
        : mEventType(eventType), mPhrase(std::move(phrase)) {}

    int eventType() const { return mEventType; }
    const std::string& phrase() const { return mPhrase; }

private:
    int mEventType;
    std::string mPhrase;
};

} // namespace zavrel::engine
