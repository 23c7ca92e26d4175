#pragma once
// "DOWNLOAD.TXT" of the wand call, kept so that every punch a wand handed
// over ends once: in the punch file (and so in the database), or in
// "BADPUNCH.TXT", or still on the wand.
//
// - A fetch that did not clear its wand takes back what it added to the file.
//   Its mark, "DOWNLOAD.MRK", is also on the disk while the engine fetches:
//   after a kill in the middle, the next call sets aside what the fetch
//   added, for its station ("DOWNLOAD-<m>.<n>.HLD"), and cuts the data file
//   back. That station's wand decides: when it still holds that data (its
//   next fetch begins with it) the data set aside goes; when it has none, or
//   other data, it let go of it (the kill came after its clear) and the data
//   joins the data file.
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
    static constexpr const char* kFetchMarker = "DOWNLOAD.MRK";

    // Where the data file stands before a fetch.
    struct Mark {
        bool existed = false;
        uintmax_t size = 0;
    };
    static Mark MarkNow(const std::filesystem::path& folder);
    // The wand still holds what the fetch added: the file goes back to the mark.
    static void TakeBack(const std::filesystem::path& folder, const Mark& mark);

    // Before the engine's fetch from a station ("<m>.<n>"): the mark, put on
    // the disk too. FetchSettled once what the fetch added was taken back or kept.
    static Mark MarkFetch(const std::filesystem::path& folder, const std::string& station);
    static void FetchSettled(const std::filesystem::path& folder);
    // Where the data of a station's fetch cut short waits for its wand to decide.
    static std::filesystem::path HeldFile(const std::filesystem::path& folder, const std::string& station);
    // At the start of a call: finishes a join a crash cut short, then sets
    // aside what a fetch cut short added and cuts the data file back to its
    // mark. Returns that fetch's station, empty when there was none.
    static std::string SetAsideCutShortFetch(const std::filesystem::path& folder);
    // The station's wand was woken: `fetched` is what it handed over now
    // (empty when it had no data). Data held for it goes when `fetched`
    // begins with it, else joins the data file.
    enum class Held { None, StillOnWand, Joined };
    static Held SettleHeld(const std::filesystem::path& folder, const std::string& station, const std::string& fetched);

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

    // Tests: called at "marked", "written", "kept" and "retired", and at
    // "fetched" when the engine's fetch returned; what it throws
    // goes through as a crash there would stop the program.
    static inline std::function<void(const std::string& point)> FaultPoint;

    // Lines of the data file: a line ends at CR, CR LF or LF.
    static std::vector<std::string> Lines(const std::string& text);
};

}  // namespace qv
