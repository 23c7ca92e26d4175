#pragma once
// "DOWNLOAD.TXT" of the wand call, kept so that every punch a wand handed
// over ends once: in the punch file (and so in the database), or in
// "BADPUNCH.TXT", or still on the wand.
//
// - A fetch that did not clear its wand takes back what it added to the file.
// - The parse writes the punch file whole (a file written aside, then renamed
//   over it), then keeps the lines that do not read in "BADPUNCH.TXT" (in
//   one append: all or none), and only then retires the data file to
//   "DOWNLOAD.BAK". When BADPUNCH.TXT does not take them, the data file
//   keeps those lines alone for the next call. A marker, "DOWNLOAD.PRS",
//   names the punch file and its size before, and the length BADPUNCH.TXT
//   had, from just before the punch file is written until the data file is
//   settled; after a crash in between, the next call finds it and settles
//   the data file the same way, without parsing again the lines that the
//   punch file or BADPUNCH.TXT holds.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qv {

class WandDataFile {
  public:
    static constexpr const char* kDataFile = "DOWNLOAD.TXT";
    static constexpr const char* kBackupFile = "DOWNLOAD.BAK";
    static constexpr const char* kParseMarker = "DOWNLOAD.PRS";

    // Where the data file stands before a fetch.
    struct Mark {
        bool existed = false;
        uintmax_t size = 0;
    };
    static Mark MarkNow(const std::filesystem::path& folder);
    // The wand still holds what the fetch added: the file goes back to the mark.
    static void TakeBack(const std::filesystem::path& folder, const Mark& mark);

    // A parse that a crash cut short: once the punch file holds the data
    // file's good lines, the data file is retired when BADPUNCH.TXT holds
    // the others, else it keeps those alone; before, it stays whole to be
    // parsed. Then no marker.
    static void FinishInterruptedParse(const std::filesystem::path& folder);

    // Parses the data file into the open punch file (Globals::TcdFileName),
    // reports the lines it cannot read and keeps them in BADPUNCH.TXT, and
    // retires the data file. Raises an error naming the file when a step
    // fails, or when BADPUNCH.TXT did not take the lines that do not read;
    // what was done then stands as FinishInterruptedParse would leave it.
    static void Parse(const std::filesystem::path& folder, const std::filesystem::path& dataFile);

    // Tests: called at "marked", "written", "kept" and "retired"; what it throws
    // goes through as a crash there would stop the program.
    static inline std::function<void(const std::string& point)> FaultPoint;

    // Lines of the data file: a line ends at CR, CR LF or LF.
    static std::vector<std::string> Lines(const std::string& text);
};

}  // namespace qv
