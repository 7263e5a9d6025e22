/*
 * Stores contacts, the group tree and group members in an SQLite file per profile under the
 * documents folder. A Session checks or builds that file and opens it, nested Sessions share the
 * connection, and the outermost closes it. The query methods need that open connection; without it
 * their statements do not prepare and they report failure or no rows. Row writes go through
 * step(), which binds the values and logs the outcome. A Transaction groups several writes and
 * rolls them back unless commit() succeeds.
 */
#include "engine/services/NgnFriendDatabase.h"

#include <cstdio>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/services/NgnGroupTree.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"

namespace zavrel::engine {

namespace {

constexpr const char* kFriendDatabaseTag = "NgnFriendService///: ";
// Written to dbSettings when a file is built and looked for when an existing one is checked.
// Raising it makes files with the old number fail that check, so they are set aside and rebuilt
// from the template.
constexpr int kVersion = 2;

// The order is a contract: getGroupUserFromStatement() reads by these positions, and valuesOf()
// lists its values the same way. user_id must stay first, because updateGroupUser() takes it from
// there for its WHERE clause.
constexpr const char* kGroupUserColumns = "\"user_id\",\"user_name\",\"user_email\",\"accountName\",\"age\","
                                          "\"avatar\",\"city\",\"country\",\"dob\","
                                          "\"email\",\"gender\",\"name\",\"role_id\",\"state\"";

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// SQL NULL arrives as a null pointer and becomes an empty string, so callers cannot tell the two
// apart. The text is copied because SQLite's pointer is only good until the next step or finalise.
std::string columnText(sqlite3_stmt* stmt, int column) {
    const unsigned char* text = sqlite3_column_text(stmt, column);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

// A prepared statement with its values bound, finalised when it goes.
class Statement {
public:
    // A null db or SQL that does not compile leaves mStmt null, which step() reports as
    // SQLITE_ERROR, so callers may step without asking ok() first. SQLite counts parameters from
    // 1, hence i + 1, and SQLITE_TRANSIENT makes it copy each text, so the values may be
    // temporaries.
    Statement(sqlite3* db, const std::string& sql, const std::vector<std::string>& values = {}) {
        if (!db || sqlite3_prepare_v2(db, sql.c_str(), -1, &mStmt, nullptr) != SQLITE_OK) {
            if (db) tsk_system_warn("%serror: %s\n", kFriendDatabaseTag, sqlite3_errmsg(db));
            mStmt = nullptr;
            return;
        }
        for (size_t i = 0; i < values.size(); ++i)
            sqlite3_bind_text(mStmt, int(i + 1), values[i].c_str(), int(values[i].size()), SQLITE_TRANSIENT);
    }
    // Has to happen before the connection is closed: sqlite3_close refuses with SQLITE_BUSY while
    // a statement is still alive. That is why the checks in databaseCheckAndCopy() sit in inner
    // blocks.
    ~Statement() {
        if (mStmt) sqlite3_finalize(mStmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return mStmt != nullptr; }
    int step() { return mStmt ? sqlite3_step(mStmt) : SQLITE_ERROR; }
    sqlite3_stmt* get() const { return mStmt; }

private:
    sqlite3_stmt* mStmt = nullptr;
};

// Replaces %d by hand instead of using the line as a printf format, since the line also holds ids
// and group names that may contain percent signs. "return value=%d!" with code 19 gives "return
// value=19!".
std::string withCode(std::string line, int code) {
    const size_t at = line.find("%d");
    if (at != std::string::npos) line.replace(at, 2, std::to_string(code));
    return line;
}

} // namespace

std::shared_ptr<NgnGroupUser> NgnFriendDatabase::getGroupUserFromStatement(sqlite3_stmt* stmt) {
    NgnGroupUser::Fields f;
    f.userId = columnText(stmt, 0);
    f.userName = columnText(stmt, 1);
    f.userEmail = columnText(stmt, 2);
    f.accountName = columnText(stmt, 3);
    f.age = columnText(stmt, 4);
    f.avatar = columnText(stmt, 5);
    f.city = columnText(stmt, 6);
    f.country = columnText(stmt, 7);
    f.dob = columnText(stmt, 8);
    f.email = columnText(stmt, 9);
    // The one column read as a number; NULL or text that is not numeric gives 0.
    f.gender = sqlite3_column_int(stmt, 10);
    f.name = columnText(stmt, 11);
    f.roleId = columnText(stmt, 12);
    f.state = columnText(stmt, 13);
    return NgnGroupUser::create(std::move(f));
}

// Covers a connection that was opened through databaseOpen() and not closed again.
NgnFriendDatabase::~NgnFriendDatabase() {
    if (mDatabase) sqlite3_close(mDatabase);
}

// Profile "p1" gives "contact3_p1.db". The profile enters the name unchanged, so it must not
// contain a slash.
std::string NgnFriendDatabase::fileNameForProfile(const std::string& profile) {
    return profile.empty() ? "contact.db" : "contact3_" + profile + ".db";
}

// Runs contact.sql into a new file beside mPath, which the caller must have set. Because both
// names lie in one folder, the rename at the end stays within one file system.
bool NgnFriendDatabase::copyTemplate() {
    std::string schema, error;
    const std::string source = foundation::resourcePath("contact.sql");
    if (source.empty() || !foundation::readFile(source, schema, &error)) {
        tsk_system_warn("%sthe template contact.sql cannot be read: %s\n", kFriendDatabaseTag, error.c_str());
        return false;
    }
    // Built aside and renamed into place, so a half-made file never sits at the path.
    const std::string tmp = mPath + ".new";
    ::unlink(tmp.c_str());
    sqlite3* db = nullptr;
    bool ok =
        sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    char* message = nullptr;
    if (ok && sqlite3_exec(db, schema.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        tsk_system_warn("%sthe template does not build: %s\n", kFriendDatabaseTag, message ? message : "");
        ok = false;
    }
    // Both calls accept null, and a failed open can still hand back a handle that must be closed.
    // Closing comes before the rename, so the file is finished when it gets its real name.
    sqlite3_free(message);
    sqlite3_close(db);
    // A file at the path (one that could not be opened) is never replaced.
    if (ok && (fileExists(mPath) || ::rename(tmp.c_str(), mPath.c_str()) != 0)) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// Settles mPath for the profile and prepares the file there. An existing file that passes the
// checks is kept, one that opens but fails them is set aside and rebuilt, and a missing one is
// built from the template.
bool NgnFriendDatabase::databaseCheckAndCopy(const std::string& profile) {
    // While the flag is set, the profile argument is not looked at and mPath stays as it was;
    // databaseClose() clears the flag.
    if (mCheckPassed) return true;
    mPath = foundation::documentsDirectory() + "/" + fileNameForProfile(profile);
    if (fileExists(mPath)) {
        sqlite3* db = nullptr;
        // Without SQLITE_OPEN_CREATE, a file that vanished since the check gives an error instead
        // of an empty database.
        if (sqlite3_open_v2(mPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            tsk_system_warn("%sFailed to open database from: %s\n", kFriendDatabaseTag, mPath.c_str());
            sqlite3_close(db);
            mCheckPassed = false;
            return false; // a file that exists but does not open is kept, and the session fails
        }
        // Waits up to 5000 ms for another connection's lock, so that a file locked for a moment is
        // not taken for an unusable one.
        sqlite3_busy_timeout(db, 5000);
        bool usable = false;
        {
            // SQLite can open a file that is not a database without complaint; reading a table
            // brings it to light. An empty table is fine, but fewer than 14 columns is not, as
            // getGroupUserFromStatement() reads positions 0 to 13.
            Statement users(db, "select * from groupUser");
            if (users.ok()) {
                const int rc = users.step();
                usable = (rc == SQLITE_ROW || rc == SQLITE_DONE) && sqlite3_column_count(users.get()) >= 14;
            }
        }
        if (usable) {
            Statement settings(db, "SELECT * FROM dbSettings WHERE version = ?", {std::to_string(kVersion)});
            // SQLITE_DONE here means that no row carries kVersion, and the file counts as
            // unusable.
            usable = settings.ok() && settings.step() == SQLITE_ROW;
        }
        sqlite3_close(db);
        if (usable) {
            mCheckPassed = true;
            return true;
        }
        // Kept aside rather than deleted: the next synchronisation refills the cache.
        const std::string aside = mPath + ".rejected";
        tsk_system_warn("%sthe friend database %s is not usable; kept as %s\n", kFriendDatabaseTag,
                        mPath.c_str(), aside.c_str());
        // The rename replaces an earlier .rejected file, so only the latest is kept. If it fails
        // the file is deleted, because copyTemplate() will not build over an existing one.
        if (::rename(mPath.c_str(), aside.c_str()) != 0) ::unlink(mPath.c_str());
        mCheckPassed = false;
    }
    if (!copyTemplate()) return false;
    if (databaseOpen()) {
        // Records the version that the check above looks for when the file is next examined.
        step("INSERT INTO dbSettings(version, versionString, description) VALUES(?,?,?)",
             {std::to_string(kVersion), std::to_string(kVersion), " "},
             "===== OK to update version to " + std::to_string(kVersion) + " ======",
             "===== Failed to update version to " + std::to_string(kVersion) + " =====");
        databaseClose();
    }
    // Set after databaseClose(), which clears the flag.
    mCheckPassed = true;
    return true;
}

// Opens mPath, so databaseCheckAndCopy() must have run before. A repeated call keeps the present
// connection. After a failure the handle is closed and set back to null, because the other methods
// take a non-null handle for an open database.
bool NgnFriendDatabase::databaseOpen() {
    if (mDatabase) return true;
    if (sqlite3_open_v2(mPath.c_str(), &mDatabase, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        tsk_system_warn("%sFailed to open database from: %s\n", kFriendDatabaseTag, mPath.c_str());
        sqlite3_close(mDatabase);
        mDatabase = nullptr;
        return false;
    }
    sqlite3_busy_timeout(mDatabase, 5000);
    return true;
}

// Clears the check flag as well, so the next databaseCheckAndCopy() examines the file again and
// may settle on another profile.
bool NgnFriendDatabase::databaseClose() {
    if (mDatabase) sqlite3_close(mDatabase);
    mDatabase = nullptr;
    mCheckPassed = false;
    return true;
}

// Meant for a single statement without result rows: sqlite3_prepare_v2 compiles only the first one
// in the text, and a SELECT that yields a row returns false.
bool NgnFriendDatabase::databaseExecSQL(const std::string& sql) {
    if (!mDatabase) return false;
    Statement statement(mDatabase, sql);
    return statement.ok() && statement.step() == SQLITE_DONE;
}

// At depth 0 the Session opens the database and becomes its owner; an inner one ignores its
// profile and uses the connection already open. Outer and inner raise the depth to 1 and 2, the
// inner lowers it to 1 on leaving, and the outer lowers it to 0 and closes. The owner closes
// whatever the depth, so it must outlive the inner ones.
NgnFriendDatabase::Session::Session(NgnFriendDatabase& database, const std::string& profile)
    : mDatabase(database) {
    if (database.mSessionDepth > 0) {
        mOpen = database.mDatabase != nullptr;
    } else {
        mOpen = database.databaseCheckAndCopy(profile) && database.databaseOpen();
        mOwner = mOpen;
    }
    if (mOpen) ++database.mSessionDepth;
}

NgnFriendDatabase::Session::~Session() {
    // A Session that did not open never raised the depth, so it must not lower it.
    if (!mOpen) return;
    --mDatabase.mSessionDepth;
    if (mOwner) mDatabase.databaseClose();
}

// BEGIN IMMEDIATE takes the write lock at once, so a wait for another writer happens here and not
// in the middle of the work. SQLite does not nest transactions: an inner one fails to begin, stays
// inactive and leaves the outer one alone.
NgnFriendDatabase::Transaction::Transaction(NgnFriendDatabase& database) : mDatabase(database) {
    mActive = mDatabase.databaseExecSQL("BEGIN IMMEDIATE");
    if (!mActive) tsk_system_warn("%sCannot begin a transaction\n", kFriendDatabaseTag);
}

// Needs the connection, so a Transaction must end before the Session that opened it.
NgnFriendDatabase::Transaction::~Transaction() {
    if (mActive) mDatabase.databaseExecSQL("ROLLBACK");
}

bool NgnFriendDatabase::Transaction::commit() {
    if (!mActive) return false;
    // Cleared first so that the destructor does not roll back a second time. A COMMIT that fails,
    // for instance on a busy database, can leave the transaction open, hence the ROLLBACK below.
    mActive = false;
    if (mDatabase.databaseExecSQL("COMMIT")) return true;
    tsk_system_warn("%sCannot commit a transaction\n", kFriendDatabaseTag);
    mDatabase.databaseExecSQL("ROLLBACK");
    return false;
}

// Runs one statement that yields no rows. True means it ran to its end, not that a row changed: an
// UPDATE or DELETE that matches nothing is true too. An empty okLine or failLine logs nothing.
bool NgnFriendDatabase::step(const char* sql, const std::vector<std::string>& values,
                             const std::string& okLine, const std::string& failLine) {
    Statement statement(mDatabase, sql, values);
    const int rc = statement.step();
    if (rc == SQLITE_DONE) {
        if (!okLine.empty()) tsk_system_log("%s", okLine.c_str());
        return true;
    }
    if (!failLine.empty()) tsk_system_warn("%s", withCode(failLine, rc).c_str());
    return false;
}

// Reads by position and skips column 5, so it depends on the column order of personalContact in
// contact.sql. The marker rows of ensureGroupMarker(), with their empty user_id, are included. A
// failed query and an empty table both give an empty list.
std::vector<NgnFriendDatabase::PersonalRow> NgnFriendDatabase::personalContacts() {
    std::vector<PersonalRow> rows;
    Statement statement(mDatabase, "SELECT * FROM personalContact");
    while (statement.step() == SQLITE_ROW) {
        sqlite3_stmt* s = statement.get();
        rows.push_back({columnText(s, 0), columnText(s, 1), columnText(s, 2), columnText(s, 3),
                        columnText(s, 4), columnText(s, 6)});
    }
    return rows;
}

// No value means that the query failed, so that a caller does not take a failed read for an absent
// contact.
std::optional<bool> NgnFriendDatabase::hasPersonalContact(const std::string& userId) {
    Statement statement(mDatabase, "SELECT * FROM personalContact WHERE user_id = ?", {userId});
    if (!statement.ok()) return std::nullopt;
    const int rc = statement.step();
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::nullopt;
}

bool NgnFriendDatabase::InsertDatabase(const PersonalRow& r) {
    return step("INSERT INTO personalContact(user_id, name, email,avatar, group_name, accountName) VALUES "
                "(?,?,?,?,?,?)",
                {r.userId, r.name, r.email, r.avatar, r.groupName, r.accountName},
                "OK to insert user_id=" + r.userId + " and group=" + r.groupName + "!",
                "Failed to insert user_id=" + r.userId + " and group=" + r.groupName + ", return value=%d!");
}

// A row with an empty user_id stands for the group itself, so a group without contacts can still
// be stored. Test and insert are one statement: a second call adds nothing and still returns true.
// ?1 uses the one bound value in both places.
bool NgnFriendDatabase::ensureGroupMarker(const std::string& groupName) {
    return step(
        "INSERT INTO personalContact(user_id, name, email, avatar, group_name, accountName) SELECT '', '', "
        "'', '', ?1, '' WHERE NOT EXISTS (SELECT 1 FROM personalContact WHERE user_id = '' AND group_name = "
        "?1)",
        {groupName}, "OK to insert user_id= and group=" + groupName + "!",
        "Failed to insert user_id= and group=" + groupName + ", return value=%d!");
}

// Removes the user from every group, unlike deleteContactFromGroup(). An empty userId would match
// the group markers.
bool NgnFriendDatabase::deletePersonalContact(const std::string& userId) {
    return step("DELETE FROM personalContact WHERE user_id = ?", {userId}, {}, {});
}

// The values follow the order of the ? marks, so userId comes last here although InsertDatabase()
// has it first.
bool NgnFriendDatabase::updatePersonalContact(const PersonalRow& r) {
    return step("UPDATE \"personalContact\" SET \"name\"=?, \"email\"=?, \"avatar\"=?, \"group_name\"=?, "
                "\"accountName\"=? WHERE user_id =?;",
                {r.name, r.email, r.avatar, r.groupName, r.accountName, r.userId},
                "OK to update user_id=" + r.userId + " and group_name=" + r.groupName + "!",
                "Failed to update user_id=" + r.userId + " and group_name=" + r.groupName +
                    ", return value=%d!");
}

// Rows are chosen by userId alone; groupName is written, not matched.
bool NgnFriendDatabase::updateContactDetails(const std::string& userId, const std::string& name,
                                             const std::string& email, const std::string& avatar,
                                             const std::string& age, const std::string& gender,
                                             const std::string& country, const std::string& state,
                                             const std::string& city, const std::string& groupName) {
    return step(
        "update personalContact set name= ?, email=?,avatar=?,age=?,gender=?,country=?,state=?,city=?, "
        "group_name=? where user_id = ?",
        {name, email, avatar, age, gender, country, state, city, groupName, userId}, {}, {});
}

bool NgnFriendDatabase::deletePersonalContacts(const std::vector<std::string>& userIds) {
    // Without this return the WHERE clause would be empty and the SQL would not compile.
    if (userIds.empty()) return true;
    std::string condition;
    // Two ids give "user_id = ? or user_id = ?", with one bound value for each mark.
    for (size_t i = 0; i < userIds.size(); ++i)
        condition += i ? " or user_id = ?" : "user_id = ?";
    return step(("delete from personalContact where " + condition).c_str(), userIds, {}, {});
}

bool NgnFriendDatabase::deleteContactFromGroup(const std::string& userId, const std::string& groupName) {
    return step("delete from personalContact where user_id = ? and group_name=?", {userId, groupName}, {},
                {});
}

// Matching the old group too leaves the user's rows in other groups untouched.
bool NgnFriendDatabase::moveContact(const std::string& userId, const std::string& from,
                                    const std::string& to) {
    return step("update personalContact set group_name= ? where user_id = ? and group_name = ?",
                {to, userId, from}, {}, {});
}

// The group's marker row carries the same group_name and is renamed along with the contacts.
bool NgnFriendDatabase::renameGroup(const std::string& from, const std::string& to) {
    return step("update personalContact set group_name= ? where group_name = ?", {to, from}, {}, {});
}

// Empties the tree only; groupUser and groupRelationship keep their rows.
bool NgnFriendDatabase::clearGroupTree() {
    return step("delete from groupTree", {}, {}, {});
}

bool NgnFriendDatabase::insertGroupTreeDatabaseWithGroupId(const std::string& groupId,
                                                           const std::string& groupName,
                                                           const std::string& parentId) {
    return step(
        "INSERT INTO \"groupTree\" (\"group_id\",\"group_name\",\"parent_id\") VALUES (?, ?, ?)",
        {groupId, groupName, parentId}, "OK to insert group_id=" + groupId + " group_name=" + groupName + "!",
        "Failed to insert group_id=" + groupId + " and group_name=" + groupName + ", return value=%d!");
}

// Columns 0, 1 and 2 go to the NgnGroupTree constructor in that order, so the query must select
// them to match.
std::vector<std::shared_ptr<NgnGroupTree>>
NgnFriendDatabase::getGroupTreesFromDatabaseByQueryString(const std::string& sql,
                                                          const std::vector<std::string>& values) {
    std::vector<std::shared_ptr<NgnGroupTree>> trees;
    Statement statement(mDatabase, sql, values);
    while (statement.step() == SQLITE_ROW)
        trees.push_back(std::make_shared<NgnGroupTree>(
            columnText(statement.get(), 0), columnText(statement.get(), 1), columnText(statement.get(), 2)));
    return trees;
}

// The query must deliver the columns of kGroupUserColumns, in that order, from position 0.
std::vector<std::shared_ptr<NgnGroupUser>>
NgnFriendDatabase::getGroupUsersFromDatabaseByQueryString(const std::string& sql,
                                                          const std::vector<std::string>& values) {
    std::vector<std::shared_ptr<NgnGroupUser>> users;
    Statement statement(mDatabase, sql, values);
    while (statement.step() == SQLITE_ROW)
        users.push_back(getGroupUserFromStatement(statement.get()));
    return users;
}

// Counts relationships, so a member without a groupUser row is included. A failed query gives 0 as
// well.
int NgnFriendDatabase::getGroupUsersCountFromDatabaseByGroupId(const std::string& groupId) {
    Statement statement(mDatabase, "SELECT COUNT (*) FROM groupRelationship WHERE group_id=?", {groupId});
    return statement.step() == SQLITE_ROW ? sqlite3_column_int(statement.get(), 0) : 0;
}

// groupId only shapes the log lines; insertRelationship() is what ties the user to a group.
bool NgnFriendDatabase::insertGroupUserDatabaseWithUserId(const GroupUserValues& v,
                                                          const std::optional<std::string>& groupId) {
    const std::string sql = std::string("INSERT INTO \"groupUser\" (") + kGroupUserColumns +
                            ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    const std::vector<std::string> values(v.begin(), v.end());
    if (groupId)
        return step(sql.c_str(), values, "OK to insert user_id=" + v[0] + " and group_id=" + *groupId + "!",
                    "Failed to insert user_id=" + v[0] + " and group_id=" + *groupId + ", return value=%d!");
    return step(sql.c_str(), values, "OK to insert group user " + v[0] + " into database",
                "Failed to insert group user " + v[0] + " into database, Ret %d");
}

// A failed query reads as absent here, unlike in hasPersonalContact().
bool NgnFriendDatabase::hasGroupUser(const std::string& userId) {
    Statement statement(mDatabase, "SELECT 1 FROM groupUser WHERE user_id = ?", {userId});
    return statement.step() == SQLITE_ROW;
}

bool NgnFriendDatabase::insertRelationship(const std::string& groupId, const std::string& userId) {
    return step("INSERT INTO \"groupRelationship\" (\"group_id\", \"user_id\") VALUES (?, ?)",
                {groupId, userId}, "OK to insert group relationship for userId " + userId + " into database",
                "Failed to insert group relationship for userId " + userId + " into database, Ret %d");
}

// Takes the user out of the group only; the groupUser row stays.
bool NgnFriendDatabase::deleteRelationship(const std::string& groupId, const std::string& userId) {
    return step("DELETE FROM groupRelationship WHERE group_id = ? AND user_id = ?", {groupId, userId}, {},
                {});
}

bool NgnFriendDatabase::updateGroupUser(const GroupUserValues& v, const std::string& groupId) {
    // Moves user_id from the front to the back, where the WHERE clause has its mark: id, a, b
    // becomes a, b, id. groupId is used in the log lines alone.
    std::vector<std::string> values(v.begin() + 1, v.end());
    values.push_back(v[0]);
    return step("UPDATE \"groupUser\" SET \"user_name\"=?, \"user_email\"=?, \"accountName\"=?, \"age\"=?, "
                "\"avatar\"=?, \"city\"=?, \"country\"=?, \"dob\"=?, \"email\"=?, \"gender\"=?, \"name\"=?, "
                "\"role_id\"=?, \"state\"=? WHERE user_id =?;",
                values, "OK to update user_id=" + v[0] + " and group_id=" + groupId + "!",
                "Failed to update user_id=" + v[0] + " and group_id=" + groupId + ", return value=%d!");
}

// Has to run before deleteRelationshipsOfGroup(): the members are found through groupRelationship,
// and once those rows are gone nothing would match.
bool NgnFriendDatabase::deleteGroupUsersOfGroup(const std::string& groupId) {
    return step(
        "DELETE FROM groupUser WHERE user_id IN (SELECT user_id FROM groupRelationship WHERE group_id = ?)",
        {groupId}, {}, {});
}

bool NgnFriendDatabase::deleteRelationshipsOfGroup(const std::string& groupId) {
    return step("DELETE FROM groupRelationship WHERE group_id = ?", {groupId}, {}, {});
}

// Goes on after a failed row, and an empty list gives true. Rows already inserted stay unless the
// caller holds a Transaction and lets it roll back.
bool NgnFriendDatabase::insertGroupUserDatabaseByQuery(const std::vector<GroupUserValues>& rows) {
    bool ok = true;
    for (const auto& row : rows)
        ok = insertGroupUserDatabaseWithUserId(row) && ok;
    if (ok)
        tsk_system_log("OK to insert group user into database");
    else
        tsk_system_warn("Failed to insert group user into database");
    return ok;
}

// Counterpart of getGroupUserFromStatement(), with userId at 0 and state at 13. gender becomes
// text because step() binds text only; it is read back as a number.
NgnFriendDatabase::GroupUserValues NgnFriendDatabase::valuesOf(const NgnGroupUser::Fields& f) {
    return {f.userId,
            f.userName,
            f.userEmail,
            f.accountName,
            f.age,
            f.avatar,
            f.city,
            f.country,
            f.dob,
            f.email,
            std::to_string(f.gender),
            f.name,
            f.roleId,
            f.state};
}

} // namespace zavrel::engine
