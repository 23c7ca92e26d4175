// Formats outside bytes as a ZON 2.x punch line, then states the result as an
// INSERT. Bad input must end in one of the class library's errors, never in a
// crash; a formatted 13-field line must read as formatted and as a TCD line.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/classlib/Exception.h"
#include "records/TcdRecordStatic.h"
#include "records/TcdToSqlFormatter.h"
#include "records/Zon2xToTcdFormatter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const qv::Zon2xToTcdFormatter zon;
    const qv::TcdToSqlFormatter sql;
    zon.Formattable(text);
    zon.AlreadyFormatted(text);
    std::string formatted;
    try {
        formatted = zon.format(text);
    } catch (const classlib::Exception&) {
        return 0;
    }
    if (std::count(formatted.begin(), formatted.end(), ',') == 12) {
        if (!zon.AlreadyFormatted(formatted) || !sql.Formattable(formatted)) std::abort();
        try {
            qv::TcdRecordStatic::Parse("\"1\"," + formatted);
        } catch (const classlib::Exception&) {
        }
    }
    try {
        const std::string statement = sql.format(formatted);
        if (std::count(statement.begin(), statement.end(), '?') != static_cast<long>(sql.Parameters(formatted).size()))
            std::abort();
    } catch (const classlib::Exception&) {
    }
    return 0;
}
