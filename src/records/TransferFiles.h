#pragma once
// File and error helpers that the Transfer module's imports share.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qv::Transfer {

// Appends the bytes to the file (created when missing; an existing file of
// the same name in another case is the one used), through the program's
// table of numbered files; the file is closed again, also on failure.
void AppendText(const std::filesystem::path& path, std::string_view text);

// A file held open for appending between the punches of a session: a line
// costs a write, not an open and a close. One look at the name before each
// line tells whether it still leads to the open file; one removed or renamed
// meanwhile (a clerk's copy) is not written to unseen.
class HeldAppend {
  public:
    HeldAppend() = default;
    ~HeldAppend() { Close(); }
    HeldAppend(const HeldAppend&) = delete;
    HeldAppend& operator=(const HeldAppend&) = delete;

    // Whether `path` is held open and its name still leads there; one that
    // does not is closed.
    bool Holds(const std::filesystem::path& path);
    // Appends through the file held for `path`; false, nothing written, when
    // it is not held (the caller appends as before, which reports the
    // cause). IOException naming the file when only part was written.
    bool Append(const std::filesystem::path& path, std::string_view text);
    // Holds `path` (appended to just now) open for the next line; a file
    // that cannot be opened is simply not held.
    void Hold(const std::filesystem::path& path);
    void Close();

  private:
    std::filesystem::path path_;
    int descriptor_ = -1;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
};

// Opens "BADPUNCH.TXT" of the program folder (the working folder when no
// program folder is set) for appending, as the numbered file the main window
// keeps for the run (Globals::BadPunchFileNumber), and returns its number.
// A clerk may remove or rename it while the program runs: the next line
// opens it again under its name (a debug log line and an event row say so).
int32_t OpenBadPunchFile();

// Appends one line (the text and CR LF) to "BADPUNCH.TXT": the file the main
// window keeps open, else the one in the program folder, so a punch that was
// not stored is kept; on the disk before it returns. When it raises the line
// is not in the file: what was written before a failed write or sync is cut
// back (should that fail too, the error says the line may remain).
void AppendBadPunchLine(const std::string& line);

// Tests: called once a line is written to "BADPUNCH.TXT", before it is put on
// the disk; what it throws is taken for a failed sync.
inline std::function<void()> BadPunchSyncFault;

// Where the file ends now (0 when it is missing): what is appended after it
// can be taken back with CutBack, when what it was appended for fails.
int64_t FileLength(const std::filesystem::path& path);
// Cuts the file back to a length FileLength gave, on the disk before it
// returns; a file no longer than that is left alone. IOException naming the
// file and the cause when it cannot be cut.
void CutBack(const std::filesystem::path& path, int64_t length);
// The same for "BADPUNCH.TXT", wherever AppendBadPunchLine writes it.
int64_t BadPunchLength();
void CutBadPunchBack(int64_t length);
// Where AppendBadPunchLine writes "BADPUNCH.TXT".
std::filesystem::path BadPunchPath();
// What "BADPUNCH.TXT" holds, wherever AppendBadPunchLine writes it; empty
// when it is missing (RuntimeError 53 when it cannot be read).
std::string ReadBadPunchText();
// Whether "BADPUNCH.TXT" holds the text at the offset (a BadPunchLength
// taken before it was appended); reads only that much. False when it is
// missing or no plain file; IOException naming it when it cannot be read.
bool BadPunchHolds(int64_t offset, const std::string& text);

// Whether the file holds the text at the offset (a FileLength taken before
// it was appended); reads only that much. False when it is missing or no
// plain file; IOException naming it when it cannot be read.
bool FileHolds(const std::filesystem::path& path, int64_t offset, const std::string& text);

// The whole file as it stands (RuntimeError 53 when it cannot be read).
std::string ReadAllText(const std::filesystem::path& path);

// The failure's number as the runtime reports it: the runtime error's number,
// else the exception's result code, else 0.
int32_t ErrorNumber(const std::exception& error);

}  // namespace qv::Transfer
