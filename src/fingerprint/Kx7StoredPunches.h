#pragma once
// The punches fingerprint clocks handed over and the program took care of:
// the badge and the moment as the clock gave it, seconds included, one row
// each in "Kx7StoredPunchT" of the company's clock database. A row is written
// in the transaction that stores the punch or keeps it in BADPUNCH.TXT (host
// mode), or that admits the punch file holding it to the import (poll). A log
// taken but not cleared (a clear that failed, a stop or a crash between the
// two) is read again after a restart, when the clock's duplicate filter has
// forgotten it; the punches found here are skipped, not stored or kept twice.
// "Clock Data Table" cannot tell: its moments may have lost their seconds, so
// that another punch of the same badge in the same minute would pass for one
// already stored.
//
// A punch is known by its badge and its second alone, not by the road to its
// clock: an entry's address, port, line or phone number may change while the
// log waits, and two entries may reach one clock. Within a company a badge is
// one person, who cannot punch two clocks in the same second, and a clock's
// own duplicate filter makes one punch of a badge's punches in one second.
// "Clock" (where it was taken) and "Clock Name" (the entry) only say where it
// came from; an older version's rows lack "Clock" and count all the same.
//
// A clear forgets the rows of what it covered: the punches of the reading it
// ended, whichever entry wrote them. A database made before the table, or
// before its "Clock" column, gets it on Prepare.
//
// A badge's rows are read once, at its first punch: make one per reading, as
// rows written later by others are not seen.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/classlib/Variant.h"

namespace dao {
class Database;
}

namespace qv {

class Kx7Clock;

class Kx7StoredPunches {
  public:
    static constexpr const char* kTable = "Kx7StoredPunchT";

    struct Punch {
        int32_t badge = 0;
        classlib::OleDate moment;
    };
    // Where the clock was reached ("10.0.0.5:4370", "COM2 device 7") and its
    // poll-list name, kept with the rows it took.
    struct Clock {
        std::string target;
        std::string name;
    };
    static Clock Of(const Kx7Clock& clock);

    // Through a database the caller keeps open.
    explicit Kx7StoredPunches(std::shared_ptr<dao::Database> database) : database_(std::move(database)) {}

    // Creates the table, or adds its "Clock" column, when the database lacks
    // it. Raises what the database raises.
    void Prepare();
    // True when the punch was taken, by whatever road; the table is prepared.
    // Raises when the database cannot be read: the caller then takes nothing
    // from the clock.
    bool Contains(int32_t badge, classlib::OleDate moment);
    // Inside the caller's transaction; the table is prepared.
    void Record(const Clock& clock, const std::vector<Punch>& punches);
    // Takes back what Record wrote for the clock, inside the caller's transaction.
    void Remove(const Clock& clock, const std::vector<Punch>& punches);
    // A clock's log is cleared: the punches its reading gave (`covered`) cannot
    // come again, and their rows go, whoever wrote them.
    void Forget(const std::vector<Punch>& covered);

  private:
    std::shared_ptr<dao::Database> database_;
    // Stored moments, in whole seconds, by badge.
    std::map<int32_t, std::set<int64_t>> moments_;
};

}  // namespace qv
