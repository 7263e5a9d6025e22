/*
 * Keeps one process-wide account record whose accessors take the same mutex, so reads and writes
 * from different threads do not interleave.
 */
#include "engine/services/DataApp.h"

namespace zavrel::engine {

DataApp& DataApp::getInstance() {
    static DataApp instance;
    return instance;
}

std::string DataApp::getUsername(const std::string& username) {
    std::lock_guard lock(mutex_);
    username_ = username;
    return username_;
}

// Returned by value, since a reference would be read after the lock is released.
std::string DataApp::username() const {
    std::lock_guard lock(mutex_);
    return username_;
}

void DataApp::setUsername(const std::string& username) {
    std::lock_guard lock(mutex_);
    username_ = username;
}

std::string DataApp::passWord() const {
    std::lock_guard lock(mutex_);
    return passWord_;
}

void DataApp::setPassWord(const std::string& password) {
    std::lock_guard lock(mutex_);
    passWord_ = password;
}

// username_ is left alone, so username() still answers afterwards.
void DataApp::logout() {
    std::lock_guard lock(mutex_);
    passWord_.clear();
}

} // namespace zavrel::engine
