/*
 * Drives docked wands through short text commands on a serial port: "!", mostly a master letter
 * from A on, a command letter and a carriage return. The public calls that talk to the docks keep
 * DTR set until they return, and those that address a station first send !XD0 and pause. Select
 * and HardReset accept an answer only if it contains OK. MiniCount finds the number of stations by
 * probing a few of them, each probe selecting a station and judging the voltage it reports.
 */
#include "wand_engine/DockLink.h"

#include <chrono>

#include "platform/classlib/Clock.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/StatusOutput.h"

namespace wand {

using S = StatusOutput;

namespace {

// Hears the caller's End while it waits.
void Pause(int ms) {
    Session().Pause(ms);
}

char Letter(int master) {
    return static_cast<char>('A' + master);
}

// Knows capitals only. The -1 for other characters is also how Voltage notices that the number has
// ended.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// DTR is set while the docks are spoken to and clear on every way out.
class DocksListening {
  public:
    explicit DocksListening(SerialLink& port) : port_(port) { port_.SetDtr(true); }
    ~DocksListening() { port_.SetDtr(false); }

  private:
    SerialLink& port_;
};

void DebugAnswer(const char* code, const std::string& answer) {
    if (Session().traceLevel >= 4) S::Debug(S::Format("%s: %s\r\n", code, answer.c_str()));
}

}  // namespace

DockLink::DockLink() : PortLink(Session().port) {}

bool DockLink::Command(SerialLink& port, const std::string& text) {
    return port.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool DockLink::Answer(SerialLink& port, std::string& answer) {
    return port.ReadToTerminator(answer, 20, '\r', 500) == kReadOk;
}

// Reads one or two hex digits after the first colon and scales them so that 255 is 7.88 volts:
// ":80" is 128 and gives about 3.96. With no digit after the colon the result is 0 volts and still
// a success; only a missing colon fails.
bool DockLink::Voltage(const std::string& answer, double& volts) {
    const size_t colon = answer.find(':');
    if (colon == std::string::npos) return false;
    int value = 0;
    const int high = colon + 1 < answer.size() ? HexDigit(answer[colon + 1]) : -1;
    if (high >= 0) {
        value = high;
        const int low = colon + 2 < answer.size() ? HexDigit(answer[colon + 2]) : -1;
        if (low >= 0) value = high * 16 + low;
    }
    volts = value * 7.88 / 255;
    return true;
}

bool DockLink::Open() {
    if (!serial_.Open()) return false;
    Session().linkRate = 0;
    return true;
}

bool DockLink::Prepare() {
    DocksListening listening(serial_);
    if (!Command(serial_, "!XD0\r")) {
        S::Trace(1, "MM170.E10");
        return false;
    }
    // DTR stays set during the pause, since listening is destroyed only on return.
    Pause(50);
    return true;
}

// Expects DTR to be set and !XD0 to have been sent by the caller. Master 1 and station 3 send
// "!BE3". The trace codes are passed in so that each caller's failures can be told apart.
bool DockLink::Select(int master, int station, const char* debug, const char* writeFailed,
                      const char* readFailed, const char* notOk) {
    if (!Command(serial_, S::Format("!%cE%u\r", Letter(master), static_cast<unsigned>(station)))) {
        S::Trace(1, writeFailed);
        return false;
    }
    std::string answer;
    if (!Answer(serial_, answer)) {
        S::Trace(1, readFailed);
        return false;
    }
    DebugAnswer(debug, answer);
    if (answer.find("OK") == std::string::npos) {
        S::Trace(1, notOk);
        return false;
    }
    return true;
}

bool DockLink::SelectStation(uint8_t master, uint8_t station) {
    S::Trace(2, S::Format("MM130:%u %u", master, station));
    DocksListening listening(serial_);
    if (!Command(serial_, "!XD0\r")) {
        S::Trace(1, "MM130.E10");
        return false;
    }
    Pause(50);
    return Select(master, station, "MM130.10", "MM130.E10", "MM130.E20", "MM130.E30");
}

bool DockLink::HardReset() {
    EngineSession& s = Session();
    DocksListening listening(serial_);
    if (!Command(serial_, "!XD0\r")) {
        S::Trace(1, "MM120.E10");
        return false;
    }
    Pause(50);
    // The reset goes out only after the same station has answered its selection with OK.
    if (!Select(s.master, s.station, "MM120.10", "MM120.E10", "MM120.E20", "MM120.E30")) return false;
    if (!Command(serial_, S::Format("!%cR%i\r", Letter(s.master), s.station))) {
        S::Trace(1, "MM120.E40");
        return false;
    }
    std::string answer;
    // The comma puts the answer in the debug output before it is searched, and only if one was
    // read.
    if (!Answer(serial_, answer) ||
        (DebugAnswer("MM120.20", answer), answer.find("OK") == std::string::npos)) {
        S::Trace(1, "MM120.E50");
        return false;
    }
    return true;
}

// Counts carriage returns in the reply, one for each master. The number of lines is not known
// beforehand, so reading ends when 500 ms pass without a byte or at 200 characters.
int DockLink::MasterCount() {
    DocksListening listening(serial_);
    if (!Command(serial_, "!XD\r")) {
        S::Trace(1, "MM140.E10");
        return 0;
    }
    std::string rollCall;
    uint8_t byte = 0;
    while (rollCall.size() < 200 && serial_.ReadByte(byte, 500) == kReadOk)
        rollCall += static_cast<char>(byte);
    DebugAnswer("MM140.10", rollCall);
    int masters = 0;
    for (char c : rollCall) masters += c == '\r';
    return masters;
}

// The return value says whether the question could be settled, and present holds the answer, set
// only on true. Each of the ten attempts starts again with the selection, even if only the voltage
// reading failed.
bool DockLink::Probe(int master, int station, bool& present) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string answer;
        if (!Command(serial_, S::Format("!%cE%u\r", Letter(master), static_cast<unsigned>(station))) ||
            !Answer(serial_, answer)) {
            S::Trace(1, "MM150.E10");
            continue;
        }
        DebugAnswer("MM150.10", answer);
        if (answer.find("OK") == std::string::npos) {
            S::Trace(1, "MM150.E20");
            continue;
        }
        std::string voltage;
        double volts = 0;
        if (!Command(serial_, S::Format("!%cB%d\r", Letter(master), station)) || !Answer(serial_, voltage)) {
            S::Trace(1, "MM110.E10");
        } else if (DebugAnswer("MM110.10", voltage), voltage.find("ERR") != std::string::npos) {
            S::Trace(1, "MM110.E20");
        } else if (!Voltage(voltage, volts)) {
            S::Trace(1, "MM110.E30");
        } else {
            present = Present(volts);
            return true;
        }
        S::Trace(1, "MM150.E30");
    }
    return false;
}

