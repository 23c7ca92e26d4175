#pragma once
// The punch line of a ZON clock running the 2.x terminal application: 13
// comma-separated fields in the order of the TCD line without the clock
// number, dates yymmdd, times hhmm, punch types "PC" "PI" "PE" "PO". Formatted,
// it is the quoted TCD fields that the TCD line parser reads.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/IFormatter.h"

namespace qv {

class Zon2xToTcdFormatter : public IFormatter {
  public:
    // The program's own error number for a bad date or time (0x80040001).
    static constexpr int32_t kInvalidValueError = static_cast<int32_t>(0x80040001);
    static constexpr int kFieldCount = 13;

    // Drops every double quote and blank, makes "PC" "PI" "PE" "PO" their last
    // letter, yymmdd dates mm/dd/yy and hhmm times hh:mm (other lengths stay),
    // and puts every field in double quotes. A bad date raises
    // classlib::RuntimeError kInvalidValueError "Invalid date value(s).", a bad
    // time "Invalid time value(s)."; fewer than 11 fields raise error 9.
    std::string format(std::string_view line) const override;
    // Exactly 26 double quotes and 13 comma-separated parts, each in quotes.
    bool AlreadyFormatted(std::string_view line) const override;
    // Exactly 12 commas.
    bool Formattable(std::string_view line) const override;

    // The line without double quotes and blanks, split at every comma.
    static std::vector<std::string> Fields(std::string_view line);
};

}  // namespace qv
