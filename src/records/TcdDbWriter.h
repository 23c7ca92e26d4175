#pragma once
// The clock database's punch writer: one row of "Clock Data Table" per record,
// inside whatever transaction the caller holds.
#include <memory>
#include <string_view>

#include "records/ITcdWriter.h"

namespace dao {
class Database;
class Recordset;
}  // namespace dao

namespace qv {

class TcdDbWriter : public ITcdWriter {
  public:
    // Opens "Clock Data Table" as a table-type record set; a database without
    // it fails here. The writer never closes the database.
    explicit TcdDbWriter(std::shared_ptr<dao::Database> database);
    ~TcdDbWriter() override;
    TcdDbWriter(const TcdDbWriter&) = delete;
    TcdDbWriter& operator=(const TcdDbWriter&) = delete;

    // Adds one row; nothing is caught, rows added before stay. After
    // CloseWriter raises classlib::RuntimeError 91.
    void WriteRecord(const TcdRecord& record) override;
    // Closes the record set and lets go of the database; a second call does nothing.
    void CloseWriter() override;

    // The column that takes the amount of a punch type: "Tips" for "T",
    // "Advances" "A", "Other" "X", "Sick" "S", "Vacation" "V", "Personal" "P",
    // "Bonus" "B", "Holiday" "H" (exact case); "Quantity" for anything else.
    static const char* AmountColumn(std::string_view punchType);

  private:
    std::shared_ptr<dao::Database> database_;
    std::unique_ptr<dao::Recordset> rows_;
};

std::unique_ptr<TcdDbWriter> NewTcdDbWriter(std::shared_ptr<dao::Database> database);

}  // namespace qv
