/*
 * Checks a profile's SQLite file, replaces it from the template or leaves it alone, then runs
 * statements on one connection and mirrors the favourites in memory. start() goes from file check
 * to connection to favourites; closing clears the ready flag, so the next start checks again.
 * Statements run under the recursive mDatabaseMutex and, outside a DeferredWrites scope, first
 * commit a batch that is still open. The path and ready flag are process-wide behind g_fileMutex;
 * databaseOpen() takes that lock while holding mDatabaseMutex, so code holding g_fileMutex must
 * not wait for mDatabaseMutex.
 */
#include "engine/services/NgnStorageService.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/services/NgnFavorite.h"
#include "engine/services/NgnFavoriteEventArgs.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnWalCheckpointer.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileTrouble.h"
#include "platform/foundation/RunLoop.h"

namespace zavrel::engine {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStorageServiceTag = "NgnStorageService///: ";
// A hist_event table with at most this many columns lacks the four that upgrade_hist_event_table()
// adds: 8 columns become 12, while a table of 9 or more is not altered.
constexpr int kHistEventFirstFormColumns = 8;

// Process-wide: the path of the last check and whether that file is ready.
std::mutex g_fileMutex; // guards g_databasePath and g_fileReady
// Set before the file is examined, so it names the file even when the check then fails.
std::string g_databasePath;
// While true, databaseCheckAndCopy() returns at once without looking at the profile;
// databaseClose() clears it, which is why a profile change has to stop before it starts.
bool g_fileReady = false;
std::mutex g_activeMutex; // guards g_active
// Weak, so that being the active service does not keep a service alive.
std::weak_ptr<NgnStorageService> g_active;
// Serialises the class-level statements (upgrade).
std::mutex g_classExecMutex;

// The template: a shipped NgnDataBase.db when present, else the schema text NgnDataBase.sql.
std::string templatePath() {
    std::string db = foundation::resourcePath("NgnDataBase.db");
    return db.empty() ? foundation::resourcePath("NgnDataBase.sql") : db;
}

// Reads the whole file in binary mode, so line ends arrive unchanged. An empty file succeeds with
// an empty string; false means it could not be opened or reading failed.
bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return bool(in) || in.eof();
}

