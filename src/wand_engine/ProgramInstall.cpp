/*
 * Loads a program into a wand through the wand's monitor, with the reset, version query and rate
 * change that go with it. Install sets the order: wake, version, file, check sum, rate, handshake,
 * records, and the link back to 9600; a step that fails ends it. The HexProgram is read twice,
 * first by HostCrcCheck to test the records and sum them, then by SendProgram to send them. The
 * steps share the link held by Channel and the session's baudRate and monitorVersion. Failures
 * return false, and StatusOutput carries the traces, user messages and error codes.
 */
#include "wand_engine/ProgramInstall.h"

#include <chrono>
#include <fstream>
#include <iterator>

#include "platform/classlib/Clock.h"
#include "platform/classlib/Strings.h"
#include "wand_engine/Channel.h"
#include "wand_engine/Crc16.h"
#include "wand_engine/EngineFiles.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/HexProgram.h"
#include "wand_engine/StatusOutput.h"
#include "wand_engine/WandWire.h"

namespace wand {

using S = StatusOutput;
using std::chrono::milliseconds;

namespace {

const char kNotInMonitor[] = "ERROR:  Wand must be in Monitor..\r\n";

// Without a link the result is kReadLinkError, so callers handle it like any other failed read.
int ReadByte(uint8_t& byte, int ms) {
    return Channel::Link() ? Channel::Link()->ReadByte(byte, ms) : kReadLinkError;
}

// Hears the caller's End while it waits.
void Pause(int ms) {
    Session().Pause(ms);
}

// A wake that must find the monitor; the application's answer ends its session.
bool WakeMonitor(const char* noReply, const char* application, const char* endFailed) {
    const int reply = WandWire::Wake(3);
    if (reply == 'C' || reply == 'D') {
        S::Trace(1, application);
        S::Generic(kNotInMonitor);
        if (!WandWire::SendEndOfSession()) S::Trace(1, endFailed);
        return false;
    }
    // Either 'A' or 'B' passes as the monitor here, while MonitorVersion and MonitorRate accept
    // 'A' alone from their own wakes.
    if (reply != 'A' && reply != 'B') {
        S::Trace(1, noReply);
        return false;
    }
    return true;
}

// The program text; false with the traces and codes of a failed load.
bool Load(const std::string& file, std::string& text) {
    // Binary mode keeps the line ends as they are in the file, since HexProgram does its own line
    // checks.
    std::ifstream in(EngineFiles::Resolve(file), std::ios::binary);
    if (!in) {
        S::Trace(1, "EC492.E10");
        S::RecordError(kErrFileNotFound);
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        S::Trace(1, "EC492.E30");
        S::RecordError(kErrInconsistentData);
        return false;
    }
    return true;
}

const char* RecordTrace(HexProgram::Result result) {
    switch (result) {
        case HexProgram::kLineTooLong:
            return "EC470.E10";
        case HexProgram::kNoLineFeed:
            return "EC470.E20";
        case HexProgram::kNoColon:
            return "EC470.E30";
        case HexProgram::kBadDigits:
            return "EC470.E40";
        // Covers kBadChecksum and any result not named above.
        default:
            return "EC470.E50";
    }
}

// A program failing its digit or checksum check is inconsistent data.
bool Unreadable(HexProgram::Result result) {
    return result == HexProgram::kBadDigits || result == HexProgram::kBadChecksum;
}

// Ends a transfer, failed or complete: the gauge returns to 0 and the row of stars gets its line
// end.
void Stop() {
    S::Progress(0);
    S::Generic("*\r\n");
}

}  // namespace

// Mode 'S' resets by command, any other mode through the link's HardReset. Success means that the
// wake after the reset is answered by 'A'; a wand still in its application has its session ended
// and the result is false.
bool ProgramInstall::Reset(char mode) {
    // A stop begins no reset: its pulses and wake would write to the wand.
    if (Session().AbortRequested()) {
        S::Trace(1, "EC430.E60");
        return false;
    }
    S::Generic("Resetting Wand\r\n");
    if (mode == 'S') {
        const int reply = WandWire::Wake(3);
        if (reply == 'A') {
            WandWire::MonitorCommand0();
        } else if (reply == 'C' || reply == 'D') {
            // The command's data is one zero byte. The count constructor is needed because a "\0"
            // literal would convert to an empty string.
            WandWire::SendCommand(kCmdResetToMonitor, std::string(1, '\0'));
        } else {
            S::Trace(1, "EC430.E20");
            return false;
        }
    } else if (!Channel::Link() || !Channel::Link()->HardReset()) {
        S::Trace(1, "EC430.E10");
        return false;
    }
    // The wand needs time to restart before it can answer the wake.
    Pause(2000);
    int reply = WandWire::Wake(3);
    // The fallback is for a pulsed reset on a link that reports its pulses do not reach the wand.
    // Mode 'S' is left out because it has already sent this command.
    if ((reply == 'C' || reply == 'D') && mode != 'S' && Channel::Link() && !Channel::Link()->HardResetReaches()) {
        // The pulses went nowhere: the application is asked to reset itself,
        // and the wake after it must find the monitor as after the pulses.
        S::Trace(1, "EC430.30");
        S::Generic("No DTR on this line: resetting by command\r\n");
        WandWire::SendCommand(kCmdResetToMonitor, std::string(1, '\0'));
        Pause(2000);
        reply = WandWire::Wake(3);
    }
    if (reply == 'A') {
        WandWire::MonitorCommand0();
        return true;
    }
    if (reply == 'C' || reply == 'D') {
        S::Trace(1, "EC430.E50");
        if (!WandWire::SendEndOfSession()) S::Trace(1, "EC430.E40");
    } else if (reply != 'B') {
        S::Trace(1, "EC430.E40");
    }
    return false;
}

// Stores the version in the session, where Install reads it. Pass false for wake when the monitor
// has just been woken, as Install does. A failed write or an unusable version is tried again,
// three times in all; a missing byte or a wrong check byte ends the query at once.
bool ProgramInstall::MonitorVersion(bool wake) {
    EngineSession& s = Session();
    S::Generic("Getting monitor information...\r\n");
    if (wake && WandWire::Wake(3) != 'A') {
        S::Trace(1, "EC440.E10");
        if (!WandWire::SendEndOfSession()) S::Trace(1, "EC440.E15");
        return false;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint8_t query[2] = {0x01, 0x0E};
        if (!WandWire::WriteRun(query, sizeof query, "the monitor's version query")) {
            S::Trace(1, "EC440.E20");
            continue;
        }
        uint8_t answer[3];
        static const char* const kReadTraces[3] = {"EC440.E30", "EC440.E40", "EC440.E50"};
        for (int i = 0; i < 3; ++i) {
            if (ReadByte(answer[i], 500) != kReadOk) {
                S::Trace(1, kReadTraces[i]);
                return false;
            }
        }
        // The check byte is the low eight bits of the query bytes plus the version bytes, with
        // 0x0F standing for 0x01 + 0x0E. An answer of 02 10 must therefore be followed by 21.
        const uint8_t expected = static_cast<uint8_t>(answer[0] + answer[1] + 0x0F);
        if (answer[2] != expected) {
            S::Trace(1, S::Format("EC440.E60:%X,%X", expected, answer[2]));
            return false;
        }
        // High byte first: 01 12 becomes 0x0112.
        const uint16_t version = static_cast<uint16_t>(answer[0] << 8 | answer[1]);
        // Neither value is taken as a version, so the query is repeated and monitorVersion keeps
        // its old value.
        if (version == 0 || version == 0x8000) continue;
        s.monitorVersion = version;
        S::Trace(0, S::Format("EC440:%04X", version));
        S::Generic(S::Format("Monitor Version = %04X\r\n", version));
        return true;
    }
    S::Generic("Unable to get monitor information from wand.\r\n");
    S::Generic("Please check the connection.\r\n");
    S::Trace(1, "EC440.E60");
    S::RecordError(kErrTransmission);
    return false;
}

// The order matters: the wand is told the new rate while both ends still use the old one, and the
// host link follows 50 ms later. Switching the link first would send the command at a rate the
// wand is not yet using.
bool ProgramInstall::MonitorRate(uint32_t rate) {
    if (WandWire::Wake(3) != 'A') {
        S::Trace(1, "EC450.E10");
        return false;
    }
    uint8_t frame[4] = {0x03, 0x15, 0, 0};
    // RatePair fills the last two bytes. A rate it refuses fails before the command goes out.
    if (!WandWire::RatePair(rate, frame + 2)) {
        S::Trace(1, "EC450.E40");
        return false;
    }
    if (!WandWire::WriteRun(frame, sizeof frame, "the monitor's rate command")) {
        S::Trace(1, "EC450.E20");
        return false;
    }
    Pause(50);
    if (!Channel::SetLinkRate(rate)) {
        S::Trace(1, "EC450.E30");
        return false;
    }
    return true;
}

// Reads the program through to its type 1 record, then sends the CRC to the monitor ahead of the
// records. The CRC runs over the same unit bytes that SendProgram sends, and units, when given,
// counts the final record too.
bool ProgramInstall::HostCrcCheck(HexProgram& program, unsigned* units) {
    program.Rewind();
    uint16_t crc = 0;
    HexProgram::Unit unit;
    if (units) *units = 0;
    for (;;) {
        const HexProgram::Result result = program.Next(unit);
        if (result != HexProgram::kOk) {
            S::Trace(1, RecordTrace(result));
            S::Trace(1, "EC502.E10");
            // Program code goes out only when every record checks.
            if (Unreadable(result)) S::RecordError(kErrInconsistentData);
            return false;
        }
        crc = Crc16::Update(crc, unit.Data(), unit.Size());
        if (units) ++*units;
        if (unit.Type() == 1) break;
    }
    if (Session().traceLevel >= 2) S::Debug(S::Format("ProgramHostCrc=%04X\r\n", crc));
    if (!WakeMonitor("EC502.E20", "EC502.E30", "EC500.E40")) return false;
    // The CRC goes out high byte first, unlike the wand's own CRC at the end of SendProgram, which
    // comes low byte first.
    const uint8_t frame[4] = {0x03, 0xDE, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc & 0xFF)};
    if (!WandWire::WriteRun(frame, sizeof frame, "the program's check sum")) {
        S::Trace(1, "EC502.E40");
        return false;
    }
    uint8_t answer = 0;
    if (ReadByte(answer, 500) != kReadOk) {
        S::Trace(1, "EC502.E50");
        return false;
    }
    // The monitor echoes the low eight bits of the frame's sum. For a CRC of 0x1234 the frame is
    // 03 DE 12 34, the sum is 0x127 and the answer must be 27.
    const uint8_t expected = static_cast<uint8_t>(frame[0] + frame[1] + frame[2] + frame[3]);
    if (answer != expected) {
        S::Trace(1, S::Format("EC502.E60:%X,%X", expected, answer));
        return false;
    }
    return true;
}

