#pragma once
// The punch ledger of whole-program tests: what the simulated clocks handed
// over and still hold, checked against where punches end up.
//
// The rule it checks: every punch a clock handed over (acknowledged, read
// before a clear, or sent once) is
//   - in its clock's database ("Clock Data Table" of "<clock>.mdb") exactly once, or
//   - raw in BADPUNCH.TXT, with an event row that says so, or
//   - still on the clock, to be fetched next time, or
//   - in a file the program keeps for the clock's next call (the wand's
//     DOWNLOAD.TXT), read in by that call;
// never two of these, never none. A punch the clock still holds and never
// handed over must be in neither the database nor BADPUNCH.TXT either, and a
// database row or BADPUNCH.TXT line that matches no punch is reported too.
//
// A punch is its clock name, badge and moment, to the minute (the default) or
// to the second when the family gives seconds. Clock names compare without
// case. Two real punches that share these (a clock that stamps only the
// minute, one badge punching twice in it) are told apart by the identity the
// test gives each: they must then be in two places, and one row for both is a
// punch lost. Rows and lines cannot tell them apart, so they are matched by
// count.
//
// Use:
//   PunchLedger ledger;
//   ledger.HandedOver("ACME", 1001, DateTimeSerial(2026, 3, 2, 8, 30, 0));      // each punch the clock gave
//   ledger.StillOnClock("ACME", 1002, ...);          // each punch it holds after the run
//   ledger.ReadDatabase(folder / "Data/ACME.mdb");   // the clock is the file's stem
//   ledger.ReadBadPunchFile(folder / "BADPUNCH.TXT"); // a missing file reads as empty
//   ledger.ReadEventLog(folder / "TCLOG.MDB");
//   ledger.ReadPunchFile(punchFile, "ACME");          // optional: names the file in a failure
//   EXPECT_TRUE(ledger.Holds());                      // names each punch lost or doubled
// For a second look (after a restart, a second poll): ClearState() forgets
// what was read and what the clocks held, keeps what they handed over; then
// read and mark again.
//
// A BADPUNCH.TXT line matches a punch when it contains the punch's raw text
// (given to HandedOver), or when among its comma-separated fields (quotes
// and blanks dropped) are the badge, the date (y/m/d or m/d/y) and the time
// (hh:mm, or hh:mm:ss for a punch with seconds). The event row is any row of
// LogTable whose type or description mentions "BADPUNCH" (any case), or what
// SetBadPunchEvent() accepts instead.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/classlib/VbDate.h"

namespace qv::test {

class PunchLedger {
  public:
    enum class Precision { Minute, Second };

    // The clock gave the program this punch. Idempotent: a punch handed over
    // again on a later call (it was not cleared) is the same punch, as is one
    // of the same `identity` (which real punch of that clock, badge and moment
    // it is; give it wherever two can share them). A punch the program stores
    // as several records (a switch: an out and an in) is in the database once
    // when all `records` rows are there; fewer is a punch partly stored.
    void HandedOver(const std::string& clock, int64_t badge, classlib::OleDate moment,
                    Precision precision = Precision::Minute, const std::string& raw = "", int records = 1,
                    const std::string& identity = "");
    // The punch was stored and its clock still held it when a kill or power cut
    // came (the narrow window where a protocol lets a clock give again what was
    // stored): twice in the database is allowed for it. Call after HandedOver.
    void MayBeStoredTwice(const std::string& clock, int64_t badge, classlib::OleDate moment,
                          Precision precision = Precision::Minute, const std::string& identity = "");
    // The clock still holds this punch after the run (handed over or not).
    void StillOnClock(const std::string& clock, int64_t badge, classlib::OleDate moment,
                      Precision precision = Precision::Minute, const std::string& identity = "");

    // Each side (in and out) of each "Clock Data Table" row is a punch of the
    // clock; the clock is the file's stem unless named.
    void ReadDatabase(const std::filesystem::path& database, const std::string& clock = "");
    // The lines of BADPUNCH.TXT; a missing file has none.
    void ReadBadPunchFile(const std::filesystem::path& file);
    // The lines of a file the program keeps for the clock's next call (the
    // wand's DOWNLOAD.TXT); a missing file has none. A line matches a punch
    // as a BADPUNCH.TXT line does, and needs no event row.
    void ReadKeptFile(const std::filesystem::path& file);
    // The rows of LogTable.
    void ReadEventLog(const std::filesystem::path& database);
    // The records of a TCD punch file; only to say where a lost punch was seen.
    void ReadPunchFile(const std::filesystem::path& file, const std::string& clock);
    // Decides which event rows ("EventType | EventDes") speak of BADPUNCH.TXT.
    void SetBadPunchEvent(std::function<bool(const std::string& row)> accepts) { badEvent_ = std::move(accepts); }

    // Forgets what was read and what the clocks hold; keeps what they handed over.
    void ClearState();

    // The rule above; the failure names each punch that breaks it and where it is.
    ::testing::AssertionResult Holds() const;
    // One line per punch: where it was found. For a failing test's output.
    std::string Summary() const;

    size_t HandedOverCount() const;
    // The punches the clocks still hold.
    size_t StillOnClockCount() const;

  private:
    struct Punch {
        std::string clock;  // upper case
        int64_t badge = 0;
        classlib::OleDate moment{};
        Precision precision = Precision::Minute;
        std::string raw;
        std::string identity;
        int records = 1;
        bool handed = false;
        bool held = false;
        bool twiceAllowed = false;
    };
    struct Row {
        std::string clock;
        int64_t badge = 0;
        classlib::OleDate moment{};
        std::string where;
    };

    Punch& Find(const std::string& clock, int64_t badge, classlib::OleDate moment, Precision precision,
                const std::string& identity);
    static bool Same(const Punch& punch, const std::string& clock, int64_t badge, classlib::OleDate moment);
    static bool LineMatches(const Punch& punch, const std::string& line);
    static std::string Name(const Punch& punch);

    // Which punch each database row and BADPUNCH.TXT line belongs to (-1: none).
    struct Match {
        std::vector<int> rowOwner;
        std::vector<int> lineOwner;
        std::vector<int> keptOwner;
    };
    Match Assign() const;

    std::vector<Punch> punches_;
    std::vector<Row> rows_;
    std::vector<std::string> badLines_;
    // Lines kept for the next call, each with its file's name.
    std::vector<std::pair<std::string, std::string>> keptLines_;
    bool keptRead_ = false;
    std::vector<std::string> events_;
    bool eventLogRead_ = false;
    std::vector<Row> fileRecords_;
    std::function<bool(const std::string&)> badEvent_;
};

}  // namespace qv::test
