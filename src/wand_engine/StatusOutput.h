#pragma once
// What the engine tells its caller: readable messages to the generic sink
// (and the status dialog), trace codes by level to the specific sink,
// details and byte dumps to the debug sink, and the numbered errors of the
// session in "DOWNLOAD.ERR" (through "download.tmp") in the current folder.
#include <cstddef>
#include <cstdint>
#include <string>

namespace wand {

enum EngineErrorCode : int32_t {
    kErrChecksum = 1,
    kErrInconsistentData = 2,
    kErrTransmission = 3,
    kErrUnknown = 4,
    kErrTimeout = 5,
    kErrFileNotFound = 6,
    kErrUserAbort = 7,
    kErrInvalidOption = 8,
    kErrNotResponding = 9,
    kErrBaudRate = 10,
    kErrNoApplication = 11,
    kErrChannel = 12,
    kErrReset = 13,
};

class StatusOutput {
  public:
    // Longest formatted message; longer ones are cut.
    static constexpr size_t kMessageLimit = 1024;

    // printf-style formatting, bounded by kMessageLimit.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static void Generic(const std::string& text);
    // Sent when the session's trace level is at least `level`. The older
    // build has no trace codes: it sends nothing.
    static void Trace(int level, const std::string& code);
    // A status text of the older build to the specific window, always.
    static void Specific(const std::string& text);
    static void Debug(const std::string& text);
    // The four DTR toggle lines to the debug window, each ended by `end`.
    static void DtrSettings(int offTime, int onTime, int cycles, int method, const char* end);
    // The progress text "% <percent>" (level 0).
    static void Progress(unsigned percent);
    // At trace level 7 and above: the bytes in lines of 32 behind the prefix.
    static void Dump(const char* prefix, const uint8_t* bytes, size_t count);

    // Session code 0; "DOWNLOAD.ERR" holds the preset line.
    static void PresetErrorFile();
    // A non-zero code becomes the session code; the session code's line is
    // appended to "download.tmp".
    static void RecordError(int32_t code);
    // "download.tmp" replaces "DOWNLOAD.ERR"; without it there is none.
    static void FinishErrorFile();
    static std::string ErrorLine(int32_t code);

    // The status dialog through its sink; false when none is registered.
    static bool CreateDialog();
    static void DialogCommand(int command);
    // Appends to the open dialog only.
    static void DialogText(const std::string& text);
    static void CloseDialog();
    // The dialog procedure: WM_INITDIALOG, WM_CLOSE and the WM_COMMAND
    // commands of the dialog (1, 2, 8, 32, 64, 128), passed to the open
    // dialog. 1 when the message was handled.
    static int32_t DialogProcedure(uint32_t message, uintptr_t wParam, intptr_t lParam);
};

}  // namespace wand
