#pragma once
// A formatted ZON line (13 quoted TCD fields) stated as an INSERT into
// "Clock Data Table". The values never enter the SQL text: the statement has
// a `?` for each, and Parameters gives them in order.
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Variant.h"
#include "records/IFormatter.h"

namespace qv {

class TcdToSqlFormatter : public IFormatter {
  public:
    // The INSERT with the columns of the non-empty fields: Punch, [Card ID],
    // Department, the texts and punch type, the dates and times, and the
    // amount column of the punch type. Not 13 fields raises
    // classlib::RuntimeError 5 "Invalid number of fields found. Requires 13.".
    std::string format(std::string_view line) const override;
    // The values for the statement's `?`, in order: numbers, texts, dates to
    // the day and times to the minute. A number or date field that does not
    // read as one raises classlib::RuntimeError 13.
    std::vector<classlib::Variant> Parameters(std::string_view line) const;
    // Lines that Zon2xToTcdFormatter has formatted.
    bool Formattable(std::string_view line) const override;
    bool AlreadyFormatted(std::string_view) const override { return false; }

  private:
    struct Insert {
        std::string sql;
        std::vector<classlib::Variant> params;
    };
    static Insert Build(std::string_view line);
};

}  // namespace qv
