#pragma once
// The punch file of a HandPunch host session. A reader lets go of a record as
// it hands it over, so each punch is kept here before it can wait for the
// clock database (another program holding its lock), and put on the disk
// before it waits: a kill, a power cut or a stop during that wait leaves the
// punch to the start-up recovery, which stores what the file holds past its
// count of records stored. A punch stored at once needs no sync of its own:
// the commit that counts it keeps it. The file is registered for that
// recovery (a marker beside it while the database is locked), with the upload
// type that is not archived again: the punch's line is in the archive
// already. Each row stored counts its record in the row's own transaction; a
// punch put in BADPUNCH.TXT instead is moved there through a note beside the
// file ("<file>.TOBADPUNCH"), which the next session finishes after a kill.
// A punch left to the recovery closes the file: the next one starts another.
// A stored punch is synced to the disk while the readers are polled for the
// next ones, as the reader let go of it already: its sync is shared with the
// punches stored meanwhile, and at most three stored punches are not yet
// known to be on the disk when the next is taken.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "records/PunchSync.h"
#include "records/TransferDatabase.h"

namespace dao {
class Database;
}

namespace qv {

class RsiPunchFile {
  public:
    RsiPunchFile();
    ~RsiPunchFile();
    RsiPunchFile(const RsiPunchFile&) = delete;
    RsiPunchFile& operator=(const RsiPunchFile&) = delete;

    // What InsertTcdLine keeps each punch in.
    const Transfer::PunchHold& Hold() const { return hold_; }
    // The file punches go to now; empty before the first, and after one was left.
    const std::string& File() const { return file_; }
    // The session ends: a file whose every punch is stored is marked
    // finished, so that no recovery reads it (a database still locked
    // leaves that to the recovery, which finds nothing left to store).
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
    // took too long); empty while they are. No more punches may be taken then.
    const std::string& SyncFailure() const { return syncFailure_; }

  private:
    void Keep(const std::string& line);
    void Secure();
    void Stored();
    void MoveToBadPunch(const std::string& badPunchLine);
    void Leave();
    void Committed(const std::shared_ptr<dao::Database>& database);
    // Waits for a sync asked for, its failure to SyncFailed; false when a stop ended the wait.
    bool AwaitSync(const PunchSync::Ticket& ticket, std::chrono::milliseconds timeout, bool throughStop);
    // To the debug log; the first of a session to the event log and syncFailure_.
    void SyncFailed(const std::string& failure);
    void Start();
    // The file is taken out of the recovery after a write that failed (every punch before it is stored).
    void TakeOut();
    // Lets go of the file the punches went to.
    void Forget();
    void CloseDescriptor();

    Transfer::PunchHold hold_;
    std::string file_;
    // The file kept open for appending while punches go to it: a punch costs one write.
    int descriptor_ = -1;
    // The clock database whose bookkeeping table is known to be there.
    std::weak_ptr<dao::Database> prepared_;
    // The file's row is in that database: a later punch only counts itself there.
    bool registered_ = false;
    std::string clockName_;
    int32_t records_ = 0;
    int64_t lengthBefore_ = 0;
    // The line of the punch kept last.
    std::string line_;
    // The syncs of the punches stored last, oldest first.
    std::deque<std::shared_ptr<PunchSync::Ticket>> syncs_;
    std::string syncFailure_;
};

}  // namespace qv
