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
    // company's name (empty when none). A complete file is taken as it is;
    // when reading fails anywhere, the fields read so far are kept and every
    // setting that is then 0 or empty takes its default. Never fails.
    static std::string Read(const std::filesystem::path& path);

    // Writes the settings and the name of Globals::CurrentCompany. A file
    // that cannot be opened is reported in a message box and left as it was;
    // the result is then false.
    static bool Write(const std::filesystem::path& path);
};

}  // namespace qv
