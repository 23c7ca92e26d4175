#pragma once
// A punch file that the clock's database could not register (it was locked or
// missing) is named by a marker beside it, "<file>.PENDING": its upload type,
// the file as registered and, on a third line, the registration, a value made
// for this one registration. The row the marker becomes carries that value, so
// that a marker is applied once and a finished row of an older file of the same
// name (the names come back every year) never passes for this one. A marker of
// an older program has no third line.
#include <filesystem>
#include <optional>
#include <string>

namespace qv {

struct PunchFileMarker {
    static constexpr const char* kExtension = ".PENDING";

    std::string uploadType;
    std::string file;
    // Empty for a marker of an older program.
    std::string registration;

    static std::filesystem::path Of(const std::string& file);
    // A value no earlier registration of any file has had.
    static std::string NewRegistration();
    // Replaces the file's marker whole, on the disk before it returns. Raises
    // IOException naming the marker.
    static void Write(const std::string& file, const std::string& uploadType, const std::string& registration);
    // Raises when the marker cannot be read, naming it and the cause.
    static PunchFileMarker Read(const std::filesystem::path& marker);
    // The file's marker, if it has one; raises as Read.
    static std::optional<PunchFileMarker> Find(const std::string& file);
    // The database knows the file now (or never will): the marker goes. A
    // failure is logged.
    static void Drop(const std::string& file);
    // Removes what a kill left of markers being written ("<file>.PENDING.new",
    // never read: the marker is whole or absent) from the folder. Failures
    // are logged. Called where the markers are read, before any is written.
    static void DropCutShort(const std::filesystem::path& folder);
};

}  // namespace qv
