#pragma once
// A writer on a punch file whose n-th record fails, as on a full disk; the
// records before it reach the file.
#include <cstdint>
#include <memory>

#include "platform/classlib/Exception.h"
#include "records/ITcdWriter.h"
#include "records/TcdFileWriter.h"

namespace qv::test {

struct FailingTcdWriter : ITcdWriter {
    FailingTcdWriter(int32_t file, int failAt) : file(NewTcdFileWriter(file)), failAt(failAt) {}
    void WriteRecord(const TcdRecord& record) override {
        if (++written == failAt) throw classlib::RuntimeError(61, "Disk full");
        file->WriteRecord(record);
    }
    void CloseWriter() override {}
    std::unique_ptr<TcdFileWriter> file;
    int failAt;
    int written = 0;
};

}  // namespace qv::test
