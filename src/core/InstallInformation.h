#pragma once
// Where the program is installed and where its data lies: the registry
// values the installer writes, the program's own folder and its command line.
#include <optional>
#include <string>

#include "platform/classlib/Version.h"

namespace qv {

class InstallInformation {
  public:
    static constexpr const char* kProductKey = "SOFTWARE\\Tarnwik Time Systems\\Quorivel";
    static constexpr const char* kDefaultVersion = "3.0";

    // Ends with a separator after Load unless empty.
    const std::string& ProgramDirectory() const { return programDirectory_; }
    void SetProgramDirectory(std::string value) { programDirectory_ = std::move(value); }
    // Ends with a separator after Load unless empty. Setting it also makes it
    // the working folder.
    const std::string& DataDirectory() const { return dataDirectory_; }
    void SetDataDirectory(std::string value);
    const classlib::Version& CurrentVersion() const { return currentVersion_; }
    // The folder of company3.mdb and the settings files: exactly the text
    // given (no separator added), else DataDirectory.
    const std::string& WorkingDirectory() const { return workingDirectory_; }

    // Writes DataDirectory to "DataDir" of the current version's
    // "Install Data" key, which must exist.
    void Save();
    // Reads the registry afresh. Without workingFolder the working folder is
    // the program's command line. A missing key or a version text that is no
    // version fails; a missing value takes its default.
    void Load(const std::string& defaultDirectory,
              const std::optional<std::string>& workingFolder = std::nullopt);

    // The "Install Data" key of a version.
    static std::string InstallDataKey(const classlib::Version& version);

    // The whole command-line argument text, as the program's entry received it
    // (empty until it is set).
    static void SetCommandLine(std::string text);
    static const std::string& CommandLine();
    // The folder that holds the running executable, without a trailing separator.
    static std::string ExecutableDirectory();

  private:
    std::string programDirectory_;
    std::string dataDirectory_;
    classlib::Version currentVersion_;
    std::string workingDirectory_;
};

}  // namespace qv
