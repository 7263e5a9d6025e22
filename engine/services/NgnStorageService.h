// The storage service: the per-profile SQLite file that holds the call and chat history (hist_event)
// and the favourites (favorites). It prepares the file from the template, checks its version and
// columns, opens one connection and runs statements for the other services.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/services/NgnBaseService.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zavrel::engine {

class NgnFavorite;
class NgnWalCheckpointer;

// A prepared statement finalized when it goes out of scope.
struct NgnSqlStatement {
    sqlite3_stmt* stmt = nullptr;
    NgnSqlStatement() = default;
    NgnSqlStatement(const NgnSqlStatement&) = delete;
    NgnSqlStatement& operator=(const NgnSqlStatement&) = delete;
    ~NgnSqlStatement();
};

// A statement the connection keeps prepared (see NgnStorageService::reusedStatement). When it goes out
// of scope it is reset and its values cleared, so that it holds no read transaction open.
struct NgnReusedStatement {
    sqlite3_stmt* stmt = nullptr;
    explicit NgnReusedStatement(sqlite3_stmt* s) : stmt(s) {}
    NgnReusedStatement(const NgnReusedStatement&) = delete;
    NgnReusedStatement& operator=(const NgnReusedStatement&) = delete;
    ~NgnReusedStatement();
};

// A value bound to a statement parameter; text and blobs are copied by SQLite.
using NgnSqlValue = std::variant<std::nullptr_t, int64_t, double, std::string, std::vector<uint8_t>>;

class NgnStorageService : public NgnBaseService, public std::enable_shared_from_this<NgnStorageService> {
public:
    NgnStorageService();
    ~NgnStorageService() override;

    bool start() override;
    bool stop() override;

    // The version the code expects of the file (PRAGMA user_version).
    int databaseVersion() const { return 0; }
    // The open connection, or null while closed. Statements prepared on it by other code must hold
    // databaseMutex() from prepare to finalize, so that row ids and errors stay theirs.
    sqlite3* database();
    std::recursive_mutex& databaseMutex() { return mDatabaseMutex; }

    // The statement of that text, prepared on its first use and kept until the connection closes: the
    // history runs the same few statements for every chat message. Hold databaseMutex() while it is in
    // use. stmt is null (logged) when there is no connection or the text does not prepare.
    NgnReusedStatement reusedStatement(const std::string& sql);

    // Writes that may wait for the end of this turn of the main loop (the receipts of one read from the
    // server) share one transaction instead of a commit each. While a DeferredWrites lives on a thread,
    // its writes that call joinDeferred() go into the open batch; the main loop commits the batch on its
    // next turn, and any statement outside such a scope, on any thread, commits it first: a write
    // reported done outside the scope never waits in it. What the batched writes announce through the
    // main thread is delivered after that commit (the main loop runs its calls in order).
    class DeferredWrites {
    public:
        DeferredWrites();
        ~DeferredWrites();
        DeferredWrites(const DeferredWrites&) = delete;
        DeferredWrites& operator=(const DeferredWrites&) = delete;
    };
    // Before a write, holding databaseMutex(): inside a DeferredWrites, opens the batch if none is open;
    // outside, commits the open batch.
    void joinDeferred();
    // Commits the open batch, if any; false (logged, rolled back) when the commit fails.
    bool commitDeferred();

    // Runs one statement; true only when SQLite reports it done (a statement giving a row fails).
    bool execSQL(const std::string& sql);
    // The same with parameters bound by position (values never go into the statement text).
    bool execSQL(const std::string& sql, const std::vector<NgnSqlValue>& params);
    // An INSERT with bound parameters; the new row id, or none on failure.
    std::optional<int64_t> insertSQL(const std::string& sql, const std::vector<NgnSqlValue>& params);

    std::string getProfile();
    // Another profile closes the connection and opens the profile's own file.
    void setProfile(const std::string& profile);
    // Re-resolves the favourites' contacts.
    void reload();

    // Favourites: the map from row id to favourite (a copy of the map, sharing the objects).
    std::map<int64_t, std::shared_ptr<NgnFavorite>> favorites();
    std::shared_ptr<NgnFavorite> favoriteWithNumber(const std::string& number, int mediaType);
    std::shared_ptr<NgnFavorite> favoriteWithNumber(const std::string& number);
    bool addFavorite(const std::shared_ptr<NgnFavorite>& favorite);
    bool deleteFavorite(const std::shared_ptr<NgnFavorite>& favorite);
    bool deleteFavoriteWithId(int64_t id);
    bool clearFavorites();

    // "NgnDataBase.db" without a profile, else "NgnDataBase_<profile>.db".
    static std::string databaseFileName(const std::string& profile);
    // The path chosen by the last check (process-wide).
    static std::string databasePath();
    // The service whose connection is open (the database is process-wide); none while all are closed.
    static std::shared_ptr<NgnStorageService> activeInstance();

    // Binds values by position; false (logged) when a bind fails.
    static bool bindAll(sqlite3_stmt* stmt, const std::vector<NgnSqlValue>& params);

private:
    static bool databaseCheckAndCopy(NgnStorageService* service);
    static int databaseVersion(sqlite3* db);
    static bool upgrade_hist_event_table(sqlite3* db);
    static bool _databaseExecSQL(const std::string& sql, sqlite3* db);
    // Puts a rejected file aside under a new name (never deletes it) and returns that name; empty when
    // it stays in place.
    static std::string setAside(const std::string& path, const std::string& why);
    // Writes a fresh database from the template to the path.
    static bool copyTemplate(const std::string& path);

    bool databaseOpen();
    void databaseClose();
    bool databaseExecSQL(const std::string& sql, const std::vector<NgnSqlValue>& params);
    bool databaseLoadData();
    bool load() { return databaseLoadData(); }
    // Holding mDatabaseMutex: outside a DeferredWrites, commits the open batch.
    void settleDeferredLocked();
    bool commitDeferredLocked();

    std::recursive_mutex mDatabaseMutex; // guards mDatabase and every statement on it
    sqlite3* mDatabase = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> mStatements; // kept statements of mDatabase
    std::unique_ptr<NgnWalCheckpointer> mCheckpointer;          // of mDatabase
    bool mDeferredOpen = false; // guarded by mDatabaseMutex: a batch of deferred writes is open on mDatabase
    std::mutex mProfileMutex;   // guards mProfile
    std::optional<std::string> mProfile;
    std::mutex mFavoritesMutex; // guards mFavorites
    std::map<int64_t, std::shared_ptr<NgnFavorite>> mFavorites;
};

} // namespace zavrel::engine
