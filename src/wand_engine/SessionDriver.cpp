/*
 * Carries a command line through a whole wand session and turns the outcome into one number. Run
 * prepares the error file and session, parses, opens the dialog and channel, lets RunSteps talk to
 * the wand, then closes and reports. The option flags that parsing leaves in the shared session
 * decide which steps run. Its errorCode links the steps: once a step has recorded one, the next
 * check stops the sequence. InitWandComm shares the beginning but accepts connection options only
 * and leaves the channel open.
 */
#include "wand_engine/SessionDriver.h"

#include <chrono>
#include <cstdio>

#include "platform/classlib/Clock.h"
#include "platform/classlib/Strings.h"
#include "wand_engine/Channel.h"
#include "wand_engine/CommandLine.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/ProgramInstall.h"
#include "wand_engine/StatusOutput.h"
#include "wand_engine/WandWire.h"

namespace wand {

using S = StatusOutput;

namespace {

// Hears the caller's End while it waits.
void Pause(int ms) {
    Session().Pause(ms);
}

// "-DA1" on a wand without application: the monitor's version as one line.
bool MonitorVersionLine() {
    EngineSession& s = Session();
    if (!ProgramInstall::MonitorVersion(false)) {
        S::Trace(1, "EC530.E10");
        return false;
    }
    std::FILE* file = WandWire::OpenOutput("EC530.E20");
    if (!file) return false;
    // Five columns split by tabs, of which only the third is known here. The version fills it as
    // at least four hex digits, so 0x102 is written as 0102.
    const std::string line = S::Format("xxxxxx\txxxxxx\t%04X\txxxxxx\txxxxxx\r\n", s.monitorVersion);
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may fail to reach the disk only then.
    return std::fclose(file) == 0 && written;
}

// Whether the session's code stops the steps.
bool Stopped() {
    if (Session().errorCode == 0) return false;
    S::Trace(1, "EN130.E70");
    return true;
}

}  // namespace

void SessionDriver::Banner() {
    S::Generic(S::Format("WANDIO32X.DLL %u.%02u%c\r\n", EngineSession::kVersionMajor,
                         EngineSession::kVersionMinor, EngineSession::kVersionLetter));
}

// Reset and install come before the wake, as they need no running application. False makes Run
// report failure and, where a reset or install was asked for, try another reset.
bool SessionDriver::RunSteps() {
    EngineSession& s = Session();
    S::Trace(2, "EN140");
    // Only the first character of the option's text picks the mode; without text it is 'H'.
    if (s.reset.on && !ProgramInstall::Reset(s.reset.text.empty() ? 'H' : s.reset.text[0])) {
        S::Trace(1, "EN140.E10");
        S::Generic("Error while trying to Reset Wand\r\n");
        return false;
    }
    if (s.install.on) {
        if (!ProgramInstall::Install(s.hexFile)) {
            S::Trace(1, "EN140.E20");
            S::Generic("Error while loading Application\r\n");
            return false;
        }
        // Gives the wand a second after the install before the wake below addresses it.
        Pause(1000);
    }
    // A line that asks only for a reset or install, or for nothing, is finished here without
    // waking the wand.
    const bool talks = s.clock.on || s.send.on || s.get.on || s.clear.on || s.identifier.on || s.general.on;
    if (!talks) return true;
    S::Generic("Waking wand...\r\n");
    // The reply is kWakeAbort after a stop, 0 when no wand answered, or else the letter the wand
    // sent.
    const int reply = WandWire::Wake(40);
    if (reply == WandWire::kWakeAbort) {
        S::Trace(1, "EN140.E30");
        return false;
    }
    if (reply == 0) {
        S::Generic("Error while trying to wake Wand\r\n");
        S::Trace(1, "EN130.E40");
        S::RecordError(kErrTransmission);
        return false;
    }
    if (reply == 'A' || reply == 'B') {
        // The monitor can serve only a lone request for A1; together with another step the missing
        // application is an error.
        const bool onlyGet =
            s.get.on && !s.clock.on && !s.send.on && !s.clear.on && !s.identifier.on && !s.general.on;
        if (onlyGet && classlib::Strings::EqualsIgnoreCase(s.get.text, "A1")) return MonitorVersionLine();
        S::Generic("Applicaton Not In Wand\r\n");
        S::Trace(1, "EN130.E50");
        S::RecordError(kErrNoApplication);
        WandWire::MonitorCommand0();
        return false;
    }
    S::Generic(reply == 'C' ? "Wand Awake (without Data)\r\n" : "Wand Awake (with Data)\r\n");
    // Has to precede the data steps, which all talk at the rate agreed here.
    if (!WandWire::ChangeBaudRate()) {
        S::Trace(1, "EN130.E60");
        S::Generic("Error while trying to change Baud Rate\r\n");
        return false;
    }
    // The results of SetClock and the steps after it are not looked at; a failure stops the
    // sequence through the error code that Stopped reads.
    if (s.clock.on) WandWire::SetClock();
    if (Stopped()) return false;
    if (s.send.on) {
        for (const std::string& file : s.dataFiles) {
            // The first file that fails keeps the remaining ones from being sent.
            if (!WandWire::SendFile(file, s.send.text)) break;
        }
    }
    if (Stopped()) return false;
    if (s.get.on) WandWire::GetData(s.get.text);
    if (Stopped()) return false;
    if (s.clear.on) WandWire::ClearData(s.clear.text);
    if (Stopped()) return false;
    if (s.identifier.on) WandWire::SetIdentifier(s.identifier.text);
    if (Stopped()) return false;
    if (s.general.on) WandWire::General(s.general.text);
    if (Stopped()) return false;
    Pause(250);
    if (!WandWire::SendEndOfSession()) {
        S::Trace(1, "EN130.E80");
        return false;
    }
    return WandWire::ClosingReply();
}

// The error file is preset before parsing, so a refused command line also has one. Such a line
// returns 0 before the dialog or channel is touched.
int16_t SessionDriver::Run(const std::string& line) {
    EngineSession& s = Session();
    S::Trace(2, "EN320");
    S::PresetErrorFile();
    s.StartSession();
    if (!CommandLine::Parse(line)) {
        S::Trace(1, "EN320.E10");
        S::Trace(0, "!0");
        return 0;
    }
    // A dialog still open from an earlier session, as mode 0 leaves it, goes before a new one is
    // made.
    if (s.dialogOpen) S::CloseDialog();
    if (s.dialogMode != 2 && !S::CreateDialog()) {
        S::Generic("Unable to create Verbose dialog.\r\n");
        S::Trace(1, "EN410.E10");
        // Mode 2 means no dialog, so the closing part below skips it and the session goes on
        // without one.
        s.dialogMode = 2;
    }
    Banner();
    bool ok = Channel::Open();
    bool aborted = false;
    if (!ok) {
        S::Trace(1, "EN320.E40");
        S::Generic("Error: Unable to open communications channel.\r\n");
        aborted = s.userAbort;
    } else {
        ok = RunSteps();
        if (ok) {
            S::Generic("Transmission Complete and successful!\r\n");
        } else {
            S::Trace(1, "EN320.E20");
            S::Generic("Transmission Not Complete .. Unsuccessful\r\n");
            // After the caller's stop nothing more goes to the wand, not even its reset.
            if ((s.reset.on || s.install.on) && !s.AbortRequested()) {
                if (!ProgramInstall::Reset(s.reset.text.empty() ? 'H' : s.reset.text[0]))
                    S::Trace(1, "EN320.E30");
            }
        }
        S::Generic("Closing Communications Channel\r\n");
        // Read after the second reset so that a stop during it still counts.
        aborted = s.userAbort;
        Channel::Close();
    }
    // Mode 0 tells the dialog that the session is finished and leaves it open; mode 1 closes it.
    if (s.dialogMode == 0) {
        if (s.dialogOpen)
            S::DialogCommand(kEngineDialogFinished);
        else
            S::Trace(1, "EN410.E20");
    } else if (s.dialogMode == 1) {
        S::CloseDialog();
    }
    // A recorded code outweighs steps that returned true: ok with errorCode 5 still gives 0. An
    // abort comes before both and gives -1.
    const bool recorded = s.errorCode != 0;
    S::FinishErrorFile();
    if (aborted) {
        S::Trace(0, "!3");
        return -1;
    }
    if (!ok || recorded) {
        S::Trace(0, "!0");
        return 0;
    }
    S::Trace(0, "!1");
    return 1;
}

// On 1 the channel stays open for the calls that follow, and closing it is up to the caller.
int16_t SessionDriver::InitWandComm(const std::string& line) {
    EngineSession& s = Session();
    S::Trace(2, "EN190");
    Banner();
    S::PresetErrorFile();
    s.StartSession();
    if (!CommandLine::Parse(line)) {
        S::Trace(1, "EN190.E10");
        return 0;
    }
    struct Refusal {
        bool asked;
        const char* message;
        const char* trace;
    };
    // Built after the parse because it copies the flags. The order decides which message appears:
    // with both -S and -G given, only -G is reported.
    const Refusal refusals[] = {
        {s.get.on, "Command Error: -D option is invalid in InitWandComm.\r\n", "EN190.E20"},
        {s.general.on, "Command Error: -G option is invalid in InitWandComm.\r\n", "EN190.E30"},
        {s.install.on, "Command Error: -I option is invalid in InitWandComm.\r\n", "EN190.E40"},
        {s.reset.on, "Command Error: -M option is invalid in InitWandComm.\r\n", "EN190.E50"},
        {s.send.on, "Command Error: -S option is invalid in InitWandComm.\r\n", "EN190.E60"},
        {s.clock.on, "Command Error: -T option is invalid in InitWandComm.\r\n", "EN190.E70"},
        {s.identifier.on, "Command Error: -W option is invalid in InitWandComm.\r\n", "EN190.E80"},
        {s.clear.on, "Command Error: -Z option is invalid in InitWandComm.\r\n", "EN190.E90"},
        {!s.dataFiles.empty(), "Command Error: Data Files are invalid in InitWandComm.\r\n", "EN190.E100"},
        {s.hasHexFile, "Command Error: .HEX File is invalid in InitWandComm.\r\n", "EN190.E110"},
    };
    for (const Refusal& refusal : refusals) {
        if (!refusal.asked) continue;
        S::Generic(refusal.message);
        S::Trace(1, refusal.trace);
        return 0;
    }
    if (!Channel::Open()) {
        S::Generic("Unable to open communications channel.\r\n");
        S::Trace(1, "EN190.E120");
        return 0;
    }
    return 1;
}

}  // namespace wand
