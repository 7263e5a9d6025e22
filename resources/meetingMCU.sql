-- Template of the meetings database "meetingMCU.db". The application builds the file from this text
-- when it is missing. Rows are read by position: keep the column order. Values are written as text;
-- meeting_status and timeInterval have integer affinity so that they compare and sort as numbers.
CREATE TABLE meetingList (
    meeting_id TEXT,
    meeting_status INTEGER,
    topic TEXT,
    duration TEXT,
    description TEXT,
    password TEXT,
    start_time TEXT,
    chairman_xtarnid TEXT,
    timezone TEXT,
    reserved TEXT,
    start_now TEXT,
    send_sms TEXT,
    xtarnid_list TEXT,
    timeInterval INTEGER
);
CREATE INDEX meetingList_meeting ON meetingList(meeting_id);