int DockLink::MiniCount(int master) {
    DocksListening listening(serial_);
    if (!Command(serial_, "!XD0\r")) {
        S::Trace(1, "MM160.E10");
        return 0;
    }
    Pause(50);
    // Stations 0 to c - 1 are present and c is not: a binary search.
    bool present = false;
    // Probes station 8 and then moves by 4, 2 and 1. With five stations, 0 to 4, it finds 8
    // absent, 4 present, 6 absent and 5 absent, and a = 5 is the count. If the last station probed
    // is present, the count is one more, so 16 is the most it can give.
    int a = 8, b = 4;
    if (!Probe(master, a, present)) {
        S::Trace(1, "MM160.E20");
        return 0;
    }
    for (int i = 0; i < 3; ++i) {
        a = present ? a + b : a - b;
        if (!Probe(master, a, present)) {
            S::Trace(1, "MM160.E20");
            return 0;
        }
        b /= 2;
    }
    if (present) ++a;
    // The steps go no lower than station 1, so an absent station 1 leaves open whether there is
    // one station or none. Probing station 0 decides it.
    if (a == 1) {
        if (!Probe(master, 0, present)) {
            S::Trace(1, "MM160.E30");
            return 0;
        }
        a = present ? 1 : 0;
    }
    S::Trace(2, S::Format("MM160.10:%u", static_cast<unsigned>(a)));
    if (Session().traceLevel >= 2)
        S::Debug(S::Format("Mini Count[%u]=%u\r\n", static_cast<unsigned>(master), static_cast<unsigned>(a)));
    return a;
}

bool DockLink::InfoText(std::string& text) {
    DocksListening listening(serial_);
    const int master = Session().master;
    std::string answer;
    if (!Command(serial_, S::Format("!%cV\r", Letter(master))) || !Answer(serial_, answer)) {
        S::Trace(1, "MM180.E10");
        return false;
    }
    DebugAnswer("MM180.10", answer);
    // Everything after the first V is taken as the version, so an answer without a V is a failure
    // and text is not changed.
    const size_t v = answer.find('V');
    if (v == std::string::npos) {
        S::Trace(1, "MM180.E20");
        return false;
    }
    text =
        S::Format("Firmware[%u] = Ver %s\r\n", static_cast<unsigned>(master), answer.substr(v + 1).c_str());
    return true;
}

}  // namespace wand
