// The local record of the meetings the user created or took part in, "meetingMCU.db" in the
// documents folder, built from the resource schema "meetingMCU.sql" whenever it is missing. Every value
// is bound, never pasted into SQL. Each object has its own connection, opened for one operation and
// closed at its end, so any thread may use its own object; SQLite's file locks arbitrate.
#pragma once

#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "screens/meetings/MeetingData.h"

struct sqlite3;

namespace zavrel::meetings {

// One row as written. `password` is the plain password: the row keeps its MD5 (NULL when it is not
// known, as for a meeting read from the service).
struct MeetingRow {
    std::string meeting_id;
    std::string topic;
    std::string duration;
    std::string description;
    std::optional<std::string> password;
    std::string startDate; // local "yyyy-MM-dd"
    std::string startTime; // local "HH:mm:ss"
    std::string chairman;  // own service id
    std::string startNow = "1";
    std::string sendSms = "1";
    std::optional<std::string> xtarnidList;
    std::string timeInterval; // seconds since 1970
};

// The row of the record being created (the creation screen's), or of an ongoing meeting's information.
MeetingRow rowOf(const MCUdata& record, const std::string& ownId);
MeetingRow rowOf(const struct MeetingDetails& details, const std::string& ownId);

class MeetingDatabase {
public:
    static constexpr const char* kFileName = "meetingMCU.db";
    static constexpr const char* kSchemaName = "meetingMCU.sql";

    MeetingDatabase() = default;
    ~MeetingDatabase();
    MeetingDatabase(const MeetingDatabase&) = delete;
    MeetingDatabase& operator=(const MeetingDatabase&) = delete;

    static std::string path();

    bool insertToDatabase(const MeetingRow& row);
    // The History section: kept rows whose local start date lies between three days before `now`'s
    // local date and that date, newest start first, without the meetings listed as ongoing or upcoming.
    std::vector<MeetingInfo> loadHistoryData(const std::vector<MeetingInfo>& ongoing,
                                             const std::vector<MeetingInfo>& upcoming,
                                             std::time_t now = std::time(nullptr));
    static bool checkMeetingOnData(const MeetingInfo& meeting, const std::vector<MeetingInfo>& meetings);
    // Removed rows and the kept rows the user chaired (SQL precedence), newest start first.
    std::vector<MeetingInfo> loadHistoryDataBuddy(const std::string& ownId);
    bool deleteHitory(const std::string& meetingId);
    bool updateStatusforMeetingid(const std::string& meetingId);
    bool checkMeetingExists(const std::string& meetingId);
    // Copies the matching row (the last one) into the record; false when there is none.
    bool getDataforMeetingid(const std::string& meetingId, MCUdata& record);

    // Makes sure the file is there, building it from the schema when it is missing.
    static bool databaseCheckAndCopy();

private:
    bool databaseOpen();
    void databaseClose();
    bool setStatus(const std::string& meetingId, int status);
    std::vector<MeetingInfo> query(const std::string& sql, const std::vector<std::string>& values);

    std::mutex mutex_; // guards db_
    sqlite3* db_ = nullptr;
};

} // namespace zavrel::meetings
