#pragma once
// The main window's fingerprint poll sessions: Auto polls every clock of the
// poll table at its dial time, day after day, until End; Call polls the
// selected clocks once, at once. Clocks with the same call time form a call
// group whose punch files are imported together. One clock's failure is that
// clock's alone: it is logged, the clock is enabled again and its file is
// closed, and the session goes on. A call's file joins its group only when
// the clock's log was cleared or held nothing; otherwise it stays in the
// data folder, named in the event log, its punches still on the clock, and
// no import takes it (not even the recovery at the next start). Every wait
// and reading ends on End, the end of a call or the window closing.
#include <memory>
#include <string>
#include <vector>

#include "fingerprint/Kx7StoredPunches.h"

namespace qv {

class ClockEntry;
class IMainView;
class Kx7Clock;

class Kx7PollSession {
  public:
    static void BuildTimedPollList();
    static void BuildSelectedPollList();
    static void RunKx7Session(const std::vector<std::shared_ptr<ClockEntry>>& list);
    // The path of the call's punch file when it is to be imported, else
    // empty; failed tells whether the clock was not reached or its poll failed.
    static std::string PollKx7Clock(const ClockEntry& entry, IMainView& view, bool* failed = nullptr);
    // What a transfer did with the clock's log; each member is set as soon
    // as it holds, and stays set when a later step raises.
    struct Outcome {
        // The attendance log was cleared (or held nothing): the file then
        // holds the only copy of those punches.
        bool cleared = false;
        // The file was admitted to the import, `taken` recorded with it.
        bool admitted = false;
        std::vector<Kx7StoredPunches::Punch> taken;
    };
    // Everything done with a connected clock.
    static void TransferKx7Clock(Kx7Clock& clock, Outcome& outcome);

  private:
    // Saves the complete punch file to the disk and admits it to the import,
    // then clears the clock's log.
    static void ClearAfterSaving(Kx7Clock& clock, Outcome& outcome);
    // The call's file, when the log was not cleared: out of the import again.
    // True when it is; false when it stays admitted (its punches recorded as
    // taken, so the next reading skips them): the import is to take it.
    static bool KeepOut(const Kx7Clock& clock, const Outcome& outcome, const std::string& file);
};

}  // namespace qv
