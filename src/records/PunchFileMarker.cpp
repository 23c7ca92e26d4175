/*
 * Keeps a punch file's pending registration as a small text file beside it, with no state in
 * memory between calls. Write, Find and Drop all get the path from Of, so they agree on the place,
 * while Read takes the marker's own path. Write joins the fields with newlines in the order in
 * which Read splits them. Errors in writing or reading go to the caller; a failed removal is only
 * logged.
 */
#include "records/PunchFileMarker.h"

#include <cstdio>
#include <random>
#include <system_error>

#include "core/Globals.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "records/TransferFiles.h"

namespace qv {

namespace fs = std::filesystem;

fs::path PunchFileMarker::Of(const std::string& file) {
    return fs::path(classlib::Paths::FromStored(file).string() + kExtension);
}

std::string PunchFileMarker::NewRegistration() {
    std::random_device random;
    // Four values of eight hex digits each, plus the terminating null: 4 * 8 + 1 = 33.
    char text[33];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x", random(), random(), random(), random());
    return text;
}

void PunchFileMarker::Write(const std::string& file, const std::string& uploadType, const std::string& registration) {
    // Whole or not at all: a kill while writing must not leave a registration cut short.
    classlib::ReplaceWhole(Of(file), uploadType + "\n" + file + "\n" + registration);
}

PunchFileMarker PunchFileMarker::Read(const fs::path& marker) {
    const std::string text = Transfer::ReadAllText(marker);
    PunchFileMarker read;
    const size_t typeEnd = text.find('\n');
    read.uploadType = text.substr(0, typeEnd);
    // Without a newline the whole text is the upload type, and the file is found from the marker's
    // own path: stem() drops only the last extension, so 10200001.TCD.PENDING gives 10200001.TCD.
    if (typeEnd == std::string::npos) {
        read.file = (marker.parent_path() / marker.stem()).string();
        return read;
    }
    const size_t fileEnd = text.find('\n', typeEnd + 1);
    // For "F\n/d/1.TCD\nab" the newlines are at 1 and 10, so the name is the 10 - 1 - 1 = 8
    // characters from 2.
    read.file = text.substr(typeEnd + 1, fileEnd == std::string::npos ? std::string::npos : fileEnd - typeEnd - 1);
    if (fileEnd != std::string::npos) read.registration = text.substr(fileEnd + 1);
    return read;
}

std::optional<PunchFileMarker> PunchFileMarker::Find(const std::string& file) {
    const fs::path marker = Of(file);
    std::error_code ec;
    // A link to nothing is a marker that cannot be read, not none.
    if (!fs::exists(fs::symlink_status(marker, ec))) return std::nullopt;
    return Read(marker);
}

void PunchFileMarker::Drop(const std::string& file) {
    std::error_code ec;
    const fs::path marker = Of(file);
    // remove returns false without an error when there was no marker, so that case is not logged.
    if (fs::remove(marker, ec) || !ec) return;
    Globals::WriteDebugLog("Punch file marker not removed: {0}: {1}", marker.string(), ec.message());
    Globals::WriteEventLog("Punch file marker not removed", marker.string() + ": " + ec.message());
}

void PunchFileMarker::DropCutShort(const fs::path& folder) {
    const std::string cutShort = std::string(kExtension) + ".NEW";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        // Upper case on both sides, so that the ending matches however it is spelled on disk.
        const std::string name = classlib::Strings::UCase(entry.path().filename().string());
        if (name.size() <= cutShort.size() || !name.ends_with(cutShort)) continue;
        std::error_code removed;
        if (fs::remove(entry.path(), removed) || !removed) continue;
        Globals::WriteDebugLog("Punch file marker not removed: {0}: {1}", entry.path().string(), removed.message());
        Globals::WriteEventLog("Punch file marker not removed", entry.path().string() + ": " + removed.message());
    }
}

}  // namespace qv
