// Roads of the stop sweep for the ways the program serves ZON/Tranz clocks and the Pellium wand
// that the other road lists leave out.
#include <chrono>
#include <vector>

#include "session/StopTransfers_test.h"

namespace qv::test {
namespace {

constexpr int kUsb = 5;
constexpr long kBudget = 45;
// The engine's USB link has some eighty sites of its own, which no other road reaches.
constexpr long kWandUsbBudget = 240;

}  // namespace

std::vector<ServedRoad> ZonWandRoads() {
    // On USB the session polls a ZON entry as over a modem, without a dial: it waits for the
    // modem's line. The terminal's call (ENQ CR LF), a second into that wait, ends it as a failed
    // call; the session then answers its next call as on a direct line and takes its upload.
    const TransferFamily zonUsb{
        "ZonUsbPoll", [] { return ZonTerminalCallingIn(kUsb, kPoll, "Polling ", std::chrono::seconds(1)); }, true};
    // A wand on Ethernet is polled as a ZON clock on TCP.
    const TransferFamily wandEthernet{"WandEthernetPoll", [] { return ZonEthernetPollOf(4); }, false};
    // Not closed: see TransferFamily::closes.
    const TransferFamily wandUsb{"WandUsbAuto", [] { return WandOn(kUsb, kPoll); }, true, false};
    return {
        {zonUsb, kBudget, true},
        // The Call session ends once its one entry's poll has failed: no punch changes hands.
        {CallRoad("ZonUsbCallMode", zonUsb, kBudget).family, kBudget, false},
        // The wand's modem calls in and the session downloads the wand.
        {{"WandModemHost", [] { return WandModem(kHost); }, true, false}, kBudget, true},
        // Nothing wakes a wand on a direct line in host mode: the session turns until stopped.
        {{"WandSerialHost", [] { return WandOn(kSerial, kHost); }, false}, kBudget},
        {wandEthernet, kBudget, true},
        {CallRoad("WandEthernetCallMode", wandEthernet, kBudget).family, kBudget, true},
        {wandUsb, kWandUsbBudget, true},
        {CallRoad("WandUsbCallMode", wandUsb, kBudget).family, kBudget, true},
    };
}

}  // namespace qv::test
