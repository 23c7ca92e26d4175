#pragma once
// What a HandPunch host session's punches are kept by. A reader keeps the
// record it sent until its next normal request, and no reader gets one before
// the rows of its last record are on the disk (RsiSession), so the record is
// its own safe copy: nothing is kept in a file of the program's meanwhile. A
// punch that waits for the clock database and is stopped stays with its
// reader ("left on its reader"); one given up is kept raw in BADPUNCH.TXT
// with its key noted first (RsiStoredPunches); a stored row writes the
// record's key in its own transaction, so that the record sent again after a
// kill or power cut is known. A stored punch's commit does not wait for the
// disk: its sync is asked for at once and shared with the punches of the
// other readers stored meanwhile; the session waits for it before it asks
// that reader for its next record. Notes of moves to BADPUNCH.TXT that an
// older version left beside its punch files are finished at the start.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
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
    // The record whose punches come next, by its key (none: it has none).
    void Next(std::optional<RsiStoredPunches::Key> key);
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
    // To the debug log; the first of a session to syncFailure_, and the first
    // for a database in the run to the event log.
    void SyncFailed(const std::string& failure);

  private:
    void Stored();
    void MoveToBadPunch(const std::string& badPunchLine);
    void Leave();
    void Committed(const std::shared_ptr<dao::Database>& database);

    Transfer::PunchHold hold_;
    std::optional<RsiStoredPunches::Key> key_;
    // The clock database whose table of stored records is known to be there.
    std::weak_ptr<dao::Database> prepared_;
    std::shared_ptr<PunchSync::Ticket> latest_;
    // The syncs asked for and not yet looked at, oldest first.
    std::deque<std::shared_ptr<PunchSync::Ticket>> syncs_;
    std::string syncFailure_;
};

}  // namespace qv
