/*
 * Turns the text of the filter file into key and value pairs and hands them to the caller's
 * handler in file order. Read loads the whole text first, then cuts, trims and splits it line by
 * line; what a key means is left to the handler, which uses Required where a value must be there.
 * An exception from the handler ends the reading.
 */
#include "ats/ATSFilterFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "core/Globals.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "records/TransferFiles.h"

namespace qv {

namespace {

std::string Trim(const std::string& text, const char* characters) {
    const size_t first = text.find_first_not_of(characters);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

}  // namespace

std::string ATSFilterFile::Lower(std::string text) {
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ATSFilterFile::IsAll(const std::string& text) { return Lower(text) == "all"; }

const std::string& ATSFilterFile::Required(const std::optional<std::string>& value) {
    if (!value) throw classlib::RuntimeError(9, "A line of ATSFilter.txt has no \"=\".");
    return *value;
}

void ATSFilterFile::Read(const LineHandler& handler) {
    const std::filesystem::path path =
        classlib::Paths::ResolveExisting(std::filesystem::path(Globals::ProgramDirectory) / kFileName);
    if (!classlib::Paths::FileExists(path)) return;
    std::istringstream lines(Transfer::ReadAllText(path));
    std::string line;
    static const char kKeyBlanks[] = " \b\r\f\n\t\v";
    while (std::getline(lines, line)) {
        // getline stops at "\n", so the "\r" of a "\r\n" line end is trimmed here.
        line = Trim(line.substr(0, line.find(';')), " \r");
        if (line.empty()) continue;
        const size_t equals = line.find('=');
        std::string key = Lower(Trim(line.substr(0, equals), kKeyBlanks));
        key.erase(std::remove(key.begin(), key.end(), '\0'), key.end());
        std::optional<std::string> value;
        if (equals != std::string::npos) {
            // "Badge = 12 = x" has its signs at 6 and 11, so the four characters from 7 are taken
            // and trimmed to "12".
            const size_t second = line.find('=', equals + 1);
            value = Trim(line.substr(equals + 1, second == std::string::npos ? std::string::npos : second - equals - 1),
                         " ");
        }
        handler(key, value);
    }
}

}  // namespace qv