// A name beside the file that no file has yet: <path>.rejected-<utc time>[-n].
std::string asideName(const std::string& path) {
    // UTC with a resolution of one second, so two rejections within the same second get the same
    // stamp and need the counter below.
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", std::gmtime(&now));
    std::string base = path + ".rejected-" + stamp;
    std::string name = base;
    // The plain name is tried first, then -1, -2 and so on until no file has it; a rename onto an
    // existing name could replace an earlier rejected file.
    for (int n = 1; NgnFileUtils::isFileExist(name); ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

// What SQLite said of a file: only one that is not a database, or whose pages are damaged, is unreadable
// for good. A lock, a busy file, a log that cannot be read or a folder that cannot be written pass or
// lie outside the file: such a file is left alone.
bool unreadable(int code) {
    // Extended result codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and
    // 267 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

constexpr const char* kHistoryWhat = "The message history";

// The empty third field is where a replaced file's new name goes; here the file has not moved.
void tellLeftAlone(const std::string& path, const std::string& reason) {
    foundation::reportFileTrouble({kHistoryWhat, path, "", reason});
}

} // namespace

NgnSqlStatement::~NgnSqlStatement() {
    if (stmt) sqlite3_finalize(stmt);
}

NgnReusedStatement::~NgnReusedStatement() {
    if (!stmt) return;
    // Reset ends the run but keeps the bound values, so they are cleared separately. The statement
    // is not finalized: mStatements still owns it for the next use.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

NgnStorageService::NgnStorageService() = default;

NgnStorageService::~NgnStorageService() {
    databaseClose();
}

std::string NgnStorageService::databaseFileName(const std::string& profile) {
    return profile.empty() ? "NgnDataBase.db" : "NgnDataBase_" + profile + ".db";
}

std::shared_ptr<NgnStorageService> NgnStorageService::activeInstance() {
    std::lock_guard lock(g_activeMutex);
    // Null also when the service that opened the connection has since been destroyed.
    return g_active.lock();
}

std::string NgnStorageService::databasePath() {
    std::lock_guard lock(g_fileMutex);
    return g_databasePath;
}

// Start and stop -----------------------------------------------------------------------------------

bool NgnStorageService::start() {
    tsk_system_log("%sStart()\n", kStorageServiceTag);
    // A file that cannot be used does not fail the start: mDatabase stays null, and statements
    // then log and return failure.
    if (!databaseCheckAndCopy(this)) return true; // runs without a connection
    if (!databaseOpen()) return false;
    load();
    return true;
}

bool NgnStorageService::stop() {
    tsk_system_log("%sStop()\n", kStorageServiceTag);
    databaseClose();
    return true;
}

sqlite3* NgnStorageService::database() {
    std::lock_guard lock(mDatabaseMutex);
    // Code that prepares its own statements on the handle bypasses execSQL(), so the open batch is
    // committed here, before the handle is given out.
    settleDeferredLocked();
    return mDatabase;
}

// Deferred writes -------------------------------------------------------------------------------------

namespace {
// A count rather than a flag, so nested scopes work: with two alive, the end of the inner one
// leaves 1 and writes still join the batch. Being per thread, it leaves other threads outside the
// scope.
thread_local int tDeferredScopes = 0; // DeferredWrites alive on this thread
} // namespace

NgnStorageService::DeferredWrites::DeferredWrites() {
    ++tDeferredScopes;
}

NgnStorageService::DeferredWrites::~DeferredWrites() {
    // Ending the scope does not commit. The batch stays open until the main loop's call or the
    // next statement outside a scope settles it.
    --tDeferredScopes;
}

// Leaves the connection either inside a batch or with none pending. If no batch can be opened the
// caller's write still goes ahead and commits by itself, so this reports nothing back.
void NgnStorageService::joinDeferred() {
    std::lock_guard lock(mDatabaseMutex);
    if (tDeferredScopes == 0) {
        settleDeferredLocked();
        return;
    }
    // Autocommit is off while a transaction is open. The flag set with autocommit on means SQLite
    // has rolled the batch back after an error, so a new one is opened below.
    if (!mDatabase || (mDeferredOpen && !sqlite3_get_autocommit(mDatabase))) return;
    mDeferredOpen = false;
    // Only a service the main loop can reach again batches; otherwise each write commits alone.
    std::weak_ptr<NgnStorageService> self = weak_from_this();
    if (self.expired()) return;
    // Fails, for instance, when a transaction is already open on this connection, since SQLite
    // does not nest BEGIN.
    if (sqlite3_exec(mDatabase, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        tsk_system_warn("%serror: cannot open a batch: %s\n", kStorageServiceTag, sqlite3_errmsg(mDatabase));
        return;
    }
    mDeferredOpen = true;
    // The weak pointer lets the service be destroyed before the main loop gets here. If another
    // statement has already settled the batch, the call finds the flag clear and does nothing; if
    // a newer batch is open by then, it commits that one early, and the newer batch's own call
    // finds nothing left.
    foundation::dispatchMain([self] {
        if (auto storage = self.lock()) storage->commitDeferred();
    });
}

bool NgnStorageService::commitDeferred() {
    std::lock_guard lock(mDatabaseMutex);
    return commitDeferredLocked();
}

// Does nothing on a thread inside a DeferredWrites, so the statements of that scope do not commit
// the batch they belong to.
void NgnStorageService::settleDeferredLocked() {
    if (mDeferredOpen && tDeferredScopes == 0) commitDeferredLocked();
}

bool NgnStorageService::commitDeferredLocked() {
    if (!mDeferredOpen) return true;
    // Cleared before the outcome is known: whichever way this ends, the batch is over and the next
    // joinDeferred() may open another.
    mDeferredOpen = false;
    // A failed statement may have rolled the batch back already.
    if (!mDatabase || sqlite3_get_autocommit(mDatabase)) return true;
    if (sqlite3_exec(mDatabase, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    tsk_system_warn("%serror: batch not committed: %s\n", kStorageServiceTag, sqlite3_errmsg(mDatabase));
    // A COMMIT that fails, on a busy file for example, can leave the transaction open. Without the
    // rollback the next BEGIN would fail and later writes would pile up in the old transaction.
    sqlite3_exec(mDatabase, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool NgnStorageService::databaseOpen() {
    std::lock_guard lock(mDatabaseMutex);
    if (mDatabase) return true;
    const std::string path = databasePath();
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new, empty database
    // without tables; creating the file is copyTemplate()'s work. FULLMUTEX lets several threads
    // use the one connection.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        tsk_system_warn("%sFailed to open database from: %s\n", kStorageServiceTag, path.c_str());
        // SQLite usually hands back a handle even when opening fails, and it has to be closed;
        // closing null does nothing.
        sqlite3_close(db);
        return false;
    }
    // Several threads write the history; wait for a busy file rather than fail at once.
    sqlite3_busy_timeout(db, 5000);
    // Every history change is its own transaction: a write-ahead log with normal syncing keeps each
    // one cheap while a crash still leaves a consistent file.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    // The log goes back into the file on a thread of its own, not inside a commit of the caller's.
    mCheckpointer = std::make_unique<NgnWalCheckpointer>(db, path);
    // Published only now, with the timeout, journal mode and checkpointer in place; the lock held
    // since the top keeps other threads from using it sooner.
    mDatabase = db;
    std::lock_guard activeLock(g_activeMutex);
    // Empty when no shared_ptr owns the service; activeInstance() then returns null although the
    // connection is open.
    g_active = weak_from_this();
    return true;
}

// The order matters: the batch is committed while the connection works, then the kept statements
// and the checkpointer go, as both refer to the connection, and the connection is closed last.
// sqlite3_close() refuses with SQLITE_BUSY while a statement is not finalized. Closing twice does
// no harm, so the destructor may follow stop().
void NgnStorageService::databaseClose() {
    {
        std::lock_guard lock(mDatabaseMutex);
        commitDeferredLocked();
        for (auto& [sql, stmt] : mStatements)
            sqlite3_finalize(stmt);
        mStatements.clear();
        mCheckpointer.reset();
        if (mDatabase) {
            sqlite3_close(mDatabase);
            mDatabase = nullptr;
        }
    }
    {
        std::lock_guard activeLock(g_activeMutex);
        auto active = g_active.lock();
        // Another service may have become active since; its entry is kept. During destruction the
        // weak pointer to this service has already expired, which the null test covers.
        if (!active || active.get() == this) g_active.reset();
    }
    std::lock_guard lock(g_fileMutex);
    g_fileReady = false;
}

// Check and copy -------------------------------------------------------------------------------------

std::string NgnStorageService::setAside(const std::string& path, const std::string& why) {
    const std::string aside = asideName(path);
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec) {
        tsk_system_warn("%sCannot put the rejected database %s aside: %s\n", kStorageServiceTag, path.c_str(),
                        ec.message().c_str());
        tellLeftAlone(path, why + "; it cannot be moved aside: " + ec.message());
        return {};
    }
    // A journal belongs to the file it was written for; left behind it would be replayed into the
    // fresh database.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        // The journal takes the new name plus its own suffix (<aside>-wal), so SQLite still finds
        // it when the kept file is opened.
        if (NgnFileUtils::isFileExist(path + suffix)) fs::rename(path + suffix, aside + suffix, ec);
    }
    tsk_system_log("%sRejected database (%s) kept as %s; a fresh database takes its place\n",
                   kStorageServiceTag, why.c_str(), aside.c_str());
    return aside;
}

// Builds the database under <path>.new and renames it at the end, so a failure half way leaves no
// partial file under the real name. The result is not checked here: its user_version has to equal
// databaseVersion(), or the next check sets the new file aside.
bool NgnStorageService::copyTemplate(const std::string& path) {
    const std::string source = templatePath();
    tsk_system_log("%screating (copy) new database from:%s\n", kStorageServiceTag, source.c_str());
    std::string error;
    const std::string tmp = path + ".new";
    std::error_code ec;
    // A leftover from an interrupted copy would be opened by the schema branch as an existing
    // database, and its create statements could fail on tables already there.
    fs::remove(tmp, ec);
    if (source.empty()) {
        // templatePath() returns an empty string when neither resource exists.
        error = "the template NgnDataBase.db / NgnDataBase.sql is not among the resources";
    } else if (source.size() > 3 && source.compare(source.size() - 3, 3, ".db") == 0) {
        // A shipped database is copied as it is; no SQL runs on it.
        if (!fs::copy_file(source, tmp, fs::copy_options::overwrite_existing, ec)) error = ec.message();
    } else {
        std::string sql;
        sqlite3* db = nullptr;
        if (!readFile(source, sql)) {
            error = "cannot read " + source;
        } else if (sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
                   SQLITE_OK) {
            error = sqlite3_errmsg(db);
        } else {
            char* msg = nullptr;
            // One transaction: the template's statements are written (and synced) once, not each.
            sql = "BEGIN;\n" + sql + "\nCOMMIT;\n";
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK)
                error = msg ? msg : "exec failed";
            sqlite3_free(msg);
        }
        // Closed before the rename below, so the finished file moves with no connection on it. db
        // is still null when the template could not be read, and closing null does nothing.
        sqlite3_close(db);
    }
    if (error.empty()) {
        fs::rename(tmp, path, ec);
        if (ec) error = ec.message();
    }
    if (!error.empty()) {
        fs::remove(tmp, ec);
        tsk_system_warn("%sFailed to copy database to the file system: %s\n", kStorageServiceTag,
                        error.c_str());
        return false;
    }
    return true;
}

// Ends in one of three ways: the file is usable or freshly created (true), it is set aside and
// replaced (true), or it stays as it is and the service runs without it (false). It works on a
// short-lived connection of its own, closed before the file is renamed or databaseOpen() opens it.
// g_fileMutex is held throughout and is not recursive, so nothing called from here may use
// databasePath().
bool NgnStorageService::databaseCheckAndCopy(NgnStorageService* service) {
    std::lock_guard lock(g_fileMutex);
    if (g_fileReady) return true;
    const std::string path =
        NgnFileUtils::generateFilePathFromFileOrDirectory(databaseFileName(service->getProfile()));
    g_databasePath = path;
    tsk_system_log("%sdatabasePath:%s\n", kStorageServiceTag, path.c_str());

    if (NgnFileUtils::isFileExist(path)) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            tsk_system_warn("%sFailed to open database from: %s\n", kStorageServiceTag, path.c_str());
            tellLeftAlone(path, db ? sqlite3_errmsg(db) : "cannot be opened");
            sqlite3_close(db);
            return false;
        }
        // At most one of the two gets a reason. Rejected leads to a fresh database in the file's
        // place, leftAlone leaves the file untouched; both empty means it is usable.
        std::string rejected, leftAlone;
        // Why a step failed: the file is set aside only when it cannot be read at all.
        auto failed = [&](const std::string& what) {
            // The message and code belong to the latest call on db, so this has to run right after
            // the step that failed.
            const std::string why = what.empty() ? sqlite3_errmsg(db) : what + ": " + sqlite3_errmsg(db);
            (unreadable(sqlite3_extended_errcode(db)) ? rejected : leftAlone) = why;
        };
        const int stored = databaseVersion(db);
        if (stored < 0) {
            // databaseVersion() returns -1 when it read no version, so the SQLite error decides
            // what becomes of the file.
            failed("");
        } else if (stored != service->databaseVersion()) {
            tsk_system_log("%sdatabase v-stored=%i and database v-code=%i\n", kStorageServiceTag, stored,
                           service->databaseVersion());
            // Older and newer versions are treated alike, as no conversion between versions
            // exists: a stored 3 against the expected 0 is set aside as "version 3".
            rejected = "version " + std::to_string(stored);
        } else {
            tsk_system_log("%sNo changes: database v-current=%i\n", kStorageServiceTag, stored);
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, "select * from hist_event", -1, &stmt, nullptr) != SQLITE_OK) {
                tsk_system_warn("%serror: %s\n", kStorageServiceTag, sqlite3_errmsg(db));
                // A database without the table is not a history this program can read.
                if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_ERROR)
                    rejected = "no readable hist_event table";
                else
                    failed("hist_event unreadable");
            } else {
                // Preparing checks the table's definition; stepping once also reads its data. An
                // empty table gives SQLITE_DONE and is as good as one with rows.
                const int rc = sqlite3_step(stmt);
                if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
                    const int columns = sqlite3_column_count(stmt);
                    // Finished before the upgrade, so that no read of hist_event is in progress
                    // while its columns are added. The pointer is then nulled because the cleanup
                    // further down would finalize it again.
                    sqlite3_finalize(stmt);
                    stmt = nullptr;
                    if (columns <= kHistEventFirstFormColumns && !upgrade_hist_event_table(db)) {
                        // A column that is there already: a table of another form.
                        if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_ERROR)
                            rejected = "hist_event upgrade failed";
                        else
                            failed("hist_event upgrade failed");
                    }
                } else {
                    failed("hist_event unreadable");
                }
                if (stmt) sqlite3_finalize(stmt);
            }
        }
        sqlite3_close(db);
        if (!leftAlone.empty()) {
            tsk_system_warn("%sDatabase %s cannot be used (%s): left as it is\n", kStorageServiceTag,
                            path.c_str(), leftAlone.c_str());
            tellLeftAlone(path, leftAlone);
            return false;
        }
        if (rejected.empty()) {
            g_fileReady = true;
            return true;
        }
        g_fileReady = false;
        const std::string aside = setAside(path, rejected);
        // The old file is still at the path; copying the template now would overwrite it.
        if (aside.empty()) return false;
        if (!copyTemplate(path)) return false;
        // Reported only once the fresh database is in place, with the name under which the old one
        // is kept.
        foundation::reportFileTrouble({kHistoryWhat, path, aside, rejected});
        g_fileReady = true;
        return true;
    }
    // No file yet, as on the first start with a profile.
    if (!copyTemplate(path)) return false;
    g_fileReady = true;
    return true;
}

