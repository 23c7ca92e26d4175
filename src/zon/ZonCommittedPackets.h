#pragma once
// What a ZON terminal over TCP last had committed: per clock number, the
// punch line (with its check character) whose row went into the clock
// database, written in the same transaction as that row. A terminal lets go
// of a punch only at its ACK; when the program dies, or the connection
// drops, between the commit and the ACK, the terminal sends the very same
// line again as the first punch of its next call. That line is taken as the
// resend and acknowledged without a second row. Only a byte-for-byte equal
// line matches: it carries the terminal's own sequence number, so the same
// badge punching again in the same minute is a different line and is stored.
// A database made before the table existed gets it on the first call.
#include <memory>
#include <string>

namespace dao {
class Database;
}

namespace qv {

class ZonCommittedPackets {
  public:
    static constexpr const char* kTable = "ZonLastPacketT";

    explicit ZonCommittedPackets(std::shared_ptr<dao::Database> database) : database_(std::move(database)) {}

    // Creates the table when the database lacks it. Raises what the database raises.
    void Prepare();
    // The line last committed for the clock number; empty when none is remembered.
    std::string Last(const std::string& clockNumber);
    // Inside the transaction of the punch's row.
    void Committed(const std::string& clockNumber, const std::string& line);
    // The terminal has taken every ACK (it went on to its end marker): no line
    // of its next call can be a resend.
    void Forget(const std::string& clockNumber);

  private:
    std::shared_ptr<dao::Database> database_;
};

}  // namespace qv
