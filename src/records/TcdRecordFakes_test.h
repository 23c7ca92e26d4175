#pragma once
// A punch source over a list and a punch sink that keeps what it is given.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classlib/Exception.h"
#include "records/ITcdReader.h"
#include "records/ITcdWriter.h"

namespace qv::test {

class ListReader : public ITcdReader {
  public:
    explicit ListReader(std::vector<TcdRecord> records) : records_(std::move(records)) {}
    bool Read() override {
        if (next_ >= records_.size()) {
            record_.reset();
            return false;
        }
        record_ = std::make_shared<TcdRecord>(records_[next_++]);
        return true;
    }
    std::shared_ptr<TcdRecord> Record() const override { return record_; }
    void CloseReader() override { closed = true; }
    bool closed = false;

  private:
    std::vector<TcdRecord> records_;
    size_t next_ = 0;
    std::shared_ptr<TcdRecord> record_;
};

class RecordingWriter : public ITcdWriter {
  public:
    void WriteRecord(const TcdRecord& record) override {
        if (static_cast<int32_t>(written.size()) == failAt) throw classlib::RuntimeError(57);
        written.push_back(record);
    }
    void CloseWriter() override { closed = true; }

    std::vector<TcdRecord> written;
    // The write with this index fails (-1: none does).
    int32_t failAt = -1;
    bool closed = false;
};

}  // namespace qv::test
