/*
 * Commands a multiplexer panel on one serial port while the wand data uses another. Prepare asks
 * the masters in turn for their version and counts those that answer, and MasterCount returns that
 * number, so it means something only after Prepare. The count is a function static shared by all
 * links of this kind and not a member. SelectStation must succeed before data for a station can
 * flow.
 */
#include "wand_engine/MuxPanelLink.h"

#include <chrono>

#include "platform/classlib/Clock.h"
#include "wand_engine/DockLink.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/StatusOutput.h"

namespace wand {

using S = StatusOutput;

namespace {

// Hears the caller's End while it waits.
void Pause(int ms) {
    Session().Pause(ms);
}

// Master 0 is 'A' and master 15, the last one Prepare asks, is 'P'.
char Letter(int master) {
    return static_cast<char>('A' + master);
}

// The panel's master count, from the channel open to the next.
int& PanelMasters() {
    static int masters = 0;
    return masters;
}

}  // namespace

MuxPanelLink::MuxPanelLink() : PortLink(Session().port), panel_(Session().secondPort) {}

bool MuxPanelLink::Open() {
    if (!serial_.Open()) return false;
    Session().linkRate = 0;
    // When the panel's port fails, the wand port is closed again, so a failed Open leaves neither
    // open.
    if (!panel_.Open()) {
        S::Trace(1, "MX200.E10");
        serial_.Close();
        return false;
    }
    return true;
}

bool MuxPanelLink::Prepare() {
    PanelMasters() = 0;
    if (!DockLink::Command(panel_, "!XD0\r")) {
        S::Trace(1, "MX130.E10");
        serial_.SetDtr(false);
        return false;
    }
    Pause(200);
    // Counting stops at the first master whose answer has no 'V', so masters beyond a gap are not
    // counted: if A and B answer and C is silent, the count is 2. Silence is the normal end of the
    // list, so the result of Answer is not checked; a command that cannot be sent is an error.
    for (int master = 0; master < 16; ++master) {
        std::string answer;
        if (!DockLink::Command(panel_, S::Format("!%cV\r", Letter(master)))) {
            S::Trace(1, "MX130.E20");
            return false;
        }
        DockLink::Answer(panel_, answer);
        if (Session().traceLevel >= 4) S::Debug(S::Format("MX130.10: %s\r\n", answer.c_str()));
        if (answer.find('V') == std::string::npos) break;
        ++PanelMasters();
        Pause(50);
    }
    return true;
}

void MuxPanelLink::Close() {
    S::Trace(2, "MX210");
    panel_.Close();
    serial_.Close();
}

bool MuxPanelLink::Flush() {
    S::Trace(2, "MX140");
    panel_.Flush();
    return serial_.Flush();
}

bool MuxPanelLink::HardReset() {
    S::Trace(1, "MX150");
    return false;
}

bool MuxPanelLink::SelectStation(uint8_t master, uint8_t station) {
    S::Trace(2, S::Format("MX160:%u %u", master, station));
    if (!DockLink::Command(panel_, "!XD0\r")) {
        S::Trace(1, "MX160.E10");
        return false;
    }
    Pause(50);
    // Master 1 and station 3 give "!BE3" and a carriage return.
    const std::string command = S::Format("!%cE%u\r", Letter(master), station);
    std::string answer;
    if (!DockLink::Command(panel_, command) || !DockLink::Answer(panel_, answer)) {
        S::Trace(1, "MX160.E20");
        return false;
    }
    if (Session().traceLevel >= 4) S::Debug(S::Format("MX160.10: %s\r\n", answer.c_str()));
    // The selection counts only when the panel's answer equals the command, carriage return
    // included. Another answer means the station may not be connected.
    if (answer != command) {
        S::Trace(1, "MX160.E30");
        return false;
    }
    return true;
}

bool MuxPanelLink::InfoText(std::string& text) {
    const int master = Session().master;
    std::string answer;
    if (!DockLink::Command(panel_, S::Format("!%cV\r", Letter(master))) ||
        !DockLink::Answer(panel_, answer)) {
        S::Trace(1, "MX190.E10");
        return false;
    }
    if (Session().traceLevel >= 4) S::Debug(S::Format("MX190.10: %s\r\n", answer.c_str()));
    // The version is whatever follows the first 'V' in the answer. The caller's text is written
    // only on success.
    const size_t v = answer.find('V');
    if (v == std::string::npos) {
        S::Trace(1, "MX190.E20");
        return false;
    }
    text =
        S::Format("Firmware[%u] = Ver %s\r\n", static_cast<unsigned>(master), answer.substr(v + 1).c_str());
    return true;
}

int MuxPanelLink::MasterCount() {
    S::Trace(2, "MX170");
    return PanelMasters();
}

// A fixed 16 for every master; the panel is not asked.
int MuxPanelLink::MiniCount(int) {
    S::Trace(2, "MX180");
    return 16;
}

}  // namespace wand
