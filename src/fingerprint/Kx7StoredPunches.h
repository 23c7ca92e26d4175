#pragma once
// The punches a fingerprint clock handed over and the program took care of,
// per clock: the badge and the moment as the clock gave it, seconds included,
// one row each in "Kx7StoredPunchT" of the clock database. A row is written in
// the transaction that stores the punch or keeps it in BADPUNCH.TXT (host
// mode), or that admits the punch file holding it to the import (poll). A log
// taken but not cleared (a clear that failed, a stop or a crash between the
// two) is read again after a restart, when the clock's duplicate filter has
// forgotten it; the punches found here are skipped, not stored or kept twice.
// "Clock Data Table" cannot tell: its rows do not name the clock, and its
// moments may have lost their seconds, so that another clock's punch of the
// same badge in the same minute would pass for one already stored.
//
// A clock is known by where it is reached, its machine number included: two
// poll-list entries may share a name, and one's clear must not forget what
// the other still holds. Rows of an older version name only the entry
// ("Clock" empty): they count for every clock of that name, and the first
// such clock whose reading finds one takes it for its own, so that its clear
// forgets it.
//
// Once a clock's log is cleared its rows are forgotten. A database made
// before the table, or before its "Clock" column, gets it on Prepare.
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
    // Where the clock is reached ("10.0.0.5:4370", "COM2 device 7"), unique to
    // it, and its poll-list name, which another entry may share.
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
    // True when the clock's punch is here; the table is prepared. Raises when
    // the database cannot be read: the caller then takes nothing from the clock.
    bool Contains(const Clock& clock, int32_t badge, classlib::OleDate moment);
    // Inside the caller's transaction; the table is prepared.
    void Record(const Clock& clock, const std::vector<Punch>& punches);
    // Takes back what Record wrote, inside the caller's transaction.
    void Remove(const Clock& clock, const std::vector<Punch>& punches);
    // The clock's log is cleared: none of its punches can come again.
    void Forget(const Clock& clock);

  private:
    struct Known {
        std::set<int64_t> stored;
        // Of those, the ones in rows of an older version not yet taken by a clock.
        std::set<int64_t> unclaimed;
    };
    // An older version's row of the clock's name becomes the clock's own.
    void Claim(const Clock& clock, int32_t badge, classlib::OleDate moment);

    std::shared_ptr<dao::Database> database_;
    // Stored moments, in whole seconds, by clock (upper case) and badge.
    std::map<std::pair<std::string, int32_t>, Known> moments_;
};

}  // namespace qv