// Sends one unit at a time and waits for the wand's 'A' before the next, with three attempts per
// unit. The caller must have run the handshake first. A total of 0 leaves out the trace of units
// sent.
bool ProgramInstall::SendProgram(HexProgram& program, unsigned total) {
    EngineSession& s = Session();
    WandLink* link = Channel::Link();
    // Old input left in the link would otherwise be read as the answer to the first record.
    if (link) link->Flush();
    if (s.traceLevel >= 2)
        S::Debug(S::Format("HEX file size = %u\r\n", static_cast<unsigned>(program.Size())));
    program.Rewind();
    uint16_t crc = 0;
    // No real percentage is -1, so the first report is printed even at 0.
    long lastPercent = -1;
    unsigned units = 0;
    HexProgram::Unit unit;
    auto failed = [&](int32_t code, const char* trace) {
        Stop();
        if (code) S::RecordError(code);
        S::Trace(1, trace);
        return false;
    };
    // The part of the file consumed, when it changed: before the first unit and after each the wand took.
    const auto report = [&] {
        // 300 bytes consumed of 1200 give 25. An empty program counts as 100, which also avoids a
        // division by zero.
        const long percent =
            program.Size() ? static_cast<long>(program.Consumed() * 100 / program.Size()) : 100;
        // The report at the top of the loop repeats the one after the last accepted unit, so an
        // unchanged percentage must print nothing.
        if (percent == lastPercent) return;
        S::Progress(static_cast<unsigned>(percent));
        S::Generic("*");
        lastPercent = percent;
    };
    for (;;) {
        report();
        // Code 0 traces the stop without recording an error code.
        if (s.AbortRequested()) return failed(0, "EC480.E10");
        if (program.Next(unit) != HexProgram::kOk) return failed(kErrTransmission, "EC480.E20");
        if (s.traceLevel >= 4) {
            S::Debug(S::Format("EC480: Len=%02X Add=%04X Typ=%02X\r\n", unit.Count(), unit.Address(),
                               unit.Type()));
        }
        bool accepted = false;
        for (int attempt = 0; attempt < 3 && !accepted; ++attempt) {
            const std::string what = S::Format("program record %u (%u bytes)", static_cast<unsigned>(units + 1),
                                               static_cast<unsigned>(unit.Size()));
            // A failed write is traced but does not skip the read: the wand's answer alone decides
            // whether the record was taken.
            if (!WandWire::WriteRun(unit.Data(), unit.Size(), what)) S::Trace(1, "EC480.E30");
            uint8_t answer = 0;
            const int result = ReadByte(answer, 4000);
            // An abort while waiting ends the transfer at once; it does not use up an attempt.
            if (result == kReadAbort) {
                failed(kErrUserAbort, "EC480.E40");
                S::Generic("ABORTED BY USER\r\n");
                return false;
            }
            if (result == kReadOk && answer == 'A')
                accepted = true;
            else
                S::Trace(1, "EC480.10");
        }
        if (!accepted) {
            Stop();
            S::RecordError(kErrTransmission);
            S::Generic("Communications error. Please check your cables.\r\n");
            S::Trace(1, "EC480.E60");
            return false;
        }
        // Summed once per accepted unit, outside the attempts, so a record sent twice does not
        // enter the CRC twice.
        crc = Crc16::Update(crc, unit.Data(), unit.Size());
        ++units;
        // The caller's gauge and words follow the records the wand took.
        report();
        if (total) S::Trace(0, S::Format("EC480:%u/%u", units, total));
        if (unit.Type() == 1) break;
    }
    // The wait for each CRC byte is longer at 9600.
    const int wait = s.baudRate == 9600 ? 500 : 100;
    uint8_t wandCrc[2];
    // The comparison is made when both bytes arrive; otherwise the result rests on the 'A' given
    // for every record. Low byte first: 34 12 is 0x1234.
    if (ReadByte(wandCrc[0], wait) == kReadOk && ReadByte(wandCrc[1], wait) == kReadOk) {
        const uint16_t received = static_cast<uint16_t>(wandCrc[0] | wandCrc[1] << 8);
        if (s.traceLevel >= 2) {
            S::Debug(S::Format("ProgramHostCrc=%04X  ProgramWandCrc=%04X\r\n", crc, received));
        }
        if (received != crc) {
            Stop();
            S::RecordError(kErrTransmission);
            S::Generic("Program Load Error (CRC), Please Try Again...\r\n");
            S::Trace(1, "EC480.E50");
            return false;
        }
    }
    Stop();
    return true;
}

