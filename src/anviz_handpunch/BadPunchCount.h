#pragma once
// Whether BADPUNCH.TXT took a line, where a stop came between the line's
// append (on the disk) and the note that says it is kept. The note made before
// the append holds the file's identity (device and inode) and how many lines
// of the same bytes it had then (and, for each earlier line of the same bytes
// in the same append, one more). A clerk's edit of other lines does not change
// the count, nor does a rename within its folder change the file's identity;
// only a line of these bytes added or removed does.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::BadPunchCount {

struct Place {
    // 0 and 0 when BADPUNCH.TXT was missing.
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t before = 0;
};

// BADPUNCH.TXT's identity now, and how many of its lines are each of `lines`,
// byte for byte (the line end is not compared); none when it is missing or
// no plain file. IOException naming the file when it cannot be read.
std::vector<Place> Now(const std::vector<std::string>& lines);
// How many lines of the file that was BADPUNCH.TXT at `place` are `line`:
// BADPUNCH.TXT itself, unless a clerk renamed that file within its folder.
int64_t Since(const Place& place, const std::string& line);

// The text a note keeps of a place, and the place back; none for a text that
// is no place (an older note's offset).
std::string Text(const Place& place);
std::optional<Place> FromText(const std::string& text);

}  // namespace qv::BadPunchCount
