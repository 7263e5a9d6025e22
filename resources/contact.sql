-- Template of the friend database (one file per account profile, "contact3_<profile>.db").
-- The application builds a fresh file from this text whenever it needs a new one, then records
-- version 2 in dbSettings. Rows are read by position: keep the column order.
CREATE TABLE personalContact (
    user_id TEXT NOT NULL DEFAULT '',
    name TEXT,
    email TEXT,
    avatar TEXT,
    group_name TEXT,
    age TEXT,
    accountName TEXT,
    gender TEXT,
    country TEXT,
    state TEXT,
    city TEXT
);
CREATE INDEX personalContact_user ON personalContact(user_id);

CREATE TABLE groupTree (
    group_id TEXT,
    group_name TEXT,
    parent_id TEXT
);

CREATE TABLE groupUser (
    user_id TEXT,
    user_name TEXT,
    user_email TEXT,
    accountName TEXT,
    age TEXT,
    avatar TEXT,
    city TEXT,
    country TEXT,
    dob TEXT,
    email TEXT,
    gender TEXT,
    name TEXT,
    role_id TEXT,
    state TEXT
);
CREATE INDEX groupUser_user ON groupUser(user_id);

CREATE TABLE groupRelationship (
    group_id TEXT,
    user_id TEXT
);
CREATE INDEX groupRelationship_group ON groupRelationship(group_id);

CREATE TABLE dbSettings (
    version INTEGER,
    versionString TEXT,
    description TEXT
);
