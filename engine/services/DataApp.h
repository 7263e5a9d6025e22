// The signed-in account: the service id and the password it signed in with. The application writes it
// whenever a registration succeeds, whichever road signed it in (the login screen, a link); the
// whiteboard (the transport's user, the register texts, the group request, the invitation's
// self-check), the video upload and the document features read it. It sits here, below all of them,
// because it belongs to the account rather than to any one screen.
#pragma once

#include <mutex>
#include <string>

namespace zavrel::engine {

class DataApp {
public:
    // The one record, created on the first call.
    static DataApp& getInstance();

    // Stores the text as the user name and returns it (a setter in the shape of a getter).
    std::string getUsername(const std::string& username);
    // Empty before the first login.
    std::string username() const;
    void setUsername(const std::string& username);
    std::string passWord() const;
    void setPassWord(const std::string& password);
    // At logout the password is forgotten; the user name stays until the next login replaces it.
    void logout();

    DataApp(const DataApp&) = delete;
    DataApp& operator=(const DataApp&) = delete;

private:
    DataApp() = default;
    mutable std::mutex mutex_; // guards username_ and passWord_: written on the main thread, read anywhere
    std::string username_;
    std::string passWord_;
};

} // namespace zavrel::engine
