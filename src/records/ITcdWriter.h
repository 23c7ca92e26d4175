#pragma once
// Where punch records go: a TCD file or the clock database.
#include "records/TcdRecord.h"

namespace qv {

class ITcdWriter {
  public:
    virtual ~ITcdWriter() = default;
    virtual void WriteRecord(const TcdRecord& record) = 0;
    // Releases what the writer holds; a second call does nothing.
    virtual void CloseWriter() = 0;
    // What was written is on the disk, so that a clock may be cleared or a
    // punch acknowledged. Raises when that fails. A database commits durably
    // by itself.
    virtual void SyncToDisk() {}
};

}  // namespace qv
