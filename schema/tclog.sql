-- Communications log database "TCLOG.MDB": one row per logged event.
CREATE TABLE "LogTable" (
    "Counter"     INTEGER PRIMARY KEY AUTOINCREMENT,
    "DateTime"    DATETIME,
    "ClockName"   TEXT COLLATE NOCASE,
    "ClockNumber" INTEGER,
    "EventType"   TEXT COLLATE NOCASE,
    "EventDes"    TEXT
);
CREATE INDEX "LogTable DateTime" ON "LogTable" ("DateTime");
