/*
 * Stores meetings in the SQLite table meetingList and reads them back for the history list and for
 * the record of a single meeting. A row is put together by one of the rowOf functions and written
 * by insertToDatabase; later operations change just its status, so deleting from history leaves
 * the row in the table. Reads and writes follow one path: databaseOpen, which first builds the
 * file if need be, then a Statement in an inner block, then databaseClose. Reads use SELECT * and
 * fetch columns by position, so they depend on the column order of the schema.
 */
#include "screens/meetings/MeetingDatabase.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "engine/services/NgnStringUtils.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"
#include "screens/meetings/MeetingReplies.h"

namespace zavrel::meetings {

namespace {

bool fileExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// A prepared statement with its values bound as text (a none value binds NULL).
class Statement {
public:
    // A failed prepare leaves stmt_ null and step() then answers SQLITE_ERROR, so the writing
    // methods notice the failure without asking ok() first.
    Statement(sqlite3* db, const std::string& sql, const std::vector<std::optional<std::string>>& values) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
            stmt_ = nullptr;
            return;
        }
        for (size_t i = 0; i < values.size(); ++i) {
            // SQLite numbers parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it take its
            // own copy at once; insertToDatabase, for one, passes a temporary vector that is gone
            // before step() runs.
            if (values[i])
                sqlite3_bind_text(stmt_, int(i + 1), values[i]->c_str(), int(values[i]->size()),
                                  SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(stmt_, int(i + 1));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return stmt_ != nullptr; }
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // A NULL column is absent.
    std::optional<std::string> text(int column) const {
        // Valid only while the last step() answered SQLITE_ROW. The text is fetched before its
        // length, so that the byte count belongs to the UTF-8 form just returned.
        const unsigned char* t = sqlite3_column_text(stmt_, column);
        if (!t) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(stmt_, column)));
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// start_time comes from column 13, which getDataforMeetingid reads as timeInterval, and not from
// the "date time" text that insertToDatabase composes. mcu_id is not filled, so a history row
// carries no number to call.
MeetingInfo infoOfRow(const Statement& s) {
    MeetingInfo m;
    m.meeting_id = s.text(0).value_or("");
    m.meeting_status = s.text(1).value_or("");
    m.topic = s.text(2).value_or("");
    m.duration = s.text(3).value_or("");
    m.start_time = s.text(13).value_or("");
    return m;
}

// The zone's current offset from GMT in seconds.
long zoneOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_gmtoff;
}

std::string localDate(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    // Year first and zero-padded, the text sorts in calendar order, which the BETWEEN in
    // loadHistoryData relies on.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// The local date `days` calendar days before that of `now` (noon keeps daylight-saving days whole).
std::string localDateDaysBefore(std::time_t now, int days) {
    std::tm local{};
    localtime_r(&now, &local);
    // The day may drop to zero or below; mktime carries it into the previous month. For 2 March
    // 2023 and 3 days it becomes -1, which mktime turns into 27 February.
    local.tm_mday -= days;
    local.tm_hour = 12;
    local.tm_min = local.tm_sec = 0;
    // -1 lets mktime work out whether daylight saving applies on the target day instead of reusing
    // the setting of `now`.
    local.tm_isdst = -1;
    return localDate(std::mktime(&local));
}

} // namespace

// Absent values become empty text, which also replaces the "1" that MeetingRow presets for
// startNow and sendSms. Only the participant list stays absent and is then stored as NULL.
MeetingRow rowOf(const MCUdata& record, const std::string& ownId) {
    MeetingRow row;
    row.meeting_id = record.meeting_id.value_or("");
    row.topic = record.strTopic.value_or("");
    row.duration = record.secondDuration.value_or("");
    row.description = record.strDescription.value_or("");
    row.password = record.strPassword.value_or("");
    row.startDate = record.strStartDate.value_or("");
    row.startTime = record.strStartTime.value_or("");
    row.chairman = ownId;
    row.startNow = record.isStartNow.value_or("");
    row.sendSms = record.isSendSMS.value_or("");
    row.xtarnidList = record.str_xtarnid_list;
    row.timeInterval = record.timeInterval.value_or("");
    return row;
}

MeetingRow rowOf(const MeetingDetails& details, const std::string& ownId) {
    MeetingRow row;
    row.meeting_id = details.meeting_id;
    row.topic = details.topic;
    row.duration = details.duration;
    row.chairman = ownId;
    row.startNow = "0";
    row.sendSms = "";
    row.timeInterval = std::to_string(integerOfText(details.start_time));
    // Only the derived date and time use the clamped value, so a negative start gives the local
    // date of second 0; timeInterval above keeps the number as parsed.
    const std::time_t t =
        std::time_t(std::clamp<int64_t>(integerOfText(details.start_time), 0, 253402300799));
    std::tm local{};
    localtime_r(&t, &local);
    char date[16], time[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    row.startDate = date;
    row.startTime = time;
    row.xtarnidList = participantListText(details.participants);
    return row;
}

MeetingDatabase::~MeetingDatabase() {
    databaseClose();
}

std::string MeetingDatabase::path() {
    return foundation::documentsDirectory() + "/" + kFileName;
}

bool MeetingDatabase::databaseCheckAndCopy() {
    const std::string target = path();
    // Only the existence of the file counts: a changed schema does not touch a database that is
    // already there.
    if (fileExists(target)) return true;
    std::string schema, error;
    const std::string source = foundation::resourcePath(kSchemaName);
    if (source.empty() || !foundation::readFile(source, schema, &error)) {
        tsk_system_warn("the template %s cannot be read: %s\n", kSchemaName, error.c_str());
        return false;
    }
    // Built aside and renamed into place, so that a half-made file never sits at the path.
    // One name per builder: two connections of this process may build at once.
    static std::atomic<unsigned> builds{0};
    const std::string tmp = target + ".new." + std::to_string(::getpid()) + "." + std::to_string(++builds);
    ::unlink(tmp.c_str());
    sqlite3* db = nullptr;
    // From here on each failure only clears `ok`, so that the clean-up below runs on every path.
    bool ok =
        sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    char* message = nullptr;
    if (ok && sqlite3_exec(db, schema.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        tsk_system_warn("the template %s does not build: %s\n", kSchemaName, message ? message : "");
        ok = false;
    }
    sqlite3_free(message);
    // Closed before the rename, so that the connection has finished with the file when it takes
    // its final name. SQLite may hand out a handle even when opening fails, and closing a null one
    // does nothing.
    sqlite3_close(db);
    // Another connection may have made it meanwhile: its file stays.
    if (ok && !fileExists(target) && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
    ::unlink(tmp.c_str());
    // Asks for the target again because success may be owed to another builder's file.
    return ok && fileExists(target);
}

bool MeetingDatabase::databaseOpen() {
    if (!databaseCheckAndCopy()) return false;
    std::lock_guard lock(mutex_);
    if (db_) return true;
    // Opened without SQLITE_OPEN_CREATE: if the file vanished after the check, opening fails
    // rather than leaving an empty database without the table.
    if (sqlite3_open_v2(path().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        tsk_system_warn("Failed to open database from: %s\n", path().c_str());
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    // Another connection may hold the file lock; a statement then waits up to 5000 ms before it
    // fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    return true;
}

// sqlite3_close refuses while a statement is still unfinalized, and the handle would be lost when
// db_ is cleared. That is why the methods below keep each Statement in an inner block that ends
// before this call.
void MeetingDatabase::databaseClose() {
    std::lock_guard lock(mutex_);
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

bool MeetingDatabase::insertToDatabase(const MeetingRow& row) {
    if (!databaseOpen()) return false;
    char zone[32];
    std::snprintf(zone, sizeof zone, "%ld", zoneOffset());
    const std::string sql =
        "INSERT INTO meetingList(meeting_id, topic, duration, description, password, start_time, "
        "chairman_xtarnid, timezone, start_now, send_sms, xtarnid_list, meeting_status, timeInterval) "
        "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)";
    tsk_system_log("insertMeetingList = %s", row.meeting_id.c_str());
    bool done = false;
    {
        // The values stand in the order of the 13 columns named above. Status "2" is the one
        // loadHistoryData selects, so a new row counts as kept at once. The start is joined as
        // "2024-05-01 09:30:00", whose first ten characters that query compares.
        Statement s(db_, sql,
                    {row.meeting_id, row.topic, row.duration, row.description,
                     row.password ? std::optional(engine::NgnStringUtils::md5(*row.password)) : std::nullopt,
                     row.startDate + " " + row.startTime, row.chairman, std::string(zone), row.startNow,
                     row.sendSms, row.xtarnidList, std::string("2"), row.timeInterval});
        done = s.step() == SQLITE_DONE;
        if (!done) {
            // The error text belongs to the connection, so it is read before databaseClose.
            tsk_system_log("HMM, COULDNT RUN QUERY: %s\n", sqlite3_errmsg(db_));
            tsk_system_warn("Failed to insert meeting_id = %s!", row.meeting_id.c_str());
        }
    }
    databaseClose();
    return done;
}

// An empty result means no match, a database that did not open or a statement that failed; callers
// cannot tell these apart.
std::vector<MeetingInfo> MeetingDatabase::query(const std::string& sql,
                                                const std::vector<std::string>& values) {
    std::vector<MeetingInfo> out;
    if (!databaseOpen()) return out;
    {
        std::vector<std::optional<std::string>> bound(values.begin(), values.end());
        Statement s(db_, sql, bound);
        while (s.ok() && s.step() == SQLITE_ROW)
            out.push_back(infoOfRow(s));
    }
    databaseClose();
    return out;
}

// With `now` on 10 May 2024 the bounds are 2024-05-07 and 2024-05-10, both included, so four
// calendar dates qualify.
std::vector<MeetingInfo> MeetingDatabase::loadHistoryData(const std::vector<MeetingInfo>& ongoing,
                                                          const std::vector<MeetingInfo>& upcoming,
                                                          std::time_t now) {
    // Both ends of the window are local dates, as the stored start dates are.
    const auto rows =
        query("SELECT * FROM meetingList WHERE meeting_status = 2 and (substr(start_time, 1, 10) "
              "BETWEEN ? AND ?) ORDER BY timeInterval DESC",
              {localDateDaysBefore(now, 3), localDate(now)});
    // A meeting gets its row while it is still ongoing, so without this filter it would show in
    // two sections at once.
    std::vector<MeetingInfo> out;
    for (const MeetingInfo& m : rows)
        if (!checkMeetingOnData(m, ongoing) && !checkMeetingOnData(m, upcoming)) out.push_back(m);
    return out;
}

bool MeetingDatabase::checkMeetingOnData(const MeetingInfo& meeting,
                                         const std::vector<MeetingInfo>& meetings) {
    // Only the ids are compared, since the status of a stored row and that of the service's entry
    // differ for the same meeting.
    for (auto it = meetings.rbegin(); it != meetings.rend(); ++it)
        if (it->meeting_id == meeting.meeting_id) return true;
    return false;
}

std::vector<MeetingInfo> MeetingDatabase::loadHistoryDataBuddy(const std::string& ownId) {
    return query(
        "SELECT * FROM meetingList WHERE meeting_status = 3 or meeting_status = 2  and chairman_xtarnid = ? "
        "ORDER BY timeInterval DESC",
        {ownId});
}

// True means that the statement ran, not that a row changed: an UPDATE matching nothing also ends
// with SQLITE_DONE. If several rows share the id, all of them change.
bool MeetingDatabase::setStatus(const std::string& meetingId, int status) {
    if (!databaseOpen()) return false;
    bool done = false;
    {
        Statement s(db_, "Update meetingList SET meeting_status = ? WHERE meeting_id = ?",
                    {std::to_string(status), meetingId});
        done = s.step() == SQLITE_DONE;
        if (!done) tsk_system_log("HMM, COULDNT RUN QUERY: %s\n", sqlite3_errmsg(db_));
    }
    databaseClose();
    return done;
}

// Only marks the row. checkMeetingExists still finds it, which keeps a reload from inserting the
// meeting again.
bool MeetingDatabase::deleteHitory(const std::string& meetingId) {
    return setStatus(meetingId, kRowRemoved);
}

// Also brings a row marked by deleteHitory back among the kept ones.
bool MeetingDatabase::updateStatusforMeetingid(const std::string& meetingId) {
    return setStatus(meetingId, kRowKept);
}

// Looks at rows of any status, removed ones included.
bool MeetingDatabase::checkMeetingExists(const std::string& meetingId) {
    return !query("SELECT * FROM meetingList WHERE meeting_id = ?", {meetingId}).empty();
}

bool MeetingDatabase::getDataforMeetingid(const std::string& meetingId, MCUdata& record) {
    if (!databaseOpen()) return false;
    bool found = false;
    {
        Statement s(db_, "SELECT * FROM meetingList WHERE meeting_id = ?", {meetingId});
        while (s.ok() && s.step() == SQLITE_ROW) {
            found = true;
            // Each matching row overwrites the one before. A NULL column clears its field, except
            // for the participant list, which keeps its former value. The record's meeting_id is
            // not set here, and without a match nothing in the record changes.
            record.strTopic = s.text(2);
            record.strDescription = s.text(4);
            record.secondDuration = s.text(3);
            record.isStartNow = s.text(10);
            record.isSendSMS = s.text(11);
            record.timeInterval = s.text(13);
            if (auto list = s.text(12)) record.str_xtarnid_list = std::move(list);
        }
    }
    databaseClose();
    return found;
}

} // namespace zavrel::meetings