int NgnStorageService::databaseVersion(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version;", -1, &stmt, nullptr) != SQLITE_OK) {
        tsk_system_warn("%sFailed to get databaseVersion %s\n", kStorageServiceTag, sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        return -1;
    }
    // Stays -1 if the step gives no row, which the caller takes as a failed read.
    int version = -1;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        version = sqlite3_column_int(stmt, 0);
        tsk_system_log("%sfound databaseVersion=%d\n", kStorageServiceTag, version);
    }
    tsk_system_log("%sused databaseVersion=%d\n", kStorageServiceTag, version);
    sqlite3_finalize(stmt);
    return version;
}

// New columns go to the end of the table, in this order, after those it already has. The first
// failing step ends the upgrade, and db still holds its error for the caller to judge.
bool NgnStorageService::upgrade_hist_event_table(sqlite3* db) {
    static const char* const kSteps[] = {
        "alter table hist_event add msgId varchar(128)",
        "alter table hist_event add schedule double",
        "alter table hist_event add sender text",
        "alter table hist_event add sender_display text",
    };
    for (const char* sql : kSteps)
        if (!_databaseExecSQL(sql, db)) return false;
    return true;
}

// Statements ------------------------------------------------------------------------------------------

namespace {

// One statement on a connection the caller has locked.
bool execOn(sqlite3* db, const std::string& sql, const std::vector<NgnSqlValue>& params) {
    if (!db) {
        tsk_system_warn("%sInvalid database\n", kStorageServiceTag);
        return false;
    }
    NgnSqlStatement s;
    // Compiles the first statement of the text; SQLite would leave anything after it unrun.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) {
        tsk_system_warn("%serror: %s\n", kStorageServiceTag, sqlite3_errmsg(db));
        return false;
    }
    if (!NgnStorageService::bindAll(s.stmt, params)) return false;
    const int rc = sqlite3_step(s.stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        tsk_system_warn("%serror: %s\n", kStorageServiceTag, sqlite3_errmsg(db));
    // A row counts as failure, without a log line, so queries do not belong here. An update or
    // delete that matches nothing still ends in SQLITE_DONE and returns true.
    return rc == SQLITE_DONE;
}

} // namespace

