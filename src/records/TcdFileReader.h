#pragma once
// Reads TCD files back into records, 14 fields at a time. Fields may be bare or
// in double quotes; a line end ends a field as a comma does.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "records/ITcdReader.h"

namespace qv {

class TcdFileReader : public ITcdReader {
  public:
    explicit TcdFileReader(int32_t fileNumber) : fileNumber_(fileNumber) {}
    ~TcdFileReader() override;
    TcdFileReader(const TcdFileReader&) = delete;
    TcdFileReader& operator=(const TcdFileReader&) = delete;

    // False at the end of the file (the record becomes null). Raises
    // classlib::RuntimeError 62 when the file ends inside a record, 6 for a
    // sequence or badge number beyond 32 bits, 52 once closed, and the record's
    // department and amount errors; the record then keeps its previous value.
    bool Read() override;
    void CloseReader() override;
    std::shared_ptr<TcdRecord> Record() const override { return record_; }

  private:
    bool NextRecordLine();
    std::string ReadField();

    int32_t fileNumber_;
    std::shared_ptr<TcdRecord> record_;
    // The line being read and how far; a line end is a field end, so a record
    // may go on into the next line.
    std::string line_;
    size_t pos_ = 0;
    bool linePending_ = false;
};

// Opens the file for reading under the next free number; a missing file raises
// classlib::RuntimeError 53.
std::unique_ptr<TcdFileReader> NewTcdFileReader(const std::filesystem::path& path);

}  // namespace qv
