// Roads of the stop sweep for the ways the program serves ZON/Tranz clocks and the Pellium wand
// that the other road lists leave out, and for each line a terminal or wand that answers late
// (Slow) or never (Silent).
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "session/StopTransfers_test.h"

namespace qv::test {
namespace {

constexpr int kUsb = 5;
constexpr long kBudget = 45;
// The engine's USB link has some eighty sites of its own, which no other road reaches.
constexpr long kWandUsbBudget = 120;
// A silent or slow peer's road: its sites are mostly the answering road's, met at other moments.
// A silent peer's traced run lasts until the sweep's limit for one (30 s).
constexpr long kSlowBudget = 30;
constexpr long kSilentBudget = 45;

}  // namespace

std::vector<ServedRoad> ZonWandRoads() {
    // On USB the session polls a ZON entry as over a modem, without a dial: it waits for the
    // modem's line. The terminal's call (ENQ CR LF), a second into that wait, ends it as a failed
    // call; the session then answers its next call as on a direct line and takes its upload.
    using Peer = PeerKind;
    const auto zonUsbOf = [](Peer peer) {
        return
            [peer] { return ZonTerminalCallingIn(kUsb, kPoll, "Polling ", std::chrono::seconds(1), peer); };
    };
    const TransferFamily zonUsb{"ZonUsbPoll", zonUsbOf(Peer::Answers), true};
    // A wand on Ethernet is polled as a ZON clock on TCP.
    const TransferFamily wandEthernet{"WandEthernetPoll", [] { return ZonEthernetPollOf(4); }, false};
    // Not closed: see TransferFamily::closes.
    const TransferFamily wandUsb{"WandUsbAuto", [] { return WandOn(kUsb, kPoll); }, true, false};
    std::vector<ServedRoad> roads{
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
    // Each line again with a terminal or wand that answers late (Slow: it hands its punches over),
    // or never (Silent: it keeps them). Silent behind the modem and on the serial line:
    // ZonModemHostSilent, ZonModemUnanswered and ZonDirectLineSilent. None for the wand on TCP:
    // it is polled as a ZON terminal.
    const auto zon = [](const char* name, bool imports, std::function<std::unique_ptr<Transfer>()> make) {
        const bool slow = std::string_view(name).ends_with("Slow");
        return ServedRoad{{name, std::move(make), imports}, slow ? kSlowBudget : kSilentBudget, slow};
    };
    // Not closed: see TransferFamily::closes.
    const auto wand = [&zon](const char* name, std::function<std::unique_ptr<Transfer>()> make) {
        ServedRoad road = zon(name, true, std::move(make));
        road.family.closes = false;
        return road;
    };
    roads.insert(roads.end(),
                 {
                     zon("ZonModemPollSlow", true, [] { return ZonPollOf(kModem, Peer::Slow); }),
                     zon("ZonSerialPollSlow", true, [] { return ZonPollOf(kSerial, Peer::Slow); }),
                     zon("ZonRs485HostSilent", false, [] { return ZonRs485HostOf(Peer::Silent); }),
                     zon("ZonRs485HostSlow", false, [] { return ZonRs485HostOf(Peer::Slow); }),
                     zon("ZonEthernetPollSilent", false, [] { return ZonEthernetPollOf(1, Peer::Silent); }),
                     zon("ZonEthernetPollSlow", false, [] { return ZonEthernetPollOf(1, Peer::Slow); }),
                     zon("ZonTcpHostSilent", false, [] { return ZonTcpHostOf(Peer::Silent); }),
                     zon("ZonTcpHostSlow", false, [] { return ZonTcpHostOf(Peer::Slow); }),
                     zon("ZonUsbPollSilent", true, zonUsbOf(Peer::Silent)),
                     zon("ZonUsbPollSlow", true, zonUsbOf(Peer::Slow)),
                     wand("WandSerialAutoSilent", [] { return WandOn(kSerial, kPoll, Peer::Silent); }),
                     wand("WandSerialAutoSlow", [] { return WandOn(kSerial, kPoll, Peer::Slow); }),
                     wand("WandModemCallSilent", [] { return WandModem(kPoll, Peer::Silent); }),
                     wand("WandModemCallSlow", [] { return WandModem(kPoll, Peer::Slow); }),
                     wand("WandUsbAutoSilent", [] { return WandOn(kUsb, kPoll, Peer::Silent); }),
                     wand("WandUsbAutoSlow", [] { return WandOn(kUsb, kPoll, Peer::Slow); }),
                 });
    return roads;
}

}  // namespace qv::test
