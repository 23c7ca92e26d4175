-- Company database "company3.mdb": the companies, the poll list and the
-- transfer schedule. Dates are OLE Automation dates (days since 30 December
-- 1899) in REAL columns declared DATETIME; Yes/No columns hold -1 or 0.

CREATE TABLE "Company" (
    "Company"             TEXT COLLATE NOCASE,
    "Clock Name"          TEXT COLLATE NOCASE,
    "Clock Table Updated" DATETIME,
    "Directory"           TEXT,
    "Current Start Date"  DATETIME,
    "Pay Period Type"     TEXT COLLATE NOCASE,
    "Current Start Time"  DATETIME,
    "CustomDays"          INTEGER
);
CREATE INDEX "Clock Name" ON "Company" ("Clock Name");

-- The poll list: one row per clock location.
CREATE TABLE "PollT" (
    "LocationID"    INTEGER,
    "LocationName"  TEXT COLLATE NOCASE, -- up to 50 characters, as the poll list's grid takes it
    "LocationPhone" TEXT COLLATE NOCASE,
    "SelectToDial"  INTEGER DEFAULT 0,
    "DialTime"      DATETIME,
    "DialType"      TEXT,
    "UploadType"    TEXT
);

-- The transfer schedule: a clock, a weekday code "SUN".."SAT" and a time of day.
CREATE TABLE "ScheduleTransactionsT" (
    "ClockName"  TEXT COLLATE NOCASE,
    "DayofWeek"  TEXT COLLATE NOCASE,
    "Time"       DATETIME,
    "DayCounter" INTEGER
);
