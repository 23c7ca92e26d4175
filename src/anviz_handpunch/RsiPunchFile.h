#pragma once
// What a HandPunch host session's punches are kept by. A reader keeps the
// record it sent until its next normal request, and no reader gets one before
// the rows of its last record are on the disk (RsiSession), so the record is
// its own safe copy: nothing is kept in a file of the program's meanwhile. A
// punch that waits for the clock database and is stopped stays with its
// reader ("left on its reader"); one given up is kept raw in BADPUNCH.TXT
// with its reader's record noted first (RsiStoredPunches); a stored row writes
// its reader's last record in its own transaction, so that the record sent
// again after a kill or power cut is known. A stored punch's commit does not wait for the
// disk: its sync is asked for at once and shared with the punches of the
// other readers stored meanwhile; the session waits for it before it asks
// that reader for its next record. Notes of moves to BADPUNCH.TXT that an
// older version left beside its punch files are finished at the start.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "anviz_handpunch/RsiStoredPunches.h"

#include "records/PunchSync.h"
#include "records/TransferDatabase.h"

namespace dao {
class Database;
}

namespace qv {

class RsiPunchFile {
  public:
    RsiPunchFile();
    RsiPunchFile(const RsiPunchFile&) = delete;
    RsiPunchFile& operator=(const RsiPunchFile&) = delete;

    // What InsertTcdLine keeps each punch in.
    const Transfer::PunchHold& Hold() const { return hold_; }
    // The record whose punches come next, as `reader` sent it (RsiSession's
    // name of it; empty: none), whose row has the number `serial` now and
    // `stored` once a row of the record is stored.
    void Next(const std::string& reader, const std::string& record, int64_t serial, int64_t stored);
    // A row of the record given to Next was stored (in a transaction that committed or not).
    bool Remembered() const { return remembered_; }
    // The sync of the rows stored since Next; null when none was asked for.
    const std::shared_ptr<PunchSync::Ticket>& Latest() const { return latest_; }
    // The session ends: the syncs asked for are waited for (through a stop, bounded).
    void Close();
    // Finishes the moves to BADPUNCH.TXT that a kill cut short, in the punch
    // folders of every company's clock: a punch its file no longer holds is
    // put in BADPUNCH.TXT unless BADPUNCH.TXT took it (it has more lines of
    // the punch's bytes than the note says it had before; edits to its other
    // lines do not count), with an event row either way, and the note goes. A note that cannot be finished (it
    // cannot be read, BADPUNCH.TXT cannot take the punch) stays for the next
    // session and is traced.
    static void FinishMoves();
    // Why the punches stored are not known to be on the disk (a sync failed or
    // took too long); empty while they are. No reader may be asked for a record then.
    const std::string& SyncFailure() const { return syncFailure_; }
    // Waits for a sync asked for, its failure to SyncFailed; false when a stop ended the wait.
    bool AwaitSync(const PunchSync::Ticket& ticket, std::chrono::milliseconds timeout, bool throughStop);
    // To the debug log; the first of a session to syncFailure_, and to the
    // event log the first since the database's last sync that succeeded.
    void SyncFailed(const std::string& failure);
    // A new call of the session: what failed before is found out again by a sync of its own.
    void ClearFailure() { syncFailure_.clear(); }
    // How long a punch's sync is waited for; tests shorten it, as the disk takes real time.
    static inline std::chrono::milliseconds SyncLimit = PunchSync::kWaitLimit;

  private:
    void Stored();
    void MoveToBadPunch(const std::string& badPunchLine);
    void Leave();
    void Committed(const std::shared_ptr<dao::Database>& database);
    static std::string DatabaseName();
    // The databases whose last sync failed, told in the event log (for the run, as a disk outlives a session).
    static inline std::set<std::string> failing_;

    Transfer::PunchHold hold_;
    std::string reader_;
    std::string record_;
    int64_t serial_ = 0;
    int64_t storedSerial_ = 0;
    bool remembered_ = false;
    // The clock database whose readers' table is known to be there.
    std::weak_ptr<dao::Database> prepared_;
    std::shared_ptr<PunchSync::Ticket> latest_;
    // The syncs asked for and not yet looked at, oldest first.
    std::deque<std::shared_ptr<PunchSync::Ticket>> syncs_;
    std::string syncFailure_;
};

}  // namespace qv
