#pragma once
// What a clock last had committed: per clock number, the punch line whose
// rows went into the clock database, written in the same transaction as
// those rows. A clock lets go of a punch only at its ACK; when the program
// dies, or the line drops, between the commit and the ACK, the clock sends
// the very same line again. Its caller takes a byte-for-byte equal line as
// that resend and acknowledges it without a second row. Each family keeps
// its own table of two columns, "Clock Number" and "Packet"; a database made
// before the table existed gets it on the first call.
#include <memory>
#include <string>

namespace dao {
class Database;
}

namespace qv {

class CommittedLines {
  public:
    // `table` is a fixed name of the caller's, never outside input.
    CommittedLines(std::shared_ptr<dao::Database> database, std::string table)
        : database_(std::move(database)), table_(std::move(table)) {}

    // Creates the table when the database lacks it. Raises what the database raises.
    void Prepare();
    // The line last committed for the clock number; empty when none is remembered.
    std::string Last(const std::string& clockNumber);
    // Inside the transaction of the punch's rows.
    void Committed(const std::string& clockNumber, const std::string& line);
    // The clock has taken every ACK: no line it sends next can be a resend.
    void Forget(const std::string& clockNumber);

  private:
    std::shared_ptr<dao::Database> database_;
    std::string table_;
};

}  // namespace qv
