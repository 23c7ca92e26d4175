// Roads of the stop sweep for the ways the program serves ATS clocks
// that the other road lists leave out, and for clocks on each line that
// answer late or not at all.
#include <functional>
#include <memory>
#include <vector>

#include "session/StopTransfers_test.h"

namespace qv::test {
namespace {

// Seconds of each road: its traced run and its stops. A Call that finds no
// connection ends at once; an automatic session that finds none waits on
// for the next day, its trace running to the sweep's limit of half a minute,
// before its few stops. A call over the modem has some twenty sites of its
// own, its trace alone half a minute (the read's waits are fixed).
constexpr long kBudget = 45;
constexpr long kWaitingOnBudget = 60;
constexpr long kModemBudget = 90;
// A road of a slow or silent clock: its traced run ends once every punch is
// handed over; or it runs to the sweep's limit of half a minute (a silent
// clock hands nothing over, a slow modem's three packets take that long).
constexpr long kPeerBudget = 30;
constexpr long kPeerToLimitBudget = 45;

// An automatic road; `reads`: the program reads the clock, whose punches it
// imports at the end of the call, and the traced run must hand some over.
TransferFamily Auto(const char* name, std::function<std::unique_ptr<Transfer>()> make, bool reads) {
    return {name, std::move(make), reads};
}

ServedRoad Served(const TransferFamily& road, long budget) { return {road, budget, road.imports}; }

ServedRoad Called(const char* name, const TransferFamily& road, long budget) {
    return Served(CallRoad(name, road, budget).family, budget);
}

}  // namespace

std::vector<ServedRoad> AtsRoads() {
    // The transmission method the program has no ATS connection for: each entry ends "No connection.".
    constexpr int kUsb = 5;
    const auto modem = [](int type, PeerKind peer = PeerKind::Answers) {
        return [=] { return AtsModemPollOf(type, peer); };
    };
    const auto direct = [](int type, int method) { return [=] { return AtsClassicOn(type, method); }; };
    const auto serial = [](PeerKind peer) { return [peer] { return AtsClassicSerial(2, peer); }; };
    const auto twaa = [](PeerKind peer) { return [peer] { return TwaaAuto(7, peer); }; };
    const auto rs485 = [](PeerKind peer) { return [peer] { return AtsRs485Host(peer); }; };
    const TransferFamily eSeriesUsb = Auto("AtsESeriesUsbAuto", direct(2, kUsb), false);
    const TransferFamily prodigyModem = Auto("AtsProdigyModemAuto", modem(7), true);
    const TransferFamily prodigySerial = Auto("AtsProdigySerialAuto", direct(7, kSerial), false);
    const TransferFamily prodigyUsb = Auto("AtsProdigyUsbAuto", direct(7, kUsb), false);
    return {
        Served(eSeriesUsb, kWaitingOnBudget),
        Called("AtsESeriesUsbCallMode", eSeriesUsb, kBudget),
        // CyberSeries clocks are served by Call alone.
        Called("AtsCyberSeriesModemCallMode", Auto("", modem(6), true), kModemBudget),
        Called("AtsCyberSeriesUsbCallMode", Auto("", direct(6, kUsb), false), kBudget),
        Served(prodigyModem, kModemBudget),
        Served(prodigySerial, kWaitingOnBudget),
        Served(prodigyUsb, kWaitingOnBudget),
        Called("AtsProdigyModemCallMode", prodigyModem, kModemBudget),
        Called("AtsProdigySerialCallMode", prodigySerial, kBudget),
        Called("AtsProdigyUsbCallMode", prodigyUsb, kBudget),
        // Maximus and Optimus clocks: Auto alone; dialled and shown the start, never read.
        Served(Auto("AtsMaximusModemAuto", modem(8), false), kModemBudget),
        Served(Auto("AtsMaximusSerialAuto", direct(8, kSerial), false), kWaitingOnBudget),
        Served(Auto("AtsMaximusUsbAuto", direct(8, kUsb), false), kWaitingOnBudget),
        Served(Auto("AtsOptimusModemAuto", modem(9), false), kModemBudget),
        Served(Auto("AtsOptimusSerialAuto", direct(9, kSerial), false), kWaitingOnBudget),
        Served(Auto("AtsOptimusUsbAuto", direct(9, kUsb), false), kWaitingOnBudget),
        // Clocks that answer late, or take what the program sends and answer nothing.
        Served(Auto("AtsClassicSerialAutoSlow", serial(PeerKind::Slow), true), kPeerBudget),
        Served(Auto("AtsClassicSerialAutoSilent", serial(PeerKind::Silent), false), kPeerToLimitBudget),
        Served(Auto("AtsModemPollSlow", modem(2, PeerKind::Slow), true), kPeerToLimitBudget),
        Served(Auto("AtsTwaaAutoSlow", twaa(PeerKind::Slow), true), kPeerBudget),
        Served(Auto("AtsTwaaAutoSilent", twaa(PeerKind::Silent), false), kPeerToLimitBudget),
        // Host mode stores each punch as it comes: no import, but the trace hands them over.
        {{"AtsRs485HostSlow", rs485(PeerKind::Slow), false}, kPeerBudget, true},
        {{"AtsRs485HostSilent", rs485(PeerKind::Silent), false}, kPeerToLimitBudget},
    };
}

}  // namespace qv::test
