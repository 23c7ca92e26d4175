// Roads of the stop sweep for the ways the program serves HandPunch readers and TC100/TC200 clocks
// that the other road lists leave out.
//
// HandPunch readers on USB: the session opens the window's port and calls each entry as on a
// direct line, but no reader channel is opened over USB, so each call ends with "failed to
// connect..." and the readers keep every punch. Its waits (the port, the call, the rest between
// rounds) are still the session's own. A TC100/TC200 clock on anything but a serial line is
// refused before the session waits on anything: it has no road.
#include <vector>

#include "session/StopTransfers_test.h"

namespace qv::test {

std::vector<ServedRoad> HandPunchTcRoads() {
    constexpr int kUsb = 5;
    // With no punch handed over a traced run ends only when its waits fall quiet, which the
    // automatic session's rest between rounds never lets them do: 30 s of trace before any stop.
    constexpr long kAutoBudget = 60;
    constexpr long kCallBudget = 45;
    const TransferFamily usbCall{"HandPunchUsbCall", [] { return HandPunchSdkLine(kUsb, 2); }, false};
    // No punch can change hands on USB: the Call road's traced run hands none over.
    return {
        {usbCall, kAutoBudget},
        {CallRoad("HandPunchUsbCallMode", usbCall, kCallBudget).family, kCallBudget},
    };
}

}  // namespace qv::test
