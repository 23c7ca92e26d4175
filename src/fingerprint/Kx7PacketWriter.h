#pragma once
// Stores the punches a fingerprint clock delivers in host mode, one visit of
// the clock at a time. Each punch gives one or two TCD records, each a line of
// the company's daily fingerprint punch file ("mmdd000A.tcd" of the day of
// writing, beside the clock database) and a row of the clock database. The
// rows of a visit are written in one transaction and its lines appended at
// once, so the visit is stored with one commit and one sync, before the
// clock's log is cleared, and not at all when that fails. A punch that cannot
// be converted, or whose row the database refuses, is kept raw in
// "BADPUNCH.TXT" with an event-log row instead, and the rest of the visit is
// stored. Either way the visit's commit records the punch as taken
// (Kx7StoredPunches), so that a log read again before its clear is skipped.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ParameterOverride.h"
#include "fingerprint/Kx7StoredPunches.h"
#include "records/PunchTypeRules.h"

namespace dao {
class Database;
}

namespace qv {

class Kx7Clock;
class TcdDbWriter;

class Kx7PacketWriter {
  public:
    // Opens the current company's clock database for each visit.
    Kx7PacketWriter();
    // Writes through a clock database (and stamps through a company
    // database) the caller keeps open (host mode), with one table writer for
    // the writer's whole life.
    explicit Kx7PacketWriter(std::shared_ptr<dao::Database> database,
                             std::shared_ptr<dao::Database> companyDatabase = nullptr);
    // A visit not stored is dropped.
    ~Kx7PacketWriter();
    Kx7PacketWriter(const Kx7PacketWriter&) = delete;
    Kx7PacketWriter& operator=(const Kx7PacketWriter&) = delete;

    static constexpr const char* kFileSuffix = "000A.tcd";

    // Opens a visit: the clock database with its write lock taken, the punch
    // type rules and settings read (once a visit). Raises when that cannot be
    // done: nothing of the visit could be stored.
    void Begin();
    bool InVisit() const { return inVisit_; }
    // Converts the clock's current punch and writes its rows into the visit
    // (opened when none is). Raises when the punch cannot be converted: the
    // caller then keeps it with PutAside. A punch whose rows the database
    // refuses is put aside here.
    void Add(Kx7Clock& clock);
    // The clock's current punch, raw, goes to BADPUNCH.TXT when the visit is
    // stored. Raises when the visit cannot be opened: nothing of it may then
    // be stored.
    void PutAside(Kx7Clock& clock, const std::string& cause);
    // True when the clock's current punch was stored or kept in BADPUNCH.TXT
    // by an earlier visit whose log was not cleared. Raises when that cannot
    // be read.
    bool WasTaken(const Kx7Clock& clock);
    // The clock's log is cleared: what its reading gave is forgotten (a
    // failure is traced only).
    void LogCleared(const Kx7Clock& clock);
    // True when the clock's current punch is in BADPUNCH.TXT already, raw: an
    // earlier visit kept it there, and its log was not cleared (a stop before
    // its commit or its clear, or a clear that failed), but its commit did
    // not record it as taken (the commit failed, and so did taking the line
    // back). Its event row comes with the visit; it is neither stored nor
    // kept again.
    bool AlreadyKept(const Kx7Clock& clock);
    // Stores the visit: the lines appended to the daily file and synced, the
    // punches put aside appended to BADPUNCH.TXT, then the rows committed
    // with the record of every punch taken,
    // then an event row for each punch put aside. True when the visit is
    // stored. False (the cause in the event log) when nothing of it is, so
    // its punches stay on the clock: what it appended to the two files is
    // taken back (only when that fails too are those put aside left in
    // BADPUNCH.TXT as well, and the event row says so).
    bool Store();
    // Drops the visit under way: nothing of it is stored.
    void Abandon();
    // The clock database of the visit under way, or the one given.
    const std::shared_ptr<dao::Database>& Database() const { return database_; }

    // One punch as a visit of its own; raises when it is not kept.
    void WritePacket(Kx7Clock& clock);

    // The daily file of the current company for now.
    static std::filesystem::path DailyFile();
    // In/out code to punch type: 1 "I", 2 "BI", 4 "SW", 5 "O", 6 "BO"; 0
    // and the rest give the empty text (0 is left to the toggle resolution).
    static std::string MapPunchType(int32_t code);

  private:
    struct PutAsideLine {
        std::string line;
        std::string event;
        // False for a line BADPUNCH.TXT holds already.
        bool append = true;
    };
    void Close();
    // The clock's current punch is taken: recorded so with the visit's commit.
    void Taken(const Kx7Clock& clock);

    // Given by the caller: kept open between visits.
    const bool held_;
    std::shared_ptr<dao::Database> database_;
    std::shared_ptr<dao::Database> companyDatabase_;
    std::unique_ptr<TcdDbWriter> rows_;
    std::optional<PunchTypeRules> rules_;
    std::optional<ParameterOverride> settings_;
    bool inVisit_ = false;
    std::string lines_;
    std::vector<PutAsideLine> putAside_;
    // The lines of BADPUNCH.TXT, read at a visit's first look.
    std::optional<std::unordered_set<std::string>> keptLines_;
    // What earlier visits took, read at a visit's first look.
    std::optional<Kx7StoredPunches> earlier_;
    // What this visit took, by clock.
    std::vector<std::pair<Kx7StoredPunches::Clock, std::vector<Kx7StoredPunches::Punch>>> taken_;
};

}  // namespace qv
