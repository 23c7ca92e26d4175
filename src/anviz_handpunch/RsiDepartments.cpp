/*
 * Turns lines of text into a map from clock id to department and stamps the mapped department into
 * punch records. Load clears the map and hands the file's lines to LoadLines, which strips
 * comments and keeps what ParseLine accepts. SetRsiDepartment later looks the id up and packs the
 * digits through DepartmentToBcd. Both sides stay text in the map, so leading zeros make a
 * different key.
 */
#include "anviz_handpunch/RsiDepartments.h"

#include <algorithm>
#include <vector>

#include "core/Globals.h"
#include "core/SettingsFile.h"

namespace qv {

namespace {

constexpr const char* kDigits = "0123456789";

bool AllDigits(const std::string& text) {
    return text.find_first_not_of(kDigits) == std::string::npos;
}

}  // namespace

RsiDepartments& RsiDepartments::Instance() {
    static RsiDepartments departments;
    return departments;
}

void RsiDepartments::Load() {
    entries_.clear();
    LoadLines(SettingsFile::ReadLines(Globals::GetWorkingDirectory(), "RsiDepartments.txt"));
}

void RsiDepartments::LoadLines(const std::vector<std::string>& lines) {
    for (std::string line : lines) {
        // Without a ";" find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find(';'));
        if (line.empty()) continue;
        // emplace leaves an existing key alone, so a later duplicate is dropped.
        if (const auto entry = ParseLine(line)) entries_.emplace(entry->first, entry->second);
    }
}

std::optional<std::pair<std::string, std::string>> RsiDepartments::ParseLine(const std::string& line) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos || line.find('=', equals + 1) != std::string::npos) return std::nullopt;
    const std::string clockId = TrimToDigits(line.substr(0, equals));
    const std::string department = TrimToDigits(line.substr(equals + 1));
    // Tested before the digit checks, so "1a=123456789" is dropped without an event. The limit
    // also keeps std::stoi in SetRsiDepartment in range: 99999999 at most.
    if (clockId.empty() || department.empty() || department.size() > 8) return std::nullopt;
    if (!AllDigits(clockId)) {
        Globals::WriteEventLog("RSI Departments", "Invalid clock ID. Must be all digits");
        return std::nullopt;
    }
    if (!AllDigits(department)) {
        Globals::WriteEventLog("RSI Departments", "Invalid department code. Must be all digits.");
        return std::nullopt;
    }
    return std::make_pair(clockId, department);
}

std::string RsiDepartments::TrimToDigits(const std::string& text) {
    const size_t first = text.find_first_of(kDigits);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_of(kDigits) - first + 1);
}

std::string RsiDepartments::DepartmentToBcd(int32_t department) {
    std::string digits = std::to_string(department);
    if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
    std::string bcd;
    // Each pair of digits makes one byte: "31" gives 3 * 16 + 1 = 0x31. Beyond 8 digits only the
    // first four pairs are used.
    for (size_t i = 0; i + 1 < digits.size() && bcd.size() < 4; i += 2) {
        bcd += static_cast<char>((digits[i] - '0') * 16 + (digits[i + 1] - '0'));
    }
    return bcd;
}

void RsiDepartments::SetRsiDepartment(std::string& record, const std::string& clockId) const {
    const auto it = entries_.find(clockId);
    // Character 17 is index 16, so 17 characters are the least that leave a byte to overwrite. The
    // record keeps its length: with 18 characters only the two leading BCD bytes go in.
    if (it == entries_.end() || record.size() < 17) return;
    // A record of 17 to 19 characters gets as much as fits.
    record.replace(16, std::min<size_t>(4, record.size() - 16),
                   DepartmentToBcd(std::stoi(it->second)).substr(0, record.size() - 16));
}

}  // namespace qv