bool NgnStorageService::bindAll(sqlite3_stmt* stmt, const std::vector<NgnSqlValue>& params) {
    // SQLite numbers parameters from 1: for {"abc", int64_t(2)} the text goes to the first ? and
    // the 2 to the second. More values than placeholders fail with SQLITE_RANGE; placeholders
    // without a value stay NULL.
    int index = 1;
    for (const auto& value : params) {
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::nullptr_t>(value)) {
            rc = sqlite3_bind_null(stmt, index);
        } else if (auto i = std::get_if<int64_t>(&value)) {
            rc = sqlite3_bind_int64(stmt, index, *i);
        } else if (auto d = std::get_if<double>(&value)) {
            rc = sqlite3_bind_double(stmt, index, *d);
        } else if (auto s = std::get_if<std::string>(&value)) {
            rc = sqlite3_bind_text(stmt, index, s->data(), int(s->size()), SQLITE_TRANSIENT);
        } else if (auto b = std::get_if<std::vector<uint8_t>>(&value)) {
            rc = sqlite3_bind_blob(stmt, index, b->data(), int(b->size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) {
            tsk_system_warn("%serror: cannot bind parameter %d: %s\n", kStorageServiceTag, index,
                            sqlite3_errstr(rc));
            return false;
        }
        ++index;
    }
    return true;
}

NgnReusedStatement NgnStorageService::reusedStatement(const std::string& sql) {
    std::lock_guard lock(mDatabaseMutex);
    settleDeferredLocked();
    if (!mDatabase) {
        tsk_system_warn("%sInvalid database\n", kStorageServiceTag);
        return NgnReusedStatement(nullptr);
    }
    auto it = mStatements.find(sql);
    // Users of the same text share one statement, so a second use must not begin before the first
    // has gone out of scope: it would rebind and reset the statement under it.
    if (it != mStatements.end()) return NgnReusedStatement(it->second);
    sqlite3_stmt* stmt = nullptr;
    // The persistent flag tells SQLite that the statement will be kept for long. One entry is kept
    // per distinct text, so values belong in parameters; written into the text, they would make
    // the map grow with each new value.
    if (sqlite3_prepare_v3(mDatabase, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
        tsk_system_warn("%serror: %s\n", kStorageServiceTag, sqlite3_errmsg(mDatabase));
        sqlite3_finalize(stmt);
        return NgnReusedStatement(nullptr);
    }
    mStatements.emplace(sql, stmt);
    return NgnReusedStatement(stmt);
}

// For connections other than mDatabase: the upgrade runs on the check's own connection, so it
// needs neither mDatabaseMutex nor the batch handling.
bool NgnStorageService::_databaseExecSQL(const std::string& sql, sqlite3* db) {
    std::lock_guard lock(g_classExecMutex);
    return execOn(db, sql, {});
}

bool NgnStorageService::databaseExecSQL(const std::string& sql, const std::vector<NgnSqlValue>& params) {
    std::lock_guard lock(mDatabaseMutex);
    // Inside a DeferredWrites this does nothing, so the statement joins the batch if
    // joinDeferred() has opened one and otherwise commits by itself.
    settleDeferredLocked();
    return execOn(mDatabase, sql, params);
}

bool NgnStorageService::execSQL(const std::string& sql) {
    return databaseExecSQL(sql, {});
}

bool NgnStorageService::execSQL(const std::string& sql, const std::vector<NgnSqlValue>& params) {
    return databaseExecSQL(sql, params);
}

std::optional<int64_t> NgnStorageService::insertSQL(const std::string& sql,
                                                    const std::vector<NgnSqlValue>& params) {
    std::lock_guard lock(mDatabaseMutex);
    settleDeferredLocked();
    if (!execOn(mDatabase, sql, params)) return std::nullopt;
    // The row id is kept per connection, not per statement. The lock has been held since before
    // the insert, so no other thread's insert through this service can replace it.
    return int64_t(sqlite3_last_insert_rowid(mDatabase));
}

// Profile ---------------------------------------------------------------------------------------------

std::string NgnStorageService::getProfile() {
    std::lock_guard lock(mProfileMutex);
    // A profile that was never set reads as the empty one, which selects NgnDataBase.db.
    return mProfile.value_or(std::string());
}

void NgnStorageService::setProfile(const std::string& profile) {
    {
        std::lock_guard lock(mProfileMutex);
        // The first call gets past this even with an empty profile, because unset differs from
        // empty, so it restarts the service too.
        if (mProfile && *mProfile == profile) return;
        mProfile = profile;
    }
    // Runs after mProfileMutex is released: start() reaches getProfile(), which takes the same
    // non-recursive mutex and would deadlock.
    stop();
    start();
}

// Favourites -------------------------------------------------------------------------------------------

bool NgnStorageService::databaseLoadData() {
    // The new map is filled under mDatabaseMutex and then swapped in under mFavoritesMutex, so
    // readers see the old set or the new one, never a partial one, and the two locks are not held
    // together. Without a connection or a favorites table the result is an empty map, and still
    // true.
    std::map<int64_t, std::shared_ptr<NgnFavorite>> loaded;
    {
        std::lock_guard lock(mDatabaseMutex);
        settleDeferredLocked();
        NgnSqlStatement s;
        if (mDatabase && sqlite3_prepare_v2(mDatabase, "select id,number,mediaType from favorites", -1,
                                            &s.stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s.stmt) == SQLITE_ROW) {
                const int64_t id = sqlite3_column_int(s.stmt, 0);
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 1));
                // A NULL number gives a null pointer, from which a std::string must not be built;
                // it becomes an empty number.
                loaded[id] =
                    std::make_shared<NgnFavorite>(id, text ? text : "", sqlite3_column_int(s.stmt, 2));
            }
        }
    }
    std::lock_guard lock(mFavoritesMutex);
    mFavorites = std::move(loaded);
    return true;
}

