// Roads of the stop sweep for the ways the program serves Fingerprint clocks
// that the other road lists leave out.
//
// On RS-485 LAN and USB the poll reaches each clock at its entry's address,
// as over Ethernet; on a direct line the SDK opens the port itself, and
// behind a modem the session first sets the modem up on the window's port.
// Host mode takes a direct line or Ethernet only. Clocks that answer each
// call late, or never (each link waits out the SDK's time-out; the modem says
// nothing): on RS-485 LAN and USB the poll makes the same SDK calls as over
// Ethernet, so the Ethernet roads stand for them.
#include <vector>

#include "session/StopTransfers_test.h"

namespace qv::test {

std::vector<ServedRoad> FingerprintRoads() {
    constexpr int kUsb = 5;
    constexpr long kBudget = 45;
    const auto over = [](const char* name, int method, int autoStart,
                         PeerKind peer = PeerKind::Answers) {
        return TransferFamily{name, [=] { return FingerprintOver(method, autoStart, peer); }, autoStart == kPoll};
    };
    using enum PeerKind;
    // Slow and silent clocks are called by Call: the session makes the same links and calls as the
    // automatic one without its wait for the minute due, and ends, so that a silent road's trace
    // does not run on to the sweep's limit. Their traced runs take 15 to 25 s of the budget.
    const auto peer = [&](const char* name, int method, PeerKind answers) {
        return CallRoad(name, over("", method, kPoll, answers), kBudget).family;
    };
    const TransferFamily modemAuto = over("FingerprintModemAuto", kModem, kPoll);
    const TransferFamily serialAuto = over("FingerprintSerialAuto", kSerial, kPoll);
    const TransferFamily usbAuto = over("FingerprintUsbAuto", kUsb, kPoll);
    // Each road's traced run but a silent one's must hand punches over: a clock
    // the SDK was not asked to open as its connection says keeps them.
    return {
        {modemAuto, kBudget, true},
        {serialAuto, kBudget, true},
        {over("FingerprintRs485Auto", kLan, kPoll), kBudget, true},
        {usbAuto, kBudget, true},
        {CallRoad("FingerprintModemCallMode", modemAuto, kBudget).family, kBudget, true},
        {CallRoad("FingerprintSerialCallMode", serialAuto, kBudget).family, kBudget, true},
        {CallRoad("FingerprintUsbCallMode", usbAuto, kBudget).family, kBudget, true},
        {over("FingerprintSerialHost", kSerial, kHost), kBudget, true},
        {peer("FingerprintCallModeSilent", kEthernet, Silent), kBudget, false},
        {peer("FingerprintSerialCallModeSilent", kSerial, Silent), kBudget, false},
        {peer("FingerprintSerialCallModeSlow", kSerial, Slow), kBudget, true},
        {peer("FingerprintModemCallModeSilent", kModem, Silent), kBudget, false},
        {peer("FingerprintModemCallModeSlow", kModem, Slow), kBudget, true},
    };
}

}  // namespace qv::test
