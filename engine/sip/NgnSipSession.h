// The engine's side of one SIP session: identity and state for the engine and the screens (id,
// direction, From/To, parties, compression id, connection state, last SIP code and phrase), over the
// call interface's session. Sessions are held by shared pointers; a session holds itself (keep-alive)
// from creation until the event dispatch sees its dialog end, so it lives until then and until its
// last caller lets go, and no longer. Each class keeps a registry of its live sessions by id.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class SipSession;

namespace zavrel::engine {

class NgnSipStack;

// 0 none, 1 connecting, 2 connected, 3 terminating, 4 terminated.
enum NgnConnectionState : int {
    CONN_STATE_NONE = 0,
    CONN_STATE_CONNECTING,
    CONN_STATE_CONNECTED,
    CONN_STATE_TERMINATING,
    CONN_STATE_TERMINATED
};

class NgnSipSession : public std::enable_shared_from_this<NgnSipSession> {
public:
    virtual ~NgnSipSession();
    NgnSipSession(const NgnSipSession&) = delete;
    NgnSipSession& operator=(const NgnSipSession&) = delete;

    // The call interface's session; null when it could not be made.
    virtual SipSession* getSession() const = 0;

    // The kit session id, cached on first read; 0 without a session.
    long getId();
    bool isOutgoing() const { return mOutgoing; }
    std::shared_ptr<NgnSipStack> getSipStack() const { return mSipStack; }

    bool addHeaderWithName(const std::string& name, const std::string& value);
    bool removeHeaderWithName(const std::string& name);
    bool addCapsWithName(const std::string& name);
    bool addCapsWithName(const std::string& name, const std::string& value);
    bool removeCapsWithName(const std::string& name);

    bool isConnected() const { return mConnectionState == CONN_STATE_CONNECTED; }
    int getConnectionState() const { return mConnectionState; }
    void setConnectionState(int state) { mConnectionState = state; }

    std::string getFromUri() const;
    // Refused ("... is invalid as FromUri") when the call interface refuses the URI; nothing stored then.
    bool setFromUri(const std::string& uri);
    std::string getToUri() const;
    bool setToUri(const std::string& uri);
    // Empty until set: the From URI of an outgoing session, the To URI of an incoming one.
    std::string getLocalPartyUri() const;
    void setLocalPartyUri(const std::string& uri);
    // The To URI of an outgoing session, the From URI of an incoming one, until set.
    std::string getRemotePartyUri() const;
    void setRemotePartyUri(const std::string& uri);
    void setSigCompId(const std::optional<std::string>& compId);
    bool setExpires(unsigned seconds);
    std::string getCallId() const;
    void setCallId(const std::string& callId);

    void setLastSipCode(short code, const std::string& phrase);
    short getLastResponseCode() const { return mLastResponseCode; }
    std::string getLastSipPhrase() const;

    // Passes one header (name, value written with %u) to the session's dialog.
    bool configInt(const std::string& name, int value);
    bool configString(const std::string& name, const std::string& value);

    // YES: the session holds itself; NO: it lets go of that hold. The same value twice does nothing.
    void keepAlive(bool keep);
    bool isKeptAlive() const;

    // The user-visible texts of a registration and of a call result.
    static std::string getRegistrationResult(int code, const std::optional<std::string>& phrase);
    static std::string getInviteResult(int code, const std::optional<std::string>& phrase);

protected:
    explicit NgnSipSession(std::shared_ptr<NgnSipStack> stack);
    // Adds the capabilities every session announces. Call after the call interface's session exists.
    void initialize();

    bool mOutgoing = false;

private:
    // The call interface checks the URI; refused ones are logged and not stored.
    bool setUri(const std::string& uri, bool from);

    std::shared_ptr<NgnSipStack> mSipStack;
    mutable std::mutex mMutex; // the texts below
    std::string mFromUri, mToUri, mLocalPartyUri, mRemotePartyUri, mCallId, mLastSipPhrase;
    std::optional<std::string> mCompId;
    std::atomic<long> mId{-1};
    std::atomic<int> mConnectionState{CONN_STATE_NONE};
    std::atomic<short> mLastResponseCode{0};
    std::shared_ptr<NgnSipSession> mKeepAliveHold;
};

// The live sessions of one class by id. Entries do not keep sessions alive: a session leaves its
// registry when it is freed.
template <typename Session> class NgnSessionRegistry {
public:
    static std::shared_ptr<Session> getSessionWithId(long id) {
        std::lock_guard lock(mutex());
        auto it = map().find(id);
        return it == map().end() ? nullptr : it->second.lock();
    }
    static bool hasSessionWithId(long id) { return getSessionWithId(id) != nullptr; }
    static std::vector<std::shared_ptr<Session>> getAllSessions() {
        std::lock_guard lock(mutex());
        std::vector<std::shared_ptr<Session>> all;
        for (auto& [id, weak] : map())
            if (auto s = weak.lock()) all.push_back(std::move(s));
        return all;
    }
    static size_t count() {
        std::lock_guard lock(mutex());
        return map().size();
    }

protected:
    // Takes a new session: it holds itself until its dialog ends and is registered under its id.
    static std::shared_ptr<Session> keptAndRegistered(Session* created) {
        std::shared_ptr<Session> session(created);
        session->keepAlive(true);
        registerSession(session);
        return session;
    }
    static void registerSession(const std::shared_ptr<Session>& session) {
        std::lock_guard lock(mutex());
        map()[session->getId()] = session;
    }
    static void unregisterSession(long id, const Session* session) {
        std::lock_guard lock(mutex());
        auto it = map().find(id);
        if (it != map().end() && (it->second.expired() || it->second.lock().get() == session))
            map().erase(it);
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::map<long, std::weak_ptr<Session>>& map() {
        static std::map<long, std::weak_ptr<Session>> m;
        return m;
    }
};

} // namespace zavrel::engine
