#pragma once
// One line of "DOWNLOAD.TXT", one punch as a wand stores it: quoted fields
// separated by single commas (level count, date, time, a field passed over,
// serial number, punch key, then count - 1 level fields). ParseOstrel turns
// it into the punch file's TCD lines: an out half, an in half or both, as
// the key says; a line it cannot read goes to "BADPUNCH.TXT".
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv {

class WandRecord {
  public:
    // Job numbers that stop one half of a key-3 punch.
    static constexpr const char* kNoOutJob = "9993LH58";
    static constexpr const char* kNoInJob = "9993LI17";

    // Reads one line and writes its halves into the open punch file
    // (Globals::TcdFileNumber), raising Globals::RecordsInBatch before each
    // and setting Globals::ClockNumber. A failure ends the line at its stage:
    // a log line, an "EP=<stage>" event, the line quoted in "BADPUNCH.TXT"
    // and the error indicator.
    static void ParseOstrel(const std::string& line);

    // The same with the lines handed to `write` (each without its line end).
    static void ParseOstrel(const std::string& line, const std::function<void(const std::string&)>& write);

    // Where and why a line could not be read.
    struct Failure {
        const char* stage = "";
        int32_t number = 0;
        std::string description;
    };
    // ParseOstrel without its reports: false, with the failure, for a line
    // it could not read (halves written before the failure stay written).
    static bool Read(const std::string& line, const std::function<void(const std::string&)>& write, Failure& failure);
    // ParseOstrel's report of a line it could not read, `punch` being the
    // record count the line had reached: the log line, the event and the
    // error indicator. Keeping the line in "BADPUNCH.TXT" is the caller's.
    static void Report(const std::string& line, const Failure& failure, int32_t punch);
    // The line as "BADPUNCH.TXT" keeps it: in double quotes.
    static std::string Kept(const std::string& line) { return "\"" + line + "\""; }

    // The halves' fields for a key as the line gives it after conversion:
    // PunchType and PunchClass of the out and the in half, and whether each
    // is written.
    struct Halves {
        bool out = false;
        bool in = false;
        std::string outType, outClass, inType, inClass;
    };
    static Halves HalvesOf(const std::string& key);
};

}  // namespace qv
