// The library's exported functions. Each sends its step code first, works
// on the session record and the open channel, and throws nothing. The
// older build has its own (OlderExports.cpp).
#ifndef QV_OLDER_BUILD
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "wand_engine/Channel.h"
#include "wand_engine/EngineFiles.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/ProgramInstall.h"
#include "wand_engine/SessionDriver.h"
#include "wand_engine/StatusOutput.h"
#include "wand_engine/UsbLink.h"
#include "wand_engine/WandEngineApi.h"
#include "wand_engine/WandWire.h"

using wand::Channel;
using wand::Session;
using wand::WandWire;
using S = wand::StatusOutput;

namespace {

// A null pointer from the caller reads as empty text, so the step code behind an export gets a
// std::string in either case.
std::string Text(const char* text) {
    return text ? text : "";
}

// A name the wand sees upper-cased is upper-cased in the caller's buffer too,
// as the engine has always done: a caller may read it back.
void UpperInPlace(char* text) {
    // std::toupper is defined for unsigned char values and EOF, so a letter above 0x7F held in a
    // signed char must be cast first. A null pointer ends the loop before it is read.
    for (; text && *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// Runs an export body; anything thrown becomes the failure result.
template <typename F>
int16_t Guard(const char* step, F&& body) {
    // No exception may cross the C boundary into the caller. The trace call stands inside the try,
    // so a failure while tracing also ends as a result.
    try {
        S::Trace(2, step);
        return static_cast<int16_t>(body());
    } catch (...) {
        // 0 is also the ordinary failure result and, in the count functions, the count of nothing.
        // The caller cannot tell an exception from either.
        return 0;
    }
}

// Keeps the low eight bits: 257 becomes 1 and -1 becomes 255.
uint8_t Low8(int32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

extern "C" {

int16_t Engine(const char* commandLine) {
    return Guard("EN320", [&] { return wand::SessionDriver::Run(Text(commandLine)); });
}

int16_t EngineCmd(const char* commandLine, EngineWindow* generic, EngineWindow* specific) {
    return Guard("EN330", [&] {
        // Both windows are on the session before the run begins. Engine, which takes no windows,
        // leaves the session's pair as it finds it.
        Session().generic = generic;
        Session().specific = specific;
        return wand::SessionDriver::Run(Text(commandLine));
    });
}

int16_t Engine_InitWandComm(const char* commandLine) {
    return Guard("EN190", [&] { return wand::SessionDriver::InitWandComm(Text(commandLine)); });
}

int16_t Engine_MasterCount(void) {
    return Guard("EN350", [] {
        // The standard protocol counts as one master without asking the link, even while the
        // channel is closed. For other protocols a closed channel gives 0.
        if (Session().protocol == wand::WandProtocol::Standard) return 1;
        return Channel::IsOpen() ? Channel::Link()->MasterCount() : 0;
    });
}

int16_t Engine_MiniCount(int32_t master) {
    return Guard("EN360", [&] {
        if (Session().protocol == wand::WandProtocol::Standard) return 1;
        return Channel::IsOpen() ? Channel::Link()->MiniCount(Low8(master)) : 0;
    });
}

int16_t Engine_SetStation(int32_t master, int32_t station) {
    return Guard("EN370", [&] {
        // The choice is stored before the link is tried, so it stays on the session even when the
        // channel is closed or the selection fails and the result is 0.
        Session().master = Low8(master);
        Session().station = Low8(station);
        return Channel::IsOpen() && Channel::Link()->SelectStation(Low8(master), Low8(station)) ? 1 : 0;
    });
}

int16_t Engine_WakeResult(int32_t master, int32_t station) {
    return Guard("EN340", [&] {
        Session().master = Low8(master);
        Session().station = Low8(station);
        // IsOpen comes first so that the link is used only while the channel is open.
        if (!Channel::IsOpen() || !Channel::Link()->SelectStation(Low8(master), Low8(station))) return 0;
        const int reply = WandWire::Wake(3);
        if (reply == WandWire::kWakeAbort) return -1;
        // The reply letter becomes a number: 'A' gives 1 and 'B' gives 2. These two replies get
        // the monitor command, while 'C' and 'D' go on to the session's end below.
        if (reply == 'A' || reply == 'B') {
            WandWire::MonitorCommand0();
            return reply - 'A' + 1;
        }
        // 'C' gives 3 and 'D' gives 4, but only when the session could be ended again. This export
        // reports the state and does not keep the wand awake for further steps, as Engine_WakeWand
        // does.
        if (reply == 'C' || reply == 'D') return WandWire::EndSession() ? reply - 'A' + 1 : 0;
        return 0;
    });
}

int16_t Engine_CloseWandComm(void) {
    return Guard("EN300", [] {
        // The error file and the message come before Close. The result is 1 whether or not a
        // channel was open.
        S::FinishErrorFile();
        S::Generic("Closing Communications Channel\r\n");
        Channel::Close();
        return 1;
    });
}

int16_t Engine_GetDLLVersion(uint8_t* major, uint8_t* minor, char* letter) {
    return Guard("EN180", [&] {
        // The three outputs are independent, and a null pointer skips that one.
        if (major) *major = wand::EngineSession::kVersionMajor;
        if (minor) *minor = wand::EngineSession::kVersionMinor;
        if (letter) *letter = wand::EngineSession::kVersionLetter;
        return 1;
    });
}

int16_t Engine_WakeWand(void) {
    return Guard("EN220", [] {
        // The wake goes out at 9600. A higher rate set by an earlier session must be undone first,
        // and ChangeBaudRate below runs only after the wand has answered 'C' or 'D'.
        if (!Channel::SetLinkRate(9600)) {
            S::Generic("Error while trying to change Baud Rate\r\n");
            return 0;
        }
        const int reply = WandWire::Wake(3);
        if (reply == WandWire::kWakeAbort) return -1;
        if (reply == 'A' || reply == 'B') {
            WandWire::MonitorCommand0();
            return reply - 'A' + 1;
        }
        if (reply != 'C' && reply != 'D') return 0;
        // A wand that answered but could not change its rate counts as not awake: the result is 0,
        // not 3 or 4.
        if (!WandWire::ChangeBaudRate()) {
            S::Generic("Error while trying to change Baud Rate\r\n");
            return 0;
        }
        return reply - 'A' + 1;
    });
}

int16_t Engine_EndComm(void) {
    // The closing reply is awaited only after the end of session was sent, and both must succeed.
    return Guard("EN290", [] { return WandWire::SendEndOfSession() && WandWire::ClosingReply() ? 1 : 0; });
}

int16_t Engine_WandSetClock(int32_t gmt) {
    return Guard("EN230", [&] {
        // Any nonzero value means true, and the choice stays on the session after the call.
        Session().gmt = gmt != 0;
        return WandWire::SetClock() ? 1 : 0;
    });
}

int16_t Engine_WandSendDataFile(char* path, char* wandName) {
    return Guard("EN240", [&] {
        // Both buffers are changed before Text copies them, so SendFile gets the upper-cased path
        // and name.
        UpperInPlace(path);
        UpperInPlace(wandName);
        return WandWire::SendFile(Text(path), Text(wandName)) ? 1 : 0;
    });
}

int16_t Engine_WandGetData(const char* outputFile, char* dataName) {
    return Guard("EN250", [&] {
        UpperInPlace(dataName);
        // The session's own name comes back however the step ends.
        struct Restore {
            // The member name refers to the session's string while kept is a copy of it. Guard
            // catches what GetData throws, so the stack unwinds and the destructor runs on that
            // way out too.
            std::string& name;
            const std::string kept;
            ~Restore() { name = kept; }
        } restore{Session().outputFile, Session().outputFile};
        // A null or empty output name keeps the session's own file for this call.
        if (outputFile && *outputFile) restore.name = outputFile;
        return WandWire::GetData(Text(dataName)) ? 1 : 0;
    });
}

int16_t Engine_WandClearData(const char* dataName) {
    // The name arrives as const and is passed on as given, unlike in Engine_WandGetData, which
    // upper-cases it in the caller's buffer.
    return Guard("EN260", [&] { return WandWire::ClearData(Text(dataName)) ? 1 : 0; });
}

int16_t Engine_WandSetID(const char* identifier) {
    return Guard("EN270", [&] { return WandWire::SetIdentifier(Text(identifier)) ? 1 : 0; });
}

int16_t Engine_WandGeneral(const char* command) {
    return Guard("EN280", [&] { return WandWire::General(Text(command)) ? 1 : 0; });
}

int16_t Engine_ResetToMonitor(void) {
    // The hard and the soft reset trace the same step code, EN200, so the trace line alone does
    // not tell them apart.
    return Guard("EN200", [] { return wand::ProgramInstall::Reset('H') ? 1 : 0; });
}

int16_t Engine_ResetToMonitorSoft(void) {
    return Guard("EN200", [] { return wand::ProgramInstall::Reset('S') ? 1 : 0; });
}

int16_t Engine_SendApplication(const char* hexFile) {
    return Guard("EN210", [&] {
        // A missing file is reported here, before Install begins. The stream is a temporary and is
        // closed again at the end of this condition.
        if (!std::ifstream(wand::EngineFiles::Resolve(Text(hexFile))).good()) {
            S::Generic("Error: File not found\r\n");
            S::RecordError(wand::kErrFileNotFound);
            return 0;
        }
        return wand::ProgramInstall::Install(Text(hexFile)) ? 1 : 0;
    });
}

int16_t Engine_GetMonitorVersion(uint16_t* version) {
    return Guard("EN400", [&] {
        // The version can be asked only of a wand that answers 'A'. Any other reply, the user's
        // abort included, gives 0 and leaves the caller's value untouched.
        if (WandWire::Wake(3) != 'A' || !wand::ProgramInstall::MonitorVersion(false)) return 0;
        if (version) *version = Session().monitorVersion;
        return 1;
    });
}

int16_t Engine_SetDTRToggle(int16_t offTime, int16_t onTime, int16_t cycles, int16_t method) {
    return Guard("EN310", [&] {
        wand::EngineSession& s = Session();
        // The values are kept for a later reset; nothing is sent to the wand here.
        s.dtrOffTime = offTime;
        s.dtrOnTime = onTime;
        s.dtrCycles = cycles;
        s.dtrMethod = method;
        if (s.traceLevel >= 2) S::DtrSettings(offTime, onTime, cycles, method, "\r\n");
        return 1;
    });
}

int16_t Engine_GetSerialNumber(int32_t index, char* serialNumber) {
    return Guard("EN380", [&] {
        // Only the USB kind has serial numbers.
        if (Session().protocol != wand::WandProtocol::USB) return 0;
        // The cast gives null for a link of another kind or for no link. The serial is then empty,
        // as it is for a negative index, and the result is still 1.
        auto* usbLink = dynamic_cast<wand::UsbLink*>(Channel::Link());
        const std::string serial =
            usbLink && index >= 0 ? usbLink->SerialNumber(static_cast<size_t>(index)) : "";
        // Writes at most eight characters and the terminating zero, so the caller's buffer must
        // hold nine bytes.
        if (serialNumber) std::snprintf(serialNumber, 9, "%s", serial.c_str());
        return 1;
    });
}

void Engine_UserAbort(void) {
    // Raises a flag and touches neither the channel nor the wand. The step that is running ends
    // when it next looks at the flag.
    S::Trace(2, "EN390");
    Session().userAbort = true;
}

}  // extern "C"

#endif  // QV_OLDER_BUILD
