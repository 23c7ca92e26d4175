#include "core/SettingsFile.h"

#include <filesystem>

#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/TextFile.h"

namespace qv {

using classlib::TextFile;

std::vector<std::string> SettingsFile::ReadLines(const std::string& folder, const std::string& name) {
    std::vector<std::string> lines;
    const auto path = classlib::Paths::ResolveExisting(classlib::Paths::FromStored(folder), name);
    // Only a missing or empty file means "no settings"; anything else in its place (a folder,
    // a file without read permission) fails at the opening below.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return lines;
    if (classlib::Paths::FileExists(path) && std::filesystem::file_size(path, ec) == 0 && !ec) return lines;

    const int number = TextFile::FreeFile();
    TextFile::Open(path, classlib::OpenMode::Input, number);
    try {
        while (!TextFile::Eof(number)) lines.push_back(TextFile::LineInput(number));
    } catch (const classlib::Exception&) {
        // Once the file is open, what can be read is used.
    }
    TextFile::Close(number);
    return lines;
}

}  // namespace qv
