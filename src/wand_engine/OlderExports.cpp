// The older build's exported functions (libwandio32.so). Nothing is thrown.
#ifdef QV_OLDER_BUILD

#include <chrono>
#include <cstring>
#include <string>

#include "platform/classlib/Clock.h"
#include "wand_engine/Channel.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/EngineSinks.h"
#include "wand_engine/OlderSession.h"
#include "wand_engine/ProgramInstall.h"
#include "wand_engine/StatusOutput.h"
#include "wand_engine/WandWire.h"

using wand::Channel;
using wand::OlderSession;
using wand::Session;
using wand::WandWire;
using S = wand::StatusOutput;

namespace {

// A null pointer from the caller becomes an empty string; building std::string straight from null
// would be undefined.
std::string Text(const char* text) {
    return text ? text : "";
}

void Pause(int ms) {
    classlib::TheClock().Sleep(std::chrono::milliseconds(ms));
}

// Exceptions stop here, since they must not unwind through the extern "C" exports into a caller. A
// throw gives 0, the same value the bodies return for failure, and a normal result is narrowed to
// 16 bits.
template <typename F>
int16_t Guard(F&& body) {
    try {
        return static_cast<int16_t>(body());
    } catch (...) {
        return 0;
    }
}

// The multi-dock and modem exports: their own port for one command.
template <typename F>
int16_t OnOwnPort(const char* commandLine, F&& body) {
    // Options are reset first and parsed after, so the command line has the last word on the port.
    // A failed open returns 0 with the body not run. The body's result is held while the port
    // closes and then handed back.
    return Guard([&] {
        wand::EngineSession& s = Session();
        s.ResetOptions();
        OlderSession::Parse(Text(commandLine));
        S::Generic(S::Format("Opening Serial Port %i", s.port));
        if (!OlderSession::OpenPort()) return 0;
        Channel::Link()->Flush();
        OlderSession::SetRate(9600);
        const int result = body();
        OlderSession::ClosePort();
        return result;
    });
}

void Windows(EngineWindow* generic, EngineWindow* specific) {
    Session().generic = generic;
    Session().specific = specific;
}

// Waits for 'O' then 'K', 1000 ms for each byte.
bool Ok() {
    // sawO tells whether the byte just before was 'O', so other bytes ahead of the pair are
    // skipped: "xOOK" succeeds at the K, "OxK" does not. A timeout or read error leaves the string
    // empty and ends the wait.
    bool sawO = false;
    for (;;) {
        const std::string byte = OlderSession::ReadUntil(1, 1000, '\0');
        if (byte.empty()) return false;
        if (sawO && byte[0] == 'K') return true;
        sawO = byte[0] == 'O';
    }
}

// DTR set (and kept set after rate changes) while the docks or the modem listen.
void DocksListen(const char* message) {
    // The flag is set as well as the line because SetRate puts DTR back to whatever the flag says;
    // with the line alone, the next rate change could drop it.
    OlderSession::Extra().dtrFlag = true;
    OlderSession::SetDtr(true);
    S::Generic(message);
}

char Letter(int32_t masterFromOne) {
    return static_cast<char>('A' + masterFromOne - 1);
}

// Gives the reply letter's code, 65 to 68 for 'A' to 'D', or 0 when the rate can't be set or no
// usable answer comes.
int16_t WakeWand() {
    if (!OlderSession::SetRate(9600)) return 0;
    return static_cast<int16_t>(OlderSession::Wake());
}

// The closing reply must be 0x04: any other byte is no clean end.
int16_t EndComm() {
    S::Debug("Sending EOT packet...");
    if (!WandWire::SendEndOfSession()) {
        S::Debug("Failed to send EOT packet, returning FALSE");
        return 0;
    }
    S::Debug("Checking for good EOT...");
    uint8_t byte = 0;
    return Channel::Link() && Channel::Link()->ReadByte(byte, 200) == wand::kReadOk &&
           byte == WandWire::kClosing;
}

}  // namespace

