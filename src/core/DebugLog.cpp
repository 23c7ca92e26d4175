/*
 * Appends time-stamped text to one log file per family and day, and clears out a family's old
 * files. Everything goes through Write, which stops at once while logging is off, fills in the
 * values, makes the folder, purges if the day's file does not exist yet, masks the secrets and
 * appends. The base folder and the secrets are kept for the whole process.
 */
#include "core/DebugLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "core/ClockAssignments.h"
#include "core/InstallInformation.h"
#include "platform/classlib/DateParser.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"

namespace qv {

namespace fs = std::filesystem;
using classlib::Strings;

namespace {

// In lower case because it is searched for in a lower-cased file name.
const std::string kLogMarker = "log - ";

// A static inside a function is built on first use, so start-up code in other files can call this
// at any time.
fs::path& BaseFolder() {
    static fs::path folder;
    return folder;
}

// PurgeOldLogFiles relies on this shape: "Log - ", then a date of ten characters, then ".log". A
// change here must be made there too.
std::string FileNameOf(DebugLog::Family family, const std::string& clockName) {
    const std::string date = classlib::Format(classlib::Date(), "yyyy-mm-dd");
    switch (family) {
        case DebugLog::Family::Clock:
            return DebugLog::MakeSafeFileName(clockName) + " Debug Log - " + date + ".log";
        case DebugLog::Family::Screen:
            return "Screen Log - " + date + ".log";
        default:
            return "Debug Log - " + date + ".log";
    }
}

// Folder, open, write and delete failures all end as error 75 with the path added.
[[noreturn]] void FileError(const fs::path& path) {
    throw classlib::RuntimeError(75, classlib::RuntimeError::StandardDescription(75) + ": " + path.string());
}

// The logs hold what clocks and employees sent: not for every user of the machine.
constexpr mode_t kLogFileMode = 0640;

// Opens and closes the file for each entry. O_APPEND puts every write at the current end, even if
// another process has written meanwhile, and the mode counts only when the file is created.
void Append(const fs::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogFileMode);
    if (fd < 0) FileError(path);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, or the loop could spin without progress. The descriptor is
        // closed before the throw because nothing else owns it.
        if (n <= 0) {
            ::close(fd);
            FileError(path);
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

std::set<std::string>& Secrets() {
    static std::set<std::string> secrets;
    return secrets;
}

std::string WithoutSecrets(std::string text) {
    for (const std::string& secret : Secrets()) {
        // The search resumes behind the four asterisks just written, so "47114711" becomes
        // "********". An empty secret would match everywhere without end, which is why AddSecret
        // drops it.
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 4))
            text.replace(at, secret.size(), "****");
    }
    return text;
}

}  // namespace

void DebugLog::Write(Family family, const std::string& clockName, const std::string& message,
                     const std::vector<classlib::Variant>& values) {
    if (!ClockAssignments::Instance().DebugLogging()) return;

    std::string text = values.empty() ? message : classlib::CompositeFormatList(message, values);
    if (family != Family::Screen) text += "\r\n";

    const fs::path folder = Folder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec) && !fs::create_directories(folder, ec)) FileError(folder);
    const std::string fileName = FileNameOf(family, clockName);
    const fs::path path = folder / fileName;
    // Has to come before Append, which creates the file and so ends the purging for that day.
    if (!fs::exists(path, ec)) PurgeOldLogFiles(folder.string(), fileName);
    // Masking follows the filling in, so a secret passed as a value is caught too. The text goes
    // in as a value itself, so its braces are not read again.
    Append(path, classlib::CompositeFormat("{0:HH:mm:ss} - {1}", classlib::Now(), WithoutSecrets(text)));
}

void DebugLog::AddSecret(const std::string& value) {
    if (!value.empty()) Secrets().insert(value);
}

std::string DebugLog::MakeSafeFileName(const std::string& name) {
    std::string safe = name;
    for (char& c : safe) {
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    }
    return safe;
}

void DebugLog::PurgeOldLogFiles(const std::string& folder, const std::string& fileName) {
    // The last "Log - " ends the family's prefix, so a clock name that holds
    // one still names its own family.
    const size_t marker = Strings::LCase(fileName).rfind(kLogMarker);
    if (marker == std::string::npos) return;
    const std::string prefix = fileName.substr(0, marker + kLogMarker.size());
    const classlib::OleDate cutoff = classlib::DateAdd("d", -kKeepDays, classlib::Date());

    const fs::path dir = classlib::Paths::FromStored(folder);
    // Files are collected first and removed after the walk, since deleting during it leaves open
    // what the iterator still sees.
    std::vector<fs::path> old;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        // Kept apart from ec, so one unreadable entry is skipped and not taken for a failure of
        // the walk.
        std::error_code statusError;
        if (!entry.is_regular_file(statusError)) continue;
        const std::string name = entry.path().filename().string();
        // The length test comes first because the subtraction of 4 would wrap around for a shorter
        // name.
        if (name.size() < prefix.size() + 4 ||
            !Strings::EqualsIgnoreCase(std::string_view(name).substr(0, prefix.size()), prefix) ||
            !Strings::EqualsIgnoreCase(std::string_view(name).substr(name.size() - 4), ".log")) {
            continue;
        }
        // A name whose date part is no date is not one of the family's files.
        const auto date = classlib::TryParseDate(name.substr(prefix.size(), 10));
        if (date && *date < cutoff) old.push_back(entry.path());
    }
    if (ec) FileError(dir);
    for (const auto& path : old) {
        fs::remove(path, ec);
        if (ec) FileError(path);
    }
}

void DebugLog::SetBaseFolder(fs::path folder) {
    BaseFolder() = std::move(folder);
}

fs::path DebugLog::Folder() {
    const fs::path base =
        BaseFolder().empty() ? fs::path(InstallInformation::ExecutableDirectory()) : BaseFolder();
    return base / kFolderName;
}

}  // namespace qv
