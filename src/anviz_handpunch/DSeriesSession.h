#pragma once
// The D-Series session (terminal type 11) over USB: each pass connects the
// clock through the Anviz SDK, files its new punches as one punch file of the
// day, sends the file to the clock database and only then marks the punches
// old on the clock.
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
