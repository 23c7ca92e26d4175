/*
 * Carries the session's messages to the caller's windows and status dialog and keeps the error
 * file. Generic text goes to a window and the dialog, while traces and dumps pass only when the
 * session's trace level allows them. Sinks that are not registered are skipped, so a session can
 * run without them. For the error file the order matters: PresetErrorFile at the start,
 * RecordError whenever something fails, FinishErrorFile at the end.
 */
#include "wand_engine/StatusOutput.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/classlib/Paths.h"
#include "wand_engine/EngineSession.h"

namespace wand {

namespace fs = std::filesystem;

namespace {

const char kErrorFile[] = "DOWNLOAD.ERR";
// Gathers the lines of the running session; FinishErrorFile gives it the name of the error file.
const char kPendingFile[] = "download.tmp";

void Send(EngineWindow* window, const std::string& text) {
    if (window && window->setText) window->setText(window->context, text.c_str());
}

fs::path Existing(const char* name) {
    return classlib::Paths::ResolveExisting(fs::path("."), name);
}

}  // namespace

// Text that does not fit kMessageLimit is cut, and a formatting failure gives an empty string.
std::string StatusOutput::Format(const char* format, ...) {
    char buffer[kMessageLimit];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return {};
    // vsnprintf returns the length the full text would have had, which can exceed the buffer. The
    // limit keeps the string from reading beyond it and leaves out the closing zero.
    return std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

void StatusOutput::Generic(const std::string& text) {
    Send(Session().generic, text);
    DialogText(text);
}

// A code goes out when its level is not above the session's: at trace level 2, levels 0 to 2 pass
// and 4 does not. With QV_OLDER_BUILD defined nothing is sent.
void StatusOutput::Trace(int level, const std::string& code) {
#ifndef QV_OLDER_BUILD
    EngineSession& s = Session();
    if (s.traceLevel >= level) Send(s.specific, code);
#endif
}

void StatusOutput::Specific(const std::string& text) {
    Send(Session().specific, text);
}

void StatusOutput::Debug(const std::string& text) {
    Send(Session().debug, text);
}

void StatusOutput::DtrSettings(int offTime, int onTime, int cycles, int method, const char* end) {
    Debug(Format("nOffTime = %u%s", static_cast<unsigned>(offTime), end));
    Debug(Format("nOnTime  = %u%s", static_cast<unsigned>(onTime), end));
    Debug(Format("nCycles  = %u%s", static_cast<unsigned>(cycles), end));
    Debug(Format("nMethod  = %u%s", static_cast<unsigned>(method), end));
}

void StatusOutput::Progress(unsigned percent) {
#ifdef QV_OLDER_BUILD
    // No trace level: the progress always goes out.
    Specific(Format("%c %u", '%', percent));
#else
    // Level 0 lets progress through at the lowest trace setting. Half way is sent as "% 50".
    Trace(0, Format("%c %u", '%', percent));
#endif
}

// Writes 32 bytes to a line, each line with the prefix: 70 bytes give lines of 32, 32 and 6. The
// early return also spares the formatting when nobody would receive it.
void StatusOutput::Dump(const char* prefix, const uint8_t* bytes, size_t count) {
    if (Session().traceLevel < 7 || !Session().debug) return;
    for (size_t at = 0; at < count; at += 32) {
        std::string line = prefix;
        for (size_t i = at; i < count && i < at + 32; ++i) line += Format("%02X ", bytes[i]);
        Debug(line + "\r\n");
    }
}

std::string StatusOutput::ErrorLine(int32_t code) {
    switch (code) {
        case kErrChecksum:
            return "1, Checksum Error\r\n";
        case kErrInconsistentData:
            return "2, Inconsistencies in data\r\n";
        case kErrTransmission:
            return "3, Transmission Error, check cables\r\n";
        case kErrTimeout:
            return "5, Timeout during communication\r\n";
        case kErrFileNotFound:
            return "6, File Not Found\r\n";
        case kErrUserAbort:
            return "7, User Pressed ESC key\r\n";
        case kErrNotResponding:
            return "9, Wand Not Responding\r\n";
        case kErrBaudRate:
            return "10, Wrong Baud Rate Setting\r\n";
        case kErrNoApplication:
            return "11, Application Not Loaded In Wand\r\n";
#ifdef QV_OLDER_BUILD
        // The older build has no lines for codes 8 and 13.
        case kErrChannel:
            return "12, Unable To Open Serial Port\r\n";
#else
        case kErrInvalidOption:
            return "8, Invalid Command Option\r\n";
        case kErrChannel:
            return "12, Unable To Open Communications Channel\r\n";
        case kErrReset:
            return "13, Failed to Reset\r\n";
#endif
        // A code without a line of its own is reported as number 4.
        default:
            return "4, UnknownError\r\n";
    }
}

// Should the session end before FinishErrorFile, this line remains and tells the caller that
// something went wrong. The cleared code keeps an earlier session's error out of this one.
void StatusOutput::PresetErrorFile() {
    Session().errorCode = 0;
    std::ofstream out(Existing(kErrorFile), std::ios::binary | std::ios::trunc);
    if (out) out << "4, Unknown Error\r\n";
}

// A code of 0 keeps the one recorded before and writes its line again; without an earlier one
// nothing is written.
void StatusOutput::RecordError(int32_t code) {
    EngineSession& s = Session();
    if (code != 0) s.errorCode = code;
    if (s.errorCode == 0) return;
    // Appending keeps every error in order: a timeout followed by a checksum error leaves the "5,"
    // line and then the "1," line, while errorCode holds only the last.
    std::ofstream out(Existing(kPendingFile), std::ios::binary | std::ios::app);
    if (out) out << ErrorLine(s.errorCode);
}

// Without a pending file the preset one is just removed, so a session with no recorded error
// leaves no error file. File system errors go into ec and are not reported.
void StatusOutput::FinishErrorFile() {
    std::error_code ec;
    fs::remove(Existing(kErrorFile), ec);
    const fs::path pending = Existing(kPendingFile);
    if (fs::exists(pending, ec)) fs::rename(pending, fs::path(".") / kErrorFile, ec);
}

bool StatusOutput::CreateDialog() {
    EngineSession& s = Session();
    if (!s.dialogSink || !s.dialogSink->command) return false;
    // Set before the command below, because DialogCommand sends nothing while the dialog counts as
    // closed.
    s.dialogOpen = true;
    DialogCommand(kEngineDialogDisableCancel);
    return true;
}

void StatusOutput::DialogCommand(int command) {
    EngineSession& s = Session();
    if (s.dialogOpen && s.dialogSink && s.dialogSink->command) {
        s.dialogSink->command(s.dialogSink->context, command, "", 0);
    }
}

void StatusOutput::DialogText(const std::string& text) {
    EngineSession& s = Session();
    if (s.dialogOpen && s.dialogSink && s.dialogSink->command) {
        s.dialogSink->command(s.dialogSink->context, kEngineDialogAppend, text.c_str(), 1);
    }
}

void StatusOutput::CloseDialog() {
    // The command has to go out while dialogOpen is still true. On a dialog already closed it does
    // nothing, so closing twice is harmless.
    DialogCommand(kEngineDialogClose);
    Session().dialogOpen = false;
}

// Answers window messages in the manner of a Windows dialog procedure: 1 for a message it handled,
// 0 for one it leaves to others.
int32_t StatusOutput::DialogProcedure(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    constexpr uint32_t kClose = 0x0010, kInitDialog = 0x0110, kCommand = 0x0111;
    if (message == kInitDialog) return 1;
    if (message == kClose) {
        CloseDialog();
        return 1;
    }
    if (message != kCommand) return 0;
    // The control's id sits in the low 16 bits; whatever the upper bits carry is ignored.
    switch (static_cast<int>(wParam & 0xFFFF)) {
        case kEngineDialogClose:
        case 2:
            // Gone either way: the session must not write to it any more.
            CloseDialog();
            return 1;
        case kEngineDialogAppend: {
            // For this command lParam is the address of the caller's text record. A null record or
            // text is passed over and still counts as handled.
            const auto* record = reinterpret_cast<const EngineDialogText*>(lParam);
            EngineSession& s = Session();
            if (record && record->text && s.dialogOpen && s.dialogSink && s.dialogSink->command)
                s.dialogSink->command(s.dialogSink->context, kEngineDialogAppend, record->text, record->update);
            return 1;
        }
        case kEngineDialogDisableCancel:
        case kEngineDialogEnableCancel:
        case kEngineDialogFinished:
            DialogCommand(static_cast<int>(wParam & 0xFFFF));
            return 1;
        default:
            return 0;
    }
}

}  // namespace wand
