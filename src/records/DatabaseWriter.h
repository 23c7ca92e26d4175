#pragma once
// Writes a single punch into a clock database in a transaction of its own,
// then stamps the date of the change into the clock database and the company
// database. Used by the real-time punch paths.
#include <chrono>
#include <memory>

#include "records/TcdRecord.h"

namespace dao {
class Database;
}

namespace qv {

class TcdDbWriter;

class DatabaseWriter {
  public:
    static constexpr int kRetries = 2;
    static constexpr std::chrono::milliseconds kRetryWait{1000};

    DatabaseWriter();
    // Stamps through a company database the caller keeps open (host mode),
    // not one opened and closed per punch.
    explicit DatabaseWriter(std::shared_ptr<dao::Database> companyDatabase);
    ~DatabaseWriter();
    // A copy stamps through the same company database and opens its own table writer.
    DatabaseWriter(const DatabaseWriter& other);
    DatabaseWriter& operator=(const DatabaseWriter& other);

    // True when the row was stored. A failing step is tried again after a
    // one-second wait that keeps the window alive, twice at most per call; a
    // stop (the close, SIGTERM, End) ends the wait and the tries. Then the
    // main window's error indicator is shown and, when the row is
    // not yet committed, it is rolled back, "Punch not appended" goes to the
    // event log and the result is false. A stamp that fails after the commit
    // is logged as "Clock table date not stamped" and the result stays true.
    // Never raises. The clock database stays open. One writer kept for a
    // session writes through one table writer for as long as the database
    // stays the same, not one opened per punch.
    bool WriteTcd(const TcdRecord& record, const std::shared_ptr<dao::Database>& database);

  private:
    std::shared_ptr<dao::Database> companyDatabase_;
    // The table writer of the last call's database; dropped after a failure.
    std::unique_ptr<TcdDbWriter> writer_;
    std::shared_ptr<dao::Database> writerDatabase_;
};

}  // namespace qv
