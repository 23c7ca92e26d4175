/*
 * Reads the installed version and the program and data folders from the registry and writes the
 * data folder back. Load settles the version first, because that version names the key the folders
 * come from; Save builds its key from the same stored version, so it belongs after a Load. The
 * command line is one text for the whole process and serves as the working folder when the caller
 * of Load gives none.
 */
#include "core/InstallInformation.h"

#include <filesystem>

#include "platform/classlib/Exception.h"
#include "platform/registry/Registry.h"

namespace qv {

namespace {

std::string& CommandLineText() {
    static std::string text;
    return text;
}

// The key must be there: the installer writes both keys, and a registry
// without them means the product is not installed.
void RequireKey(const registry::Registry& reg, const std::string& key) {
    // The registry is a file here: say which one, so a person can find the missing section.
    if (!reg.KeyExists(key))
        throw classlib::RuntimeError(91, "Registry key not found: " + key + " (in " + reg.Path().string() + ")");
}

std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

}  // namespace

void InstallInformation::SetDataDirectory(std::string value) {
    dataDirectory_ = std::move(value);
    // This replaces a working folder that Load took from the command line. No separator is added
    // here, unlike in Load.
    workingDirectory_ = dataDirectory_;
}

std::string InstallInformation::InstallDataKey(const classlib::Version& version) {
    // For version 4.1.2 the key ends in "\4.1.2\Install Data".
    std::string key = kProductKey;
    key += "\\" + version.ToString() + "\\Install Data";
    return key;
}

void InstallInformation::Save() {
    registry::Registry reg;
    const std::string key = InstallDataKey(currentVersion_);
    RequireKey(reg, key);
    reg.SetString(key, "DataDir", dataDirectory_);
}

void InstallInformation::Load(const std::string& defaultDirectory,
                              const std::optional<std::string>& workingFolder) {
    registry::Registry reg;
    RequireKey(reg, kProductKey);
    currentVersion_ = classlib::Version::Parse(reg.GetString(kProductKey, "CurrentVersion", kDefaultVersion));

    const std::string key = InstallDataKey(currentVersion_);
    RequireKey(reg, key);
    programDirectory_ = WithSeparator(reg.GetString(key, "ProgramDir", defaultDirectory));
    RequireKey(reg, key);
    dataDirectory_ = WithSeparator(reg.GetString(key, "DataDir", defaultDirectory));

    workingDirectory_ = workingFolder ? *workingFolder : CommandLine();
    // An empty text counts as none, whether it was passed in or is a command line that was never
    // set.
    if (workingDirectory_.empty()) workingDirectory_ = dataDirectory_;
}

void InstallInformation::SetCommandLine(std::string text) {
    CommandLineText() = std::move(text);
}

const std::string& InstallInformation::CommandLine() {
    return CommandLineText();
}

std::string InstallInformation::ExecutableDirectory() {
    std::error_code ec;
    // On Linux this link leads to the running binary; if it cannot be read, the current folder
    // stands in.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path().string();
    return exe.parent_path().string();
}

}  // namespace qv
