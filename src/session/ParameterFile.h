#pragma once
// The parameter file: the communication settings of the installation in one
// line of 14 comma-separated fields beside the program, named after its
// executable with ".dta". Read once at start-up into the Globals settings,
// written by the communication setup window.
#include <filesystem>
#include <string>

namespace qv {

class ParameterFile {
  public:
    // "<executable name>.dta" in the executable's folder; an existing file of
    // that name in another case is the same file.
    static std::filesystem::path DefaultPath();

    // Fills Globals' communication settings and returns the destination
    // company's name (empty when none). A complete file is taken as it is; a
    // missing file, or one that cannot be read whole (empty, cut short, a
    // field of the wrong kind), gives every setting its default, so the
    // program never runs on a mix. Never fails.
    static std::string Read(const std::filesystem::path& path);

    // After a Read of a file that was there but could not be read whole: a
    // text for the window and the event log that names the file and what was
    // wrong. Empty otherwise.
    static std::string Damage();
    // Where the next Write keeps a damaged file: "<name>.bak" beside it.
    static std::filesystem::path BackupPath(const std::filesystem::path& path);

    // Writes the settings and the name of Globals::CurrentCompany; a file
    // that the last Read found damaged is first kept as BackupPath. A file
    // that cannot be opened is reported in a message box and left as it was;
    // the result is then false.
    static bool Write(const std::filesystem::path& path);
};

}  // namespace qv
