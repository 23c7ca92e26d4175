/*
 * Turns one 13-field line into an INSERT with bound values. Build does all the work: it adds a
 * column name and its value together for each field it keeps, then writes the question marks from
 * the number of values. format and Parameters each run Build and return one half of its result, so
 * the two match only for the same line.
 */
#include "records/TcdToSqlFormatter.h"

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "records/TcdDbWriter.h"
#include "records/Zon2xToTcdFormatter.h"

namespace qv {

using classlib::Variant;

TcdToSqlFormatter::Insert TcdToSqlFormatter::Build(std::string_view line) {
    const std::vector<std::string> f = Zon2xToTcdFormatter::Fields(line);
    if (f.size() != Zon2xToTcdFormatter::kFieldCount) {
        throw classlib::RuntimeError(5, "Invalid number of fields found. Requires 13.");
    }
    Insert insert;
    std::string columns = "INSERT INTO [Clock Data Table] (Punch, [Card ID]";
    auto add = [&](const std::string& column, Variant value) {
        columns += ", " + column;
        insert.params.push_back(std::move(value));
    };
    // These two values go in first because Punch and [Card ID] already stand in the column text.
    insert.params = {Variant(classlib::CDbl(Variant(f[0]))), Variant(classlib::CDbl(Variant(f[1])))};
    if (!f[2].empty()) add("Department", Variant(classlib::CDbl(Variant(f[2]))));
    // The four texts are bound even when empty, so their columns appear in every statement.
    add("JobNumber", Variant(f[3]));
    add("Level4", Variant(f[4]));
    add("Level5", Variant(f[5]));
    add("[Punch Type]", Variant(f[6]));
    const char* sides[] = {"[Date In]", "[Time In]", "[Date Out]", "[Time Out]"};
    for (size_t i = 0; i < 4; ++i) {
        const std::string& field = f[7 + i];
        if (field.empty()) continue;
        const classlib::OleDate value = classlib::CDate(Variant(field));
        // Even positions are dates and odd ones times, so 08:05:30 is bound as 08:05:00.
        add(sides[i], i % 2 == 0
                          ? Variant(classlib::DateValue(value))
                          : Variant(classlib::TimeSerial(classlib::Hour(value), classlib::Minute(value), 0)));
    }
    if (!f[11].empty()) {
        add(std::string("[") + TcdDbWriter::AmountColumn(f[6]) + "]",
            Variant(classlib::CDbl(Variant(f[11]))));
    }
    std::string marks;
    for (size_t i = 0; i < insert.params.size(); ++i) marks += i == 0 ? "?" : ", ?";
    insert.sql = columns + ") VALUES (" + marks + ")";
    return insert;
}

std::string TcdToSqlFormatter::format(std::string_view line) const {
    return Build(line).sql;
}

std::vector<Variant> TcdToSqlFormatter::Parameters(std::string_view line) const {
    return Build(line).params;
}

bool TcdToSqlFormatter::Formattable(std::string_view line) const {
    return Zon2xToTcdFormatter().AlreadyFormatted(line);
}

}  // namespace qv
