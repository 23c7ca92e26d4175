#pragma once
// The main window's fingerprint poll sessions: Auto polls every clock of the
// poll table at its dial time, day after day, until End; Call polls the
// selected clocks once, at once. Clocks with the same call time form a call
// group whose punch files are imported together. One clock's failure is that
// clock's alone: it is logged, the clock is enabled again and its file is
// closed, and the session goes on. A call's file joins its group only when
// the clock's log was cleared or held nothing; otherwise it stays in the
// data folder, named in the event log, its punches still on the clock.
#include <memory>
#include <string>
#include <vector>

namespace qv {

class ClockEntry;
class IMainView;
class Kx7Clock;

class Kx7PollSession {
  public:
    static void BuildTimedPollList();
    static void BuildSelectedPollList();
    static void RunKx7Session(const std::vector<std::shared_ptr<ClockEntry>>& list);
    // The path of the call's punch file when it is to be imported, else empty.
    static std::string PollKx7Clock(const ClockEntry& entry, IMainView& view);
    // Everything done with a connected clock. True when the clock's
    // attendance log was cleared or empty.
    static bool TransferKx7Clock(Kx7Clock& clock);
};

}  // namespace qv