std::map<int64_t, std::shared_ptr<NgnFavorite>> NgnStorageService::favorites() {
    std::lock_guard lock(mFavoritesMutex);
    return mFavorites;
}

// The number is compared as exact text, so two spellings of one number count as different.
std::shared_ptr<NgnFavorite> NgnStorageService::favoriteWithNumber(const std::string& number, int mediaType) {
    std::lock_guard lock(mFavoritesMutex);
    for (const auto& [id, f] : mFavorites)
        if (f->number() == number && f->mediaType() == mediaType) return f;
    return nullptr;
}

// Ignores the media type. The map is ordered by row id, so when a number is stored for several
// types the one with the lowest id is returned.
std::shared_ptr<NgnFavorite> NgnStorageService::favoriteWithNumber(const std::string& number) {
    std::lock_guard lock(mFavoritesMutex);
    for (const auto& [id, f] : mFavorites)
        if (f->number() == number) return f;
    return nullptr;
}

// The row is written first because its id is the key of the map; a failed insert leaves the map
// and the favourite's id unchanged. False also for null or for a number already stored with the
// same media type.
bool NgnStorageService::addFavorite(const std::shared_ptr<NgnFavorite>& favorite) {
    if (!favorite || favoriteWithNumber(favorite->number(), favorite->mediaType())) return false;
    const auto id = insertSQL("insert into favorites (number,mediaType) values (?,?)",
                              {favorite->number(), int64_t(favorite->mediaType())});
    if (!id) return false;
    favorite->setId1(*id);
    {
        std::lock_guard lock(mFavoritesMutex);
        mFavorites[*id] = favorite;
    }
    // Posted after mFavoritesMutex is released, so a listener can call favorites() without meeting
    // the lock held here.
    NgnNotificationCenter::postNotificationOnMainThreadWithName(
        kNgnFavoriteEventArgs_Name,
        std::make_shared<NgnFavoriteEventArgs>(*id, FAVORITE_ITEM_ADDED, favorite->mediaType()));
    return true;
}

