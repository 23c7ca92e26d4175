#pragma once
// The one SDK control of the program (CZKEM1), shared by every fingerprint
// clock: made on first use, released when the main window unloads. On Linux
// the control is the simulator; it starts with the devices that the file
// kDevicesFile of the working folder describes (the demo's clocks).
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
};

}  // namespace qv
