#pragma once
// The one SDK control of the program (CZKEM1), shared by every fingerprint
// clock: made on first use, released when the main window unloads. On Linux
// the control is the simulator; it starts with the devices that the file
// kDevicesFile of the working folder describes (the demo's clocks).
#include <cstdint>
#include <memory>

namespace sdk {
class IZkemSdk;
class SimulatedZkem;
}  // namespace sdk

namespace qv {

class frmCZKEM {
  public:
    static constexpr const char* kDevicesFile = "SimulatedZkemClocks.txt";

    static sdk::IZkemSdk& CZKEM1();
    // The control as the simulator (tests add their devices here).
    static sdk::SimulatedZkem& Simulator();
    // Releases the control; the next use makes a new one.
    static void Unload();

    // Which control is current: a new number each time one is released, so
    // that a driver still holding the old one (a clock disposed after the
    // window unloaded) can tell it is gone, even when a new control takes
    // its address.
    static uint64_t Generation();
    // The control is the current one of this window.
    static bool IsCurrent(const sdk::IZkemSdk* control);

    // A poll or host session holds the control while one of these lives;
    // the configuration window applies nothing meanwhile.
    class Use {
      public:
        Use();
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
    };
    static bool InUse();
};

}  // namespace qv
