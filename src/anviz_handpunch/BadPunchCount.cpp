/*
 * Tells whether a line reached BADPUNCH.TXT by counting byte-equal lines before and after an
 * append. Now records the file's identity and the counts, Text and FromText carry them through a
 * note, and Since counts again in the same file. The caller compares the two: 3 before and 4 now
 * means the line was taken.
 */
#include "anviz_handpunch/BadPunchCount.h"

#include <sys/stat.h>

#include <cstdio>
#include <system_error>

#include "platform/classlib/Exception.h"
#include "records/TransferFiles.h"

namespace qv::BadPunchCount {

namespace fs = std::filesystem;

namespace {

// Sets a place apart from the offset an older program wrote in its stead.
constexpr char kPlace = '#';

// On failure the outputs are left as they were. A folder or device under the name fails just as a
// missing file does.
bool Identity(const fs::path& file, uint64_t& device, uint64_t& inode) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    device = status.st_dev;
    inode = status.st_ino;
    return true;
}

std::vector<int64_t> Count(const fs::path& file, const std::vector<std::string>& lines) {
    std::vector<int64_t> counts(lines.size(), 0);
    // Missing, or no plain file (the append then fails): it holds none.
    std::error_code ec;
    if (lines.empty() || !fs::is_regular_file(file, ec)) return counts;
    std::string text;
    try {
        text = Transfer::ReadAllText(file);
    } catch (const std::exception& error) {
        throw classlib::IOException("Could not read " + file.string() + ": " + error.what());
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line end still counts, so "a\r\nb" holds the lines "a" and "b".
        if (end == std::string::npos) end = text.size();
        size_t length = end - start;
        if (length > 0 && text[start + length - 1] == '\r') --length;
        const std::string_view line(text.data() + start, length);
        for (size_t i = 0; i < lines.size(); ++i)
            if (line == lines[i]) ++counts[i];
        // After a closing line feed this equals the text's size and the loop ends, so no empty
        // line is counted there.
        start = end + 1;
    }
    return counts;
}

}  // namespace

std::vector<Place> Now(const std::vector<std::string>& lines) {
    const fs::path file = Transfer::BadPunchPath();
    Place now;
    if (!Identity(file, now.device, now.inode)) now = {};
    std::vector<Place> places(lines.size(), now);
    const std::vector<int64_t> counts = Count(file, lines);
    // Equal lines all get the same count. The caller must add one for each earlier equal line of
    // its own append: two equal lines with 2 in the file get 2 and 2, and become 2 and 3.
    for (size_t i = 0; i < lines.size(); ++i) places[i].before = counts[i];
    return places;
}

int64_t Since(const Place& place, const std::string& line) {
    const fs::path file = Transfer::BadPunchPath();
    uint64_t device = 0, inode = 0;
    fs::path holder = file;
    // Inode 0 means there was no file to follow, so the search is skipped. Identity must run
    // before the comparisons, as it fills in what they read.
    if (place.inode != 0 && !(Identity(file, device, inode) && device == place.device && inode == place.inode)) {
        // Renamed in its folder: the name it has now. Gone or copied over: BADPUNCH.TXT tells what it can.
        std::error_code ec;
        // With the error code, a folder that cannot be opened gives an empty walk, and the count
        // falls back to BADPUNCH.TXT.
        for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
            if (Identity(entry.path(), device, inode) && device == place.device && inode == place.inode) {
                holder = entry.path();
                break;
            }
        }
    }
    return Count(holder, {line})[0];
}

std::string Text(const Place& place) {
    return kPlace + std::to_string(place.before) + "@" + std::to_string(place.device) + ":" +
           std::to_string(place.inode);
}

std::optional<Place> FromText(const std::string& text) {
    Place place;
    unsigned long long before = 0, device = 0, inode = 0;
    int used = 0;
    // The whole text must match: for "#2@5:77" the scan uses 6 characters, and with the mark that
    // makes 7, the text's size. A trailing character or a bare "120" gives none.
    if (text.empty() || text[0] != kPlace ||
        std::sscanf(text.c_str() + 1, "%llu@%llu:%llu%n", &before, &device, &inode, &used) != 3 ||
        static_cast<size_t>(used) + 1 != text.size())
        return std::nullopt;
    place.before = static_cast<int64_t>(before);
    place.device = device;
    place.inode = inode;
    return place;
}

}  // namespace qv::BadPunchCount
