-- Template of the history database (one file per account profile, "NgnDataBase_<profile>.db").
-- The application builds a fresh file from this text whenever it needs a new database.
-- Column names are read by other code: keep them.
PRAGMA user_version = 0;

CREATE TABLE hist_event (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    seen INTEGER NOT NULL DEFAULT 0,
    status INTEGER NOT NULL DEFAULT 4,
    mediaType INTEGER NOT NULL DEFAULT 0,
    remoteParty TEXT,
    start DOUBLE NOT NULL DEFAULT 0,
    end DOUBLE NOT NULL DEFAULT 0,
    content BLOB,
    msgId varchar(128),
    schedule double,
    sender text,
    sender_display text
);
CREATE INDEX hist_event_start ON hist_event(start);
CREATE INDEX hist_event_party ON hist_event(remoteParty);
CREATE INDEX hist_event_msgId ON hist_event(msgId);

CREATE TABLE favorites (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    number TEXT NOT NULL,
    mediaType INTEGER NOT NULL DEFAULT 0
);
