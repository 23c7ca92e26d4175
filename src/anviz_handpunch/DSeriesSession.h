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
    static void Download(class AnvizClock& clock);
};

}  // namespace qv
