// The per-account friend database "contact3_<profile>.db" ("contact.db" without a profile) in the
// documents folder: the personal contacts with their group marker rows, and the company directory
// (group tree, users, memberships). A file that fails the check is replaced by a fresh one made from the
// schema text resources/contact.sql. Every statement binds its values. Not thread-safe: the friend
// service calls it under its lock.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/services/NgnGroupUser.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zavrel::engine {

class NgnGroupTree;

class NgnFriendDatabase {
public:
    struct PersonalRow {
        std::string userId, name, email, avatar, groupName, accountName;
    };
    using GroupUserValues = std::array<std::string, 14>; // in the column order of groupUser

    NgnFriendDatabase() = default;
    ~NgnFriendDatabase();
    NgnFriendDatabase(const NgnFriendDatabase&) = delete;
    NgnFriendDatabase& operator=(const NgnFriendDatabase&) = delete;

    static std::string fileNameForProfile(const std::string& profile);

    // Checks the file of the profile (groupUser with 14 columns, dbSettings version 2), replacing it by a
    // fresh one when it fails; a file that cannot be opened is left alone and the check fails.
    bool databaseCheckAndCopy(const std::string& profile);
    bool databaseOpen();
    // Closes the handle and clears the check-passed flag.
    bool databaseClose();
    // Steps a statement without values once; false when there is no handle or it does not complete.
    bool databaseExecSQL(const std::string& sql);
    sqlite3* database() const { return mDatabase; }
    const std::string& path() const { return mPath; }

    // One session: check and open now, close when it ends. isOpen() says whether the statements may run.
    class Session {
    public:
        Session(NgnFriendDatabase& database, const std::string& profile);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;
        bool isOpen() const { return mOpen; }

    private:
        NgnFriendDatabase& mDatabase;
        bool mOpen = false;
        bool mOwner = false;
    };

    // All the statements made while it lives are one change of the file: a refresh killed half-way
    // leaves the directory as it was. Needs an open session; rolled back unless committed.
    class Transaction {
    public:
        explicit Transaction(NgnFriendDatabase& database);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        bool commit();

    private:
        NgnFriendDatabase& mDatabase;
        bool mActive = false;
    };

    // Statements; each needs an open session.
    std::vector<PersonalRow> personalContacts();                       // S4
    std::optional<bool> hasPersonalContact(const std::string& userId); // S5; none on failure
    bool InsertDatabase(const PersonalRow& row);                       // S6
    // The group's marker row (empty user id), written once per group.
    bool ensureGroupMarker(const std::string& groupName);
    bool deletePersonalContact(const std::string& userId); // S7 / S10
    bool updatePersonalContact(const PersonalRow& row);    // S8
    bool updateContactDetails(const std::string& userId, const std::string& name, const std::string& email,
                              const std::string& avatar, const std::string& age, const std::string& gender,
                              const std::string& country, const std::string& state, const std::string& city,
                              const std::string& groupName);                                     // S9
    bool deletePersonalContacts(const std::vector<std::string>& userIds);                        // S11
    bool deleteContactFromGroup(const std::string& userId, const std::string& groupName);        // S12
    bool moveContact(const std::string& userId, const std::string& from, const std::string& to); // S13
    bool renameGroup(const std::string& from, const std::string& to);                            // S14
    bool clearGroupTree();                                                                       // S15
    bool insertGroupTreeDatabaseWithGroupId(const std::string& groupId, const std::string& groupName,
                                            const std::string& parentId); // S16
    // The rows of a query over groupTree or groupUser, its "?" bound to the values in order; no rows
    // when it does not prepare.
    std::vector<std::shared_ptr<NgnGroupTree>>
    getGroupTreesFromDatabaseByQueryString(const std::string& sql,
                                           const std::vector<std::string>& values = {});
    std::vector<std::shared_ptr<NgnGroupUser>>
    getGroupUsersFromDatabaseByQueryString(const std::string& sql,
                                           const std::vector<std::string>& values = {});
    // The user of the statement's current groupUser row (columns 0 to 13).
    static std::shared_ptr<NgnGroupUser> getGroupUserFromStatement(sqlite3_stmt* stmt);
    int getGroupUsersCountFromDatabaseByGroupId(const std::string& groupId); // S22
    // S23; the log names the group when one is given (the single-user insert).
    bool insertGroupUserDatabaseWithUserId(const GroupUserValues& values,
                                           const std::optional<std::string>& groupId = std::nullopt);
    bool insertRelationship(const std::string& groupId, const std::string& userId); // S24
    bool hasGroupUser(const std::string& userId);
    bool deleteRelationship(const std::string& groupId, const std::string& userId);  // S25
    bool updateGroupUser(const GroupUserValues& values, const std::string& groupId); // S26
    bool deleteGroupUsersOfGroup(const std::string& groupId);                        // S27
    bool deleteRelationshipsOfGroup(const std::string& groupId);                     // S28
    bool insertGroupUserDatabaseByQuery(const std::vector<GroupUserValues>& rows);   // S29

    static GroupUserValues valuesOf(const NgnGroupUser::Fields& fields);

private:
    bool copyTemplate();
    bool step(const char* sql, const std::vector<std::string>& values, const std::string& okLine,
              const std::string& failLine);

    sqlite3* mDatabase = nullptr;
    std::string mPath;
    bool mCheckPassed = false;
    int mSessionDepth = 0;
};

} // namespace zavrel::engine
