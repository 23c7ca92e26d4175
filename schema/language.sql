-- Language database "Language.mdb": the captions of the windows, one row per
-- control and language.
CREATE TABLE "Language" (
    "LanguageName" TEXT COLLATE NOCASE,
    "ObjectType"   TEXT COLLATE NOCASE,
    "ObjectName"   TEXT COLLATE NOCASE,
    "ItemName"     TEXT COLLATE NOCASE,
    "DesiredText"  TEXT
);
