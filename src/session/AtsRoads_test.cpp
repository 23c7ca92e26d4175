// Roads of the stop sweep for the ways the program serves ATS clocks
// that the other road lists leave out.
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
    const auto modem = [](int type) { return [type] { return AtsModemPollOf(type); }; };
    const auto direct = [](int type, int method) { return [=] { return AtsClassicOn(type, method); }; };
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
    };
}

}  // namespace qv::test