bool NgnStorageService::deleteFavorite(const std::shared_ptr<NgnFavorite>& favorite) {
    if (!favorite) return false;
    const int64_t id = favorite->id1();
    // The file changes before the map: on failure the favourite stays in both. An id with no row
    // still counts as deleted, and the removal is announced.
    if (!execSQL("delete from favorites where id=?", {id})) return false;
    {
        std::lock_guard lock(mFavoritesMutex);
        mFavorites.erase(id);
    }
    NgnNotificationCenter::postNotificationOnMainThreadWithName(
        kNgnFavoriteEventArgs_Name,
        std::make_shared<NgnFavoriteEventArgs>(id, FAVORITE_ITEM_REMOVED, favorite->mediaType()));
    return true;
}

bool NgnStorageService::deleteFavoriteWithId(int64_t id) {
    std::shared_ptr<NgnFavorite> favorite;
    {
        std::lock_guard lock(mFavoritesMutex);
        auto it = mFavorites.find(id);
        if (it == mFavorites.end()) return false;
        // Holding a shared pointer keeps the favourite alive once the lock is gone. The lock has
        // to go first, as deleteFavorite() takes the same non-recursive mutex.
        favorite = it->second;
    }
    return deleteFavorite(favorite);
}

bool NgnStorageService::clearFavorites() {
    if (!execSQL("delete from favorites")) return false;
    {
        std::lock_guard lock(mFavoritesMutex);
        mFavorites.clear();
    }
    // One reset notice stands for the whole list, in place of a removal notice per favourite.
    NgnNotificationCenter::postNotificationOnMainThreadWithName(
        kNgnFavoriteEventArgs_Name, std::make_shared<NgnFavoriteEventArgs>(FAVORITE_RESET, 511));
    return true;
}

void NgnStorageService::reload() {
    // Walks a copy of the map, so each contact lookup runs without mFavoritesMutex and the map may
    // change meanwhile; the favourites themselves are shared, so the result shows in the service's
    // own map.
    for (const auto& [id, f] : favorites())
        f->reload();
}

} // namespace zavrel::engine
