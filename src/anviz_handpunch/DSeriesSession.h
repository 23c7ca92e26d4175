#pragma once
// The D-Series session (terminal type 11) over USB: each pass connects the
// clock through the Anviz SDK, files its new punches as one punch file of the
// day, registers the whole file for the start-up's import, marks the punches
// old on the clock and then sends the file to the clock database. Punches a
// stop left filed and unmarked are known at the next call and only marked.
namespace qv {

class DSeriesSession {
  public:
    static void CommLoopTCB();
    static void OutBoundTCB();

  private:
    // Files the clock's new punches and marks them old; false when the pass
    // must end without moving the entry on (the punch file did not open).
    static bool Download(class AnvizClock& clock);
};

}  // namespace qv
