#pragma once
// Where punch records go: a TCD file or the clock database.
#include <vector>

#include "records/TcdRecord.h"

namespace qv {

class ITcdWriter {
  public:
    virtual ~ITcdWriter() = default;
    virtual void WriteRecord(const TcdRecord& record) = 0;
    // The records of one punch (a switch is an out and an in) as one unit:
    // when it raises, none of them was written. This default writes them one
    // by one, which holds only for a writer whose caller undoes a failed unit
    // (a database writer inside the caller's transaction).
    virtual void WriteRecords(const std::vector<TcdRecord>& records) {
        for (const TcdRecord& record : records) WriteRecord(record);
    }
    // Releases what the writer holds; a second call does nothing.
    virtual void CloseWriter() = 0;
    // What was written is on the disk, so that a clock may be cleared or a
    // punch acknowledged. Raises when that fails. A database commits durably
    // by itself.
    virtual void SyncToDisk() {}
};

}  // namespace qv
