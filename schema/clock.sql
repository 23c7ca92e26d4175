-- Clock database "<clock name>.mdb" of one company: its punches, employees,
-- validation tables, settings, templates, schedules and clock tasks.
-- Dates and times are OLE Automation dates in REAL columns declared DATETIME
-- (a date on midnight, a time of day on day zero); Yes/No columns hold -1 or 0.

-- One row per punch. The amount of a punch goes into the one column that its
-- punch type chooses.
CREATE TABLE "Clock Data Table" (
    "Counter"    INTEGER PRIMARY KEY AUTOINCREMENT,
    "Punch"      INTEGER,
    "Card ID"    INTEGER,
    "Department" INTEGER,
    "JobNumber"  TEXT COLLATE NOCASE,
    "Level4"     TEXT COLLATE NOCASE,
    "Level5"     TEXT COLLATE NOCASE,
    "Punch Type" TEXT COLLATE NOCASE,
    "Date In"    DATETIME,
    "Time In"    DATETIME,
    "Date Out"   DATETIME,
    "Time Out"   DATETIME,
    "Tips"       REAL,
    "Advances"   REAL,
    "Other"      REAL,
    "Sick"       REAL,
    "Vacation"   REAL,
    "Personal"   REAL,
    "Bonus"      REAL,
    "Holiday"    REAL,
    "Quantity"   REAL,
    "ALunch"     REAL
);
CREATE INDEX "Clock Data Card ID" ON "Clock Data Table" ("Card ID");

-- One row: the company's pay period and the date of the last punch written.
CREATE TABLE "CompanyInfoT" (
    "Clock Table Updated" DATETIME,
    "Current Start Date"  DATETIME,
    "Pay Period Type"     TEXT COLLATE NOCASE,
    "CustomDays"          INTEGER
);

CREATE TABLE "Employee Table" (
    "Card ID"           INTEGER,
    "Name"              TEXT COLLATE NOCASE,
    "Active"            INTEGER DEFAULT 0,
    "Home Department"   INTEGER,
    "DefaultAssignment" TEXT COLLATE NOCASE,
    "SchedNo"           INTEGER
);
CREATE INDEX "Employee Card ID" ON "Employee Table" ("Card ID");

-- One row of settings; the lengths count hours.
CREATE TABLE "ParametersT" (
    "MatchMin_Break_Len" REAL,
    "MatchMax_Break_Len" REAL,
    "MatchMin_Lunch_Len" REAL,
    "MatchMax_Lunch_Len" REAL,
    "MatchMax_Shift_Len" REAL,
    "StartWeek"          INTEGER
);

CREATE TABLE "DeptCodes" (
    "Department" INTEGER
);

CREATE TABLE "JobCodes" (
    "JobNumber" TEXT COLLATE NOCASE
);

CREATE TABLE "Level4T" (
    "Level4" TEXT COLLATE NOCASE
);

CREATE TABLE "Level5T" (
    "Level5" TEXT COLLATE NOCASE
);

-- Fingerprint templates; FingerIndex -1 holds the proximity card number.
CREATE TABLE "Templates" (
    "Id"          INTEGER PRIMARY KEY AUTOINCREMENT,
    "BadgeId"     INTEGER,
    "FingerIndex" INTEGER,
    "Template"    TEXT,
    "Pass"        TEXT,
    "Privilege"   INTEGER
);
CREATE INDEX "Templates BadgeId" ON "Templates" ("BadgeId");

-- Tasks queued for the fingerprint clocks, addressed by clock id.
CREATE TABLE "ClockTasks" (
    "ID"      INTEGER PRIMARY KEY AUTOINCREMENT,
    "Task"    INTEGER,
    "ClockID" TEXT COLLATE NOCASE,
    "BadgeID" INTEGER
);

-- Employee schedules. "Begin" holds a date, a weekday name or other text.
CREATE TABLE "SchedulesT" (
    "ID"            INTEGER PRIMARY KEY AUTOINCREMENT,
    "Begin"         TEXT COLLATE NOCASE,
    "RecurringFlag" INTEGER DEFAULT 0,
    "RoundingFlag"  INTEGER DEFAULT 0,
    "RoundInMins"   INTEGER,
    "RoundOutMins"  INTEGER
);

-- The day rows of a schedule, Sequence from 0; a null time means none.
CREATE TABLE "ScheduleItemT" (
    "ScheduleID" INTEGER,
    "Sequence"   INTEGER,
    "StartTime"  DATETIME,
    "EndTime"    DATETIME
);

CREATE TABLE "EnrollmentCards" (
    "EnrollmentCardId" INTEGER PRIMARY KEY AUTOINCREMENT,
    "EnrollmentId"     INTEGER,
    "Number"           TEXT
);

CREATE TABLE "EnrollmentTemplates" (
    "EnrollmentTemplateId" INTEGER PRIMARY KEY AUTOINCREMENT,
    "EnrollmentId"         INTEGER,
    "Index"                INTEGER,
    "Data"                 TEXT
);

-- The batch import's bookkeeping: how many records of each punch file are
-- stored, written in the transaction of each record, so that an import cut
-- short (a kill, a power cut, a failed write) is finished later without
-- storing a punch twice. Finished is -1 once the file is imported and archived.
-- Registration is the value of the ".PENDING" marker the row was made from or
-- with (Null for none): a file's name comes back, and a marker whose value the
-- row of its name does not carry is a newer file's. Added when missing.
CREATE TABLE "PunchFileImportT" (
    "Punch File"       TEXT PRIMARY KEY,
    "Upload Type"      TEXT,
    "Records Imported" INTEGER NOT NULL DEFAULT 0,
    "Finished"         INTEGER NOT NULL DEFAULT 0,
    "Registration"     TEXT,
    "Archived From"    REAL
);

-- What the fingerprint clocks handed over and the program took care of (the
-- punch stored or kept in BADPUNCH.TXT, or its punch file admitted to the
-- import), until the clock's log is cleared: the badge and the moment as the
-- clock gave it, seconds included, which together name the punch whatever the
-- road to its clock. A log read again because its clear did not happen is
-- skipped against it. Made when missing, too. "Clock" is where the punch was
-- taken ("10.0.0.5:4370", "COM2 device 7"), "Clock Name" the entry; an older
-- version's rows have no "Clock".
CREATE TABLE "Kx7StoredPunchT" (
    "Clock Name" TEXT COLLATE NOCASE NOT NULL,
    "Card ID"    INTEGER NOT NULL,
    "Moment"     DATETIME NOT NULL,
    "Clock"      TEXT COLLATE NOCASE
);
CREATE INDEX "Kx7StoredPunchT Card ID" ON "Kx7StoredPunchT" ("Card ID");

-- What the program did with each HandPunch reader ("tcp:10.0.0.5:3001#3",
-- "line#2", "modem:5551234#1": where it is reached and its address): the last
-- record it took care of (its bytes as the reader sent them, in hexadecimal),
-- whether the reader may have been asked for its next record since (a stored
-- record is written asked; only an orderly end writes that it was not), and a
-- number drawn anew at each change of the row. A record that comes again is
-- the stored one only when it answers a repeat before any such asking and
-- equals it. Made when missing, too: an older database has none, and the row
-- with an empty name then says so.
CREATE TABLE "RsiReaderT" (
    "Reader" TEXT NOT NULL PRIMARY KEY,
    "Record" TEXT NOT NULL,
    "Asked"  INTEGER NOT NULL,
    "Serial" INTEGER NOT NULL
);
