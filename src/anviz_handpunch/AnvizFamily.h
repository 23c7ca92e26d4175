#pragma once
// Plugs the TC100/TC200 (type 10) and D-Series (type 11) session loops into
// the session control's table of family entry points, and chooses the Anviz
// SDK: the simulator with the clocks of SimulatedAnvizClocks.txt in the
// working folder when that file is there, else none. Called once by the
// program's entry.
namespace qv {

class AnvizFamily {
  public:
    static void Register();
};

}  // namespace qv
