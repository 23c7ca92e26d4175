// Roads of the stop sweep for the ways the program serves HandPunch readers, TC100/TC200 and
// D-Series clocks that the other road lists leave out.
//
// HandPunch readers on USB: the session opens the window's port and calls each entry as on a
// direct line, but no reader channel is opened over USB, so each call ends with "failed to
// connect..." and the readers keep every punch. Its waits (the port, the call, the rest between
// rounds) are still the session's own. A TC100/TC200 clock on anything but a serial line is
// refused before the session waits on anything: it has no road.
//
// Each answering peer also goes silent, or answers every request late (still well inside the
// program's own time-outs): the waits on it must end on a stop all the same. A silent HandPunch
// reader or D-Series clock fails each call only after the SDK's own time-out; a silent modem says
// nothing to the SDK's dial; silent readers on the line of the program's own serial frame take
// the frames and answer none.
#include <vector>

#include "session/StopTransfers_test.h"

namespace qv::test {

std::vector<ServedRoad> HandPunchTcRoads() {
    constexpr int kUsb = 5;
    // With no punch handed over a traced run ends only when its waits fall quiet, which the
    // automatic session's rest between rounds never lets them do: 30 s of trace before any stop.
    constexpr long kAutoBudget = 60;
    constexpr long kCallBudget = 45;
    // A slow clock's road hands everything over within 10 to 20 s of trace; a silent one ends its
    // call after 20 s. Its stops then reach its sites in half a minute more.
    constexpr long kPeerBudget = 45;
    // A silent reader's session polls on: its trace runs to the sweep's 30 s limit; slow readers,
    // a second apart in host mode, come close to it. Their stops reach a reader's sites only
    // some 10 to 25 s into a run.
    constexpr long kReadersBudget = 60;
    const TransferFamily usbCall{"HandPunchUsbCall", [] { return HandPunchSdkLine(kUsb, 2); }, false};
    using Peer = PeerKind;
    // No punch can change hands on USB: the Call road's traced run hands none over.
    return {
        {usbCall, kAutoBudget},
        {CallRoad("HandPunchUsbCallMode", usbCall, kCallBudget).family, kCallBudget},
        // The reader's socket is accepted; it answers no request.
        {{"HandPunchEthernetCallSilent", [] { return HandPunchSdkReaders(Peer::Silent, kEthernet, kPoll, 2); }, false},
         kReadersBudget},
        {{"HandPunchEthernetCallSlow", [] { return HandPunchSdkReaders(Peer::Slow, kEthernet, kPoll, 3); }, false},
         kReadersBudget, true},
        {{"HandPunchRs485HostSilent", [] { return HandPunchFrameHost(Peer::Silent, kLan); }, false}, kReadersBudget},
        {{"HandPunchRs485HostSlow", [] { return HandPunchFrameHost(Peer::Slow, kLan); }, false}, kReadersBudget, true},
        {{"HandPunchSerialHostSilent", [] { return HandPunchFrameHost(Peer::Silent, kSerial); }, false},
         kReadersBudget},
        {{"HandPunchSerialHostSlow", [] { return HandPunchFrameHost(Peer::Slow, kSerial); }, false}, kReadersBudget,
         true},
        {{"HandPunchModemCallSilent", [] { return HandPunchSdkReaders(Peer::Silent, kModem, kPoll, 2); }, false},
         kReadersBudget},
        {{"HandPunchModemCallSlow", [] { return HandPunchSdkReaders(Peer::Slow, kModem, kPoll, 2); }, false},
         kReadersBudget, true},
        {{"TcSerialAutoSlow", TcSerialAutoSlow, true}, kPeerBudget, true},
        {{"DSeriesUsbCallSilent", [] { return DSeriesUsbCallOf(Peer::Silent); }, true}, kPeerBudget},
        {{"DSeriesUsbCallSlow", [] { return DSeriesUsbCallOf(Peer::Slow); }, true}, kPeerBudget, true},
    };
}

}  // namespace qv::test
