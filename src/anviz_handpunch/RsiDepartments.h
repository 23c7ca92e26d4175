#pragma once
// The departments of the HandPunch readers: "RsiDepartments.txt" in the
// working folder assigns a department code to each reader address
// ("12=3100 ; front door"), loaded once at start-up. Every HandPunch record
// gets its reader's department written into characters 17 to 20 as packed
// BCD before the transfer reads it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv {

class RsiDepartments {
  public:
    static RsiDepartments& Instance();

    // Empties the list and reads "RsiDepartments.txt" of the working folder;
    // a missing file leaves the list empty. The first line of a reader counts.
    void Load();
    // Reads the lines of `text` as the file's (tests, and Load).
    void LoadLines(const std::vector<std::string>& lines);

    // Clock id and department of a valid line ("12 = 3100"); none for a
    // line without exactly one "=", a side without digits or a department of
    // more than 8 digits (silently), or one with other characters between its
    // digits (an event-log row "RSI Departments").
    static std::optional<std::pair<std::string, std::string>> ParseLine(const std::string& line);
    // The part from the first to the last decimal digit ("" when none).
    static std::string TrimToDigits(const std::string& text);
    // 4 characters of packed BCD, most significant digit first: 3100 gives 00 00 31 00.
    static std::string DepartmentToBcd(int32_t department);

    // Writes the department of `clockId` (decimal text, as the list's key
    // stands) into characters 17 to 20 of the record; nothing when the
    // reader has no entry or the record is shorter than 17 characters.
    void SetRsiDepartment(std::string& record, const std::string& clockId) const;

    const std::map<std::string, std::string>& Entries() const { return entries_; }

  private:
    std::map<std::string, std::string> entries_;
};

}  // namespace qv