// Nothing of the program is sent until the monitor version, the file and its check sum have
// passed. The upper-cased name is used both to find the file and in the message.
bool ProgramInstall::Install(const std::string& file) {
    const std::string name = classlib::Strings::UCase(file);
    if (!WakeMonitor("EC510.E10", "EC510.E12", "EC510.E14")) return false;
    if (!MonitorVersion(false)) {
        S::Trace(1, "EC510.E20");
        return false;
    }
    // 0x0111 itself is refused; 0x0112 is the lowest version that passes.
    if (Session().monitorVersion <= 0x0111) {
        S::Generic(S::Format("Invalid Monitor Version: %04X\r\n", Session().monitorVersion));
        S::Trace(1, "EC510.E23");
        return false;
    }
    std::string text;
    if (!Load(name, text)) {
        S::Trace(1, "EC510.E26");
        return false;
    }
    // The monitor version is handed to HexProgram, so it must be known before the program is
    // built. text is moved from and not used again.
    HexProgram program(std::move(text), Session().monitorVersion);
    unsigned units = 0;
    if (!HostCrcCheck(program, &units)) {
        S::Trace(1, "EC510.E29");
        return false;
    }
    // The rate changes after the check sum exchange, so that exchange still runs at the earlier
    // rate and the records go at the session's baudRate.
    if (!MonitorRate(Session().baudRate)) {
        S::Trace(1, "EC510.E30");
        return false;
    }
    bool started = false;
    // An answer other than 'A' is tried again, up to three times; a failed handshake write or 600
    // ms of silence ends the install.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (WandWire::WriteHandshake('S') != kReadOk) {
            S::Trace(1, "EC510.E40");
            return false;
        }
        uint8_t answer = 0;
        if (ReadByte(answer, 600) != kReadOk) {
            S::Trace(1, "EC510.E50");
            return false;
        }
        started = answer == 'A';
    }
    if (!started) {
        S::Trace(1, "EC510.E60");
        return false;
    }
    S::Generic(S::Format("Installing application: %s\r\n", name.c_str()));
    if (!SendProgram(program, units)) {
        S::Trace(1, "EC510.E80");
        S::Generic("Error installing Application!\r\n");
        return false;
    }
    // Sets the host's link alone; no rate command goes to the wand. A failure here returns false
    // although the wand has already taken every record.
    if (!Channel::SetLinkRate(9600)) {
        S::Trace(1, "EC510.E90");
        S::Generic("Error restoring Baud Rate to 9600!\r\n");
        return false;
    }
    S::Generic("Application Installed!\r\n");
    return true;
}

}  // namespace wand
