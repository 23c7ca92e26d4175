#pragma once
// Stores the punch a fingerprint clock just delivered (host mode): one or two
// TCD records, each as a line of the company's daily fingerprint punch file
// ("mmdd000A.tcd" of the day of writing, beside the clock database) and as a
// row of the clock database. A record the database refuses is also kept in
// "BADPUNCH.TXT" with an event-log row.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace dao {
class Database;
}

namespace qv {

class Kx7Clock;

class Kx7PacketWriter {
  public:
    Kx7PacketWriter() = default;
    // Writes through a clock database (and stamps through a company
    // database) the caller keeps open (host mode), not ones opened and closed
    // per punch.
    explicit Kx7PacketWriter(std::shared_ptr<dao::Database> database,
                             std::shared_ptr<dao::Database> companyDatabase = nullptr)
        : database_(std::move(database)), companyDatabase_(std::move(companyDatabase)) {}

    static constexpr const char* kFileSuffix = "000A.tcd";

    // Errors (database, file, rules) reach the caller; a record already
    // appended stays in the file.
    void WritePacket(Kx7Clock& clock);

    // The daily file of the current company for now.
    static std::filesystem::path DailyFile();
    // In/out code to punch type: 1 "I", 2 "BI", 4 "SW", 5 "O", 6 "BO"; 0
    // and the rest give the empty text (0 is left to the toggle resolution).
    static std::string MapPunchType(int32_t code);

  private:
    std::shared_ptr<dao::Database> database_;
    std::shared_ptr<dao::Database> companyDatabase_;
};

}  // namespace qv
