// A base holding one mutex, for the call interface objects that serialise their callers.
#pragma once

#include <mutex>

class SafeObject {
public:
    SafeObject() = default;
    virtual ~SafeObject() = default;
    SafeObject(const SafeObject&) = delete;
    SafeObject& operator=(const SafeObject&) = delete;

    int Lock() const {
        mMutex.lock();
        return 0;
    }
    int UnLock() const {
        mMutex.unlock();
        return 0;
    }

private:
    mutable std::mutex mMutex;
};
