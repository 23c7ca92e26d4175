-- The product database "QV3.MDB": the user's settings, among them "Language".
CREATE TABLE "UserSettingsT" (
    "Setting" TEXT COLLATE NOCASE,
    "Value"   TEXT
);