extern "C" {

int16_t Engine(const char* commandLine) {
    return Guard([&] { return OlderSession::Run(Text(commandLine)); });
}

int16_t EngineCmd(const char* commandLine, EngineWindow* generic, EngineWindow* specific) {
    return Guard([&] {
        // The windows are stored before anything is reported, because the version line and Run's
        // progress are meant for them. The minor number is padded to two digits, so 5 prints as
        // 05.
        Windows(generic, specific);
        S::Specific(S::Format("V %u.%02u%c", OlderSession::kVersionMajor, OlderSession::kVersionMinor,
                              OlderSession::kVersionLetter));
        return OlderSession::Run(Text(commandLine));
    });
}

int16_t Engine_InitWandComm(int32_t port) {
    return Guard([&] {
        wand::EngineSession& s = Session();
        // Set before the open because OpenPort and SetRate both apply the flag to the line. The
        // port stays open on return, and exports such as Engine_WakeWand use that same link until
        // Engine_CloseWandComm.
        OlderSession::Extra().dtrFlag = true;
        s.ResetOptions();
        s.StartSession();
        s.port = static_cast<uint8_t>(port);
        return OlderSession::OpenPort() && OlderSession::SetRate(9600) ? 1 : 0;
    });
}

int16_t Engine_CloseWandComm(void) {
    return Guard([] {
        OlderSession::ClosePort();
        return 1;
    });
}

int16_t Engine_WakeWand(void) {
    return Guard([] { return WakeWand(); });
}

int16_t Engine_EndComm(void) {
    return Guard([] { return EndComm(); });
}

int16_t Engine_SetBaudRate(int32_t rate) {
    return Guard([&] {
        Session().baudRate = static_cast<uint32_t>(rate);
        return OlderSession::ChangeRate() ? 1 : 0;
    });
}

int16_t Engine_WandGetData(const char* dataName) {
    return Guard([&] { return WandWire::GetData(Text(dataName)) ? 1 : 0; });
}

int16_t Engine_WandSendDataFile(const char* path, const char* wandName) {
    return Guard([&] { return WandWire::SendFile(Text(path), Text(wandName)) ? 1 : 0; });
}

int16_t Engine_WandClearData(const char* dataName) {
    return Guard([&] { return WandWire::ClearData(Text(dataName)) ? 1 : 0; });
}

int16_t Engine_WandSetClock(void) {
    return Guard([] { return WandWire::SetClock() ? 1 : 0; });
}

int16_t Engine_WandSetID(const char* identifier) {
    return Guard([&] { return WandWire::SetIdentifier(Text(identifier)) ? 1 : 0; });
}

int16_t Engine_ResetToMonitor(const char* mode) {
    return Guard([&] {
        OlderSession::Extra().resetMode = Text(mode);
        return OlderSession::Reset(Text(mode)) ? 1 : 0;
    });
}

// Install does no reset itself and returns 0 unless the wand answers as its monitor, so
// Engine_ResetToMonitor has to come first.
int16_t Engine_SendApplication(const char* hexFile) {
    return Guard([&] { return OlderSession::Install(Text(hexFile)) ? 1 : 0; });
}

int16_t Engine_GetDLLVersion(uint8_t* major, uint8_t* minor, char* letter) {
    if (major) *major = OlderSession::kVersionMajor;
    if (minor) *minor = OlderSession::kVersionMinor;
    if (letter) *letter = OlderSession::kVersionLetter;
    return 1;
}

int16_t Engine_SetDTRToggle(int16_t offTime, int16_t onTime, int16_t cycles, int16_t method) {
    wand::EngineSession& s = Session();
    s.dtrOffTime = offTime;
    s.dtrOnTime = onTime;
    s.dtrCycles = cycles;
    s.dtrMethod = method;
    S::Debug("Setting DTR values...");
    S::DtrSettings(offTime, onTime, cycles, method, "");
    return 1;
}

// Turns the reply letter into a number: 'A' is 65 - 64 = 1, up to 'D' with 68 - 64 = 4, and 0 when
// nothing usable answered.
int16_t WakeResult(const char* commandLine) {
    return OnOwnPort(commandLine, [] {
        const int reply = OlderSession::Wake();
        // 'A' is the monitor, which is driven with raw bytes elsewhere in this code, so here the
        // closing packet goes to the other replies alone.
        if (reply != 0 && reply != 'A') EndComm();
        return reply ? reply - 64 : 0;
    });
}

int16_t WakeResultFast(const char* commandLine) {
    return WakeResult(commandLine);
}

int16_t MultiDock_Detect(const char* commandLine) {
    return OnOwnPort(commandLine, [] {
        DocksListen("Sending command to Multi-Dock master...");
        OlderSession::WriteText("!XD0\r");
        Pause(1000);
        OlderSession::WriteText("!AE0\r");
        const std::string answer = OlderSession::ReadUntil(64, 1000, ':');
        return !answer.empty() && answer.back() == ':' ? 1 : 0;
    });
}

int16_t MultiDock_MasterCount(const char* commandLine, EngineWindow* generic, EngineWindow* specific) {
    Windows(generic, specific);
    return OnOwnPort(commandLine, [] {
        DocksListen("Sending command to Multi-Dock master...");
        // The length is given so that the final zero byte goes out too, five bytes in total. Built
        // from the bare literal, the string would end after the carriage return.
        OlderSession::WriteText(std::string("!XD\r\0", 5));
        const std::string answer = OlderSession::ReadUntil(4096, 1000, '\0');
        int count = 0;
        for (char c : answer) {
            // Letters must turn up in order from 'A'. After 'A' the count is 1 and 'B' is awaited,
            // so an answer holding A, B and D gives 2.
            if (c == 'A' + count) ++count;
        }
        return count;
    });
}

int16_t MultiDock_MiniCount(int32_t master, const char* commandLine, EngineWindow* generic,
                            EngineWindow* specific) {
    Windows(generic, specific);
    return OnOwnPort(commandLine, [&] {
        DocksListen("Sending command to Multi-Dock master...");
        OlderSession::WriteText("!XD0\r");
        Pause(500);
        // Searching from the top means the first station found gives the count: station 11 present
        // returns 12, and gaps below it aren't looked for.
        for (int n = 15; n >= 0; --n) {
            OlderSession::WriteText(S::Format("!%cE%u\r", Letter(master), static_cast<unsigned>(n)));
            const std::string answer = OlderSession::ReadUntil(20, 250, '\r');
            if ((answer.size() > 5 && answer[5] == 'O') || (answer.size() > 6 && answer[6] == 'O')) {
                const double volts = OlderSession::Voltage(master - 1, n);
                // A reading from 0.95 to 2.0 volts keeps the search going. Hex 30 is 48 * 7.88 /
                // 255, about 1.48, and is passed over; a failed reading is slightly negative and
                // counts as present.
                if (volts < 0.95 || volts > 2.0) return n + 1;
            }
        }
        return 0;
    });
}

int16_t MultiDock_SelectDock(int32_t master, int32_t station, const char* commandLine, EngineWindow* generic,
                             EngineWindow* specific) {
    Windows(generic, specific);
    S::PresetErrorFile();
    return OnOwnPort(commandLine, [&] {
        DocksListen("Comm port open.");
        OlderSession::WriteText("!XD0\r");
        Pause(1000);
        OlderSession::WriteText(S::Format("!%cE%u\r", Letter(master), static_cast<unsigned>(station - 1)));
        if (!Ok()) return 0;
        S::Generic("Switching to mini-dock...");
        // The master's OK must come before DTR drops, since the docks take commands while it is
        // set.
        OlderSession::Extra().dtrFlag = false;
        OlderSession::SetDtr(false);
        S::Generic("Done");
        return 1;
    });
}

int16_t MultiDock_WakeResult(int32_t master, int32_t station, const char* commandLine, EngineWindow* generic,
                             EngineWindow* specific) {
    Windows(generic, specific);
    return OnOwnPort(commandLine, [&] {
        DocksListen("Sending command to Multi-Dock master...");
        OlderSession::Voltage(master - 1, station - 1);
        OlderSession::SetRate(9600);
        OlderSession::WriteText("!XD0\r");
        Pause(1000);
        OlderSession::WriteText(S::Format("!%cE%u\r", Letter(master), static_cast<unsigned>(station - 1)));
        if (!Ok()) {
            OlderSession::Extra().dtrFlag = true;
            return 0;
        }
        S::Generic("Switching to mini-dock...");
        // The flag must be false before WakeWand, whose SetRate applies it again; left true, DTR
        // would rise and the docks would be listening once more.
        OlderSession::Extra().dtrFlag = false;
        OlderSession::SetDtr(false);
        const int reply = WakeWand();
        if (reply == 0) return 0;
        EndComm();
        return reply - 64;
    });
}

int16_t M2M_Detect(const char* commandLine) {
    return OnOwnPort(commandLine, [] {
        DocksListen("Sending attention command to modem...");
        OlderSession::WriteText("AT\r");
        const std::string answer = OlderSession::ReadUntil(256, 1000, 'K');
        return !answer.empty() && answer.back() == 'K' ? 1 : 0;
    });
}

// Writes at most the text's own length, whatever the length argument says.
int16_t M2M_Dial(const char* text, int16_t length) {
    return Guard([&] {
        // The sign check comes before the cast, as a negative length would become a huge size_t.
        // The text goes out as given, with no carriage return added, over a link opened earlier.
        if (!text || length <= 0) return 0;
        const size_t n = strnlen(text, static_cast<size_t>(length));
        return Channel::Link() && Channel::Link()->Write(reinterpret_cast<const uint8_t*>(text), n) ? 1 : 0;
    });
}

int16_t M2M_Flush(void) {
    return Guard([] { return Channel::Link() && Channel::Link()->Flush() ? 1 : 0; });
}

// This and the four functions after it do no work and report 0; output buffers are left unwritten.
int16_t MDock_MasterCount(unsigned char*) {
    return 0;
}
int16_t MDock_MiniCount(unsigned char, unsigned char*) {
    return 0;
}
int16_t MDock_SelectDock(unsigned char, unsigned char) {
    return 0;
}
int16_t M2M_DetectModem(void) {
    return 0;
}
int16_t Test(int32_t) {
    return 0;
}

// The status dialog's procedure: what the dialog's own controls send reaches
// the registered dialog as the engine's commands would.
int32_t DialogBoxProc(void* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    (void)dialog;
    return Guard([&] { return wand::StatusOutput::DialogProcedure(message, wParam, lParam); });
}

}  // extern "C"

#endif  // QV_OLDER_BUILD
