#pragma once
// Appends TCD lines, every field quoted and each line ended by CR LF, to a file
// of the program's table of numbered text files.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "records/ITcdWriter.h"

namespace qv {

class TcdFileWriter : public ITcdWriter {
  public:
    TcdFileWriter(int32_t fileNumber, bool ownsFile) : fileNumber_(fileNumber), ownsFile_(ownsFile) {}
    ~TcdFileWriter() override;
    TcdFileWriter(const TcdFileWriter&) = delete;
    TcdFileWriter& operator=(const TcdFileWriter&) = delete;

    // A file number that is 0 or not open raises classlib::RuntimeError 52.
    void WriteRecord(const TcdRecord& record) override;
    // The lines of all the records in one write; the same lines as one
    // WriteRecord each. When the write fails, the file is cut back to where
    // it was, so no part of them stays.
    void WriteRecords(const std::vector<TcdRecord>& records) override;
    // Closes the file only when the writer opened it, on the disk first; a
    // caller's file stays open and later records still go to it.
    void CloseWriter() override;
    // The records written so far are on the disk (classlib::SyncToDisk);
    // call it before the clock that gave them is cleared or acknowledged.
    // Raises IOException naming the file; nothing when the writer is closed.
    void SyncToDisk() override;

    int32_t FileNumber() const { return fileNumber_; }

  private:
    int32_t fileNumber_;
    bool ownsFile_;
};

// Opens the file under the next free number, for appending or (append false)
// emptied; the writer owns it. Open errors are classlib::RuntimeError.
std::unique_ptr<TcdFileWriter> NewTcdFileWriter(const std::filesystem::path& path, bool append);
// A writer on a file the caller opened for output or appending and closes itself.
std::unique_ptr<TcdFileWriter> NewTcdFileWriter(int32_t fileNumber);

}  // namespace qv
