#pragma once
// Reading punch text: a TCD line into a record, and keypad letters into digits.
#include <string>
#include <string_view>

#include "records/TcdRecord.h"

namespace qv {

class TcdRecordStatic {
  public:
    // One TCD line (no line end), bare, quoted or mixed: every double quote is
    // dropped and the first 14 comma-separated fields are read. Besides the date
    // rule of the record, date fields take yymmdd and time fields hhmm, both with
    // carry. Raises classlib::RuntimeError 9 for fewer than 14 fields, 6 for a
    // sequence, badge or department beyond 32 bits, 13 for a packed date or time
    // that is no number; the record's own department and amount errors pass on.
    static TcdRecord Parse(std::string_view line);
    // Telephone keypad letters to digits ("ABC" is "222"; Q, Z and "." are 1;
    // "-" and " " are 0); digits stay, every other character is dropped.
    static std::string ConvertLettersToNumbers(std::string_view text);
};

}  // namespace qv
