#pragma once
// Values read from a clock database's "ParametersT", kept between calls for a
// while. They are kept per database file, so a session serving several
// companies never uses one company's settings for another.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/classlib/Variant.h"

namespace dao {
class Database;
class Recordset;
}  // namespace dao

namespace qv {

class ParametersCache {
  public:
    // Up to four lengths in minutes, and when they were last used.
    struct Entry {
        std::array<int32_t, 4> minutes{};
        classlib::OleDate lastCall{};
    };

    // The kept values of the database, zero at first use.
    Entry& For(const dao::Database& database) { return entries_[KeyOf(database)]; }

    // The key of a database: its file, made absolute and normal.
    static std::string KeyOf(const dao::Database& database);
    // "ParametersT" as a record set on its first row; null when it has no row.
    // A missing table fails.
    static std::unique_ptr<dao::Recordset> OpenParameters(dao::Database& database);
    // A length in hours as whole minutes, truncated toward zero; a value that
    // is no number (Null included) fails.
    static int32_t Minutes(const classlib::Variant& hours);
    // True when `last` lies more than `seconds` before now (always for the
    // zero date).
    static bool IsStale(classlib::OleDate last, double seconds);

  private:
    std::map<std::string, Entry> entries_;
};

}  // namespace qv
