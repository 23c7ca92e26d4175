#pragma once
// Plugs the HandPunch session loops into the session control's table of
// family entry points, loads the readers' departments and gives the
// hand-reader SDK the simulated readers of SimulatedHandReaders.txt in the
// working folder when that file is there. Called once at start-up; a
// department file that cannot be read leaves the list empty.
namespace qv {

class HandPunchFamily {
  public:
    static void Register();
};

}  // namespace qv
