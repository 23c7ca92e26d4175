// Roads of the stop sweep for the ways the program serves Fingerprint clocks
// that the other road lists leave out.
//
// On RS-485 LAN and USB the poll reaches each clock at its entry's address,
// as over Ethernet; on a direct line the SDK opens the port itself, and
// behind a modem the session first sets the modem up on the window's port.
// Host mode takes a direct line or Ethernet only.
#include <vector>

#include "session/StopTransfers_test.h"

namespace qv::test {

std::vector<ServedRoad> FingerprintRoads() {
    constexpr int kUsb = 5;
    constexpr long kBudget = 45;
    const auto over = [](const char* name, int method, int autoStart) {
        return TransferFamily{name, [=] { return FingerprintOver(method, autoStart); }, autoStart == kPoll};
    };
    const TransferFamily modemAuto = over("FingerprintModemAuto", kModem, kPoll);
    const TransferFamily serialAuto = over("FingerprintSerialAuto", kSerial, kPoll);
    const TransferFamily usbAuto = over("FingerprintUsbAuto", kUsb, kPoll);
    // Each road's traced run must hand punches over: a clock the SDK was not
    // asked to open as its connection says keeps them.
    return {
        {modemAuto, kBudget, true},
        {serialAuto, kBudget, true},
        {over("FingerprintRs485Auto", kLan, kPoll), kBudget, true},
        {usbAuto, kBudget, true},
        {CallRoad("FingerprintModemCallMode", modemAuto, kBudget).family, kBudget, true},
        {CallRoad("FingerprintSerialCallMode", serialAuto, kBudget).family, kBudget, true},
        {CallRoad("FingerprintUsbCallMode", usbAuto, kBudget).family, kBudget, true},
        {over("FingerprintSerialHost", kSerial, kHost), kBudget, true},
    };
}

}  // namespace qv::test
