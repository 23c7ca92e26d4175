#pragma once
// The VB runtime's numbered files: one process-wide table of open files known
// by small positive numbers. Bytes are written as given (8-bit text), lines
// end with CR LF; readers accept CR LF, LF and CR. Errors are the runtime's:
// 52 bad file number, 53 file not found, 54 bad file mode, 55 file already
// open, 62 input past end of file, 67 too many files, 75/76 path errors.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Variant.h"

namespace classlib {

enum class OpenMode { Input, Output, Append, Binary };

class TextFile {
  public:
    // The lowest file number not in use.
    static int FreeFile();
    // Input reads from the start (the file must exist); Output creates or
    // empties; Append creates or writes at the end; Binary reads and writes
    // bytes from the start, creating the file when missing.
    static void Open(const std::filesystem::path& path, OpenMode mode, int number);
    static void Close(int number);
    static void CloseAll();
    static bool IsOpen(int number);
    // Puts what was written to an output, append or binary file on the disk,
    // with its folder (SyncToDisk); 52 for a file number not open.
    static void SyncToDisk(int number);
    // Cuts an output or append file back to `length` bytes, with what a failed
    // write left unwritten; it stays open, writing at its end. 52 for a file
    // number not open, IOException naming the file when it cannot be cut.
    static void Truncate(int number, int64_t length);

    // Print #n, text;  (no line end)
    static void Print(int number, std::string_view text);
    // Print #n, text
    static void PrintLine(int number, std::string_view text = "");
    // Write #n, a, b, ...: texts in double quotes, numbers bare with ".",
    // #TRUE#/#FALSE#, #NULL#, dates #yyyy-mm-dd hh:mm:ss#, then CR LF.
    static void Write(int number, const std::vector<Variant>& fields);
    // The line Write # makes, without the line end.
    static std::string WriteLine(const std::vector<Variant>& fields);
    // Input #n, v: the next field as Write # wrote it (quoted text, bare
    // number, #TRUE#, #NULL#, #date#; an empty field is Empty; other bare
    // text is text without its trailing blanks).
    static Variant Input(int number);
    // Line Input #n: the next line without its end.
    static std::string LineInput(int number);
    // True when nothing is left to read (always true for output files).
    static bool Eof(int number);
    // Length of the file in bytes.
    static int64_t Lof(int number);

    // Binary files: write bytes at the position, read up to count bytes.
    static void Put(int number, std::string_view bytes);
    static std::string Get(int number, size_t count);
};

}  // namespace classlib
